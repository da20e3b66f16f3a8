/*
 * Keeps the journal of area moves and deletes, and settles what a killed run left in it. Commands
 * write their intent before they touch anything and drop it when done; FinishIntent reads it back,
 * picks the matching repair and removes the journal only if that repair worked. The repairs look
 * at the files and records as they stand rather than trusting how far the run got, so they can be
 * repeated after another failure. FMOVE is the one command that may go either way, depending on
 * the phase named in its line.
 */
#include "areas/intent.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "areas/arealist.h"
#include "areas/mdelete.h"
#include "common/config.h"
#include "common/ranames.h"
#include "common/tempfile.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/error.h"

namespace mr {

// The long-name file has no kind of its own in Fdb, so its name is the TXT name with the last
// three letters replaced by lfn.
std::string FmoveFile(int k, uint32_t area) {
  static const Fdb kinds[3] = {Fdb::kHdr, Fdb::kTxt, Fdb::kIdx};
  if (k < 3) return FdbLower(kinds[k], area);
  const std::string txt = FdbLower(Fdb::kTxt, area);
  return txt.substr(0, txt.size() - 3) + "lfn";
}

std::string IntentPath() { return std::string(config.RAPath) + "\\MOSSRAKE.JNL"; }

bool WriteIntent(const std::string& line) { return WriteWhole(IntentPath(), line + "\n"); }

// A journal that is already gone counts as dropped.
bool DropIntent() {
  int e = env().Remove(IntentPath());
  return e == 0 || e == ENOENT;
}

bool StepIntent::Open() {
  f_ = env().Open(IntentPath(), "wb");
  return f_ != nullptr;
}

// A 25-character line at width 40 gets 15 blanks before its line end. A line longer than width is
// not cut. The flush comes before the return, so that the caller starts moving only after the line
// has been handed on.
bool StepIntent::Set(const std::string& line, size_t width) {
  std::string s = line;
  if (s.size() < width) s.resize(width, ' ');
  s += "\n";
  return f_ && f_->Seek(0) && f_->Write(s) == s.size() && f_->Flush();
}

// The file is closed before the removal, which would otherwise meet our own open handle.
bool StepIntent::Drop() {
  if (f_) f_->Close();
  f_.reset();
  return DropIntent();
}

// The drive and directory are kept, so setting aside is a rename in place, and the extension tells
// the kinds apart. The name holds no area number: a second FMOVE must not start while set-aside
// files of an earlier one are waiting.
std::string AsidePath(const std::string& fdb_path) {
  SplitPath sp = FnSplit(fdb_path);
  return sp.drive + sp.dir + "MRFMOVE" + UpperAscii(sp.ext);
}

namespace {

// The records phase of an FMOVE, again: idempotent.
bool FinishFmoveRecords(uint16_t s, uint16_t d) {
  AreaList<FILESrecord> list;
  if (!list.Open()) return false;
  FILESrecord rec;
  // A source still in use means the records were not both written, so both are written again. A
  // cleared source means that only the set-aside files are left to delete.
  if (list.Read(s, &rec) && rec.Name.len != 0) {
    if (!list.Put(d, rec)) return false;
    rec.Name.len = 0;
    if (!list.Put(s, rec)) return false;
  }
  bool ok = list.Close();
  for (int k = 0; k < kFmoveKinds; ++k) {
    const std::string aside = AsidePath(FmoveFile(k, d));
    if (PathExists(aside) && env().Remove(aside) != 0) ok = false;
  }
  return ok;
}

// Records equal but for the RemoteAccess 2.50 number.
template <class R>
bool SameArea(R a, R b) {
  *Reserved(&a) = {};
  *Reserved(&b) = {};
  // Comparing the encoded bytes takes in each field the record format stores, with no list of
  // fields to keep up here.
  std::string x(R::kSize, '\0'), y(R::kSize, '\0');
  Encode(a, reinterpret_cast<uint8_t*>(&x[0]));
  Encode(b, reinterpret_cast<uint8_t*>(&y[0]));
  return x == y;
}

// A message area copied from `from` to `to` and not yet vacated: vacated.
bool FinishMessageMove(uint32_t from, uint32_t to) {
  AreaList<MESSAGErecord> list;
  if (!list.Open()) return false;
  MESSAGErecord a, b;
  // Unequal records mean the copy did not get through; the source then stays in use and the move
  // counts as not done.
  if (list.Read(from, &a) && list.Read(to, &b) && a.Name.len != 0 && SameArea(a, b)) {
    a.Name.len = 0;
    if (!list.Put(from, a)) return false;
  }
  return list.Close();
}

// A batch of MCOMPRESS moves "w f1 f2 ...": area fk went to w+k-1; each
// whose copy is complete has its old place vacated, in order.
bool FinishMessageRun(const std::string& numbers) {
  std::vector<uint32_t> n;
  size_t i = 0;
  while (i < numbers.size()) {
    const size_t j = numbers.find(' ', i);
    const std::string w = numbers.substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (!w.empty()) n.push_back(static_cast<uint32_t>(strtoul(w.c_str(), nullptr, 10)));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  if (n.empty()) return true;
  AreaList<MESSAGErecord> list;
  if (!list.Open()) return false;
  for (size_t k = 1; k < n.size(); ++k) {
    // For "5 6 7 8" the moves are 6 to 5, 7 to 6 and 8 to 7. With the copies complete, slots 6 and
    // 7 already hold their new areas and differ from the slot below, so they stay; slot 8 equals
    // slot 7 and is vacated.
    const uint32_t from = n[k], to = n[0] + static_cast<uint32_t>(k - 1);
    MESSAGErecord a, b;
    if (from == to || !list.Read(from, &a) || !list.Read(to, &b) || a.Name.len == 0 || !SameArea(a, b)) continue;
    a.Name.len = 0;
    if (!list.Put(from, a)) return false;
  }
  return list.Close();
}

// MDELETE cleared area n: its base goes unless an area in use still names it.
bool FinishMessageDelete(uint32_t n, const std::string& base) {
  AreaList<MESSAGErecord> list;
  if (!list.Open()) return false;
  MESSAGErecord r;
  // An area n still in use with this base was not cleared before the kill, so the delete is given
  // up and the base kept.
  if (list.Read(n, &r) && r.Name.len != 0 && EqualNoCase(r.JAMBase.str(), base)) return list.Close();  // not cleared
  for (uint32_t k = 1; list.Read(k, &r); ++k)
    if (r.Name.len != 0 && EqualNoCase(r.JAMBase.str(), base)) return list.Close();
  return list.Close() && RemoveJamBase(base).empty();
}

}  // namespace

bool UndoFmoveFiles(uint16_t s, uint16_t d, unsigned src, unsigned dst) {
  bool ok = true;
  for (int k = 0; k < kFmoveKinds; ++k) {
    const std::string from = FmoveFile(k, s), to = FmoveFile(k, d), aside = AsidePath(to);
    // The moved file goes back first, which frees the name the set-aside file needs on the next
    // line. The src bit matters, because without it a file at the destination would be taken for a
    // moved one. The rename stands before "&& ok" so that one failure does not stop the others
    // from being tried.
    if ((src & (1u << k)) && !PathExists(from) && PathExists(to)) ok = env().Rename(to, from) == 0 && ok;
    if ((dst & (1u << k)) && PathExists(aside) && !PathExists(to)) ok = env().Rename(aside, to) == 0 && ok;
  }
  return ok;
}

void FinishIntent() {
  std::string text;
  if (!ReadWhole(IntentPath(), &text)) return;
  const std::vector<std::string> lines = TextLines(text);
  const std::string first = lines.empty() ? "" : lines[0];
  // This form is handled from the full string, because a batch can name more areas than the
  // 128-byte line below can hold.
  if (first.compare(0, 11, "MCOMPRESS* ") == 0) {
    const bool ok = FinishMessageRun(first.substr(11));
    if (ok && DropIntent()) {
      console().Out(Bullet("An interrupted MCOMPRESS was finished.\n"));
      return;
    }
    console().Problem(Bullet("Error - An interrupted MCOMPRESS was finished only in part (") + ErrorText(errno) +
              "); the next run tries again.\n");
    return;
  }
  char line[128] = {0};
  snprintf(line, sizeof line, "%s", first.c_str());
  char what[16] = {0}, step[16] = {0};
  unsigned a = 0, b = 0, src = 0, dst = 0;
  const int n = sscanf(line, "%15s %u %u %15s %u %u", what, &a, &b, step, &src, &dst);
  bool ok = true;
  std::string said;
  // The phase decides the direction: in "files" the old records still stand, so the files go back;
  // in "records" the files have moved, so the records follow.
  if (n >= 4 && strcmp(what, "FMOVE") == 0 && strcmp(step, "files") == 0) {
    ok = UndoFmoveFiles(static_cast<uint16_t>(a), static_cast<uint16_t>(b), src, dst);
    said = "An interrupted FMOVE " + std::to_string(a) + " " + std::to_string(b) + " was undone";
  } else if (n >= 4 && strcmp(what, "FMOVE") == 0 && strcmp(step, "records") == 0) {
    ok = FinishFmoveRecords(static_cast<uint16_t>(a), static_cast<uint16_t>(b));
    said = "An interrupted FMOVE " + std::to_string(a) + " " + std::to_string(b) + " was finished";
  } else if (n >= 4 && strcmp(what, "MDELETE") == 0) {
    // The base is the rest of the line after "MDELETE n 0 ".
    std::string l = line;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    size_t at = 0;
    // Finds the third blank. In "MDELETE 12 0 C:\JAM\NEWS" the blanks are at 7, 10 and 12, so the
    // base starts at 13, and blanks inside the base are kept.
    for (int w = 0; w < 3 && at != std::string::npos; ++w) at = l.find(' ', at + (w ? 1 : 0));
    const std::string base = at == std::string::npos ? "" : l.substr(at + 1);
    ok = !base.empty() && FinishMessageDelete(a, base);
    said = "An interrupted MDELETE of area " + std::to_string(a) + " was finished";
  } else if (n >= 3 && (strcmp(what, "MCOMPRESS") == 0 || strcmp(what, "MMOVE") == 0)) {
    ok = FinishMessageMove(a, b);
    said = "An interrupted " + std::string(what) + " of area " + std::to_string(a) + " to " + std::to_string(b) +
           " was finished";
  } else if (line[0] != 0) {
    console().Problem(Bullet(IntentPath() + " is not MOSSRAKE's; it was left alone.\n"));
    return;
  }
  // A journal with an empty first line gets here with ok true and nothing to say, and is removed
  // without a message.
  if (ok && DropIntent()) {
    if (!said.empty()) console().Out(Bullet(said + ".\n"));
    return;
  }
  console().Problem(Bullet("Error - ") + said + " only in part (" + ErrorText(errno) + "); the next run tries again.\n");
}

}  // namespace mr
