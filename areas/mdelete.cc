#include "areas/mdelete.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "areas/arealist.h"
#include "areas/intent.h"
#include "common/record_io.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/error.h"

namespace mr {

std::string DeleteTag(const char* line) {
  std::string s = line;
  size_t sp = s.find(' ');
  if (sp != std::string::npos) return s.substr(0, sp);
  for (int k = 0; k < 2; ++k) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    if (!s.empty() && s.back() == '\r') s.pop_back();
  }
  return s;
}

std::string RemoveJamBase(const std::string& base) {
  std::string failed;
  for (const char* ext : kJamExtensions) {
    int e = env().Remove(base + ext);
    if (e != 0 && e != ENOENT && e != ENOTDIR) failed += " " + base + ext + " (" + ErrorText(e) + ")";
  }
  return failed;
}

namespace {

// The part of an area's name the tags match, in the name field's bytes
// (length byte first): trimmed, from the offset on, as [*b, *e); false (no
// tag matches it) when the name is shorter than the offset or the area is
// not in use. The key is that part in upper case.
bool TagSpan(const uint8_t* name, int16_t offset, size_t* b, size_t* e) {
  const size_t len = name[0] > 40 ? 40 : name[0];
  if (name[0] == 0 || name[0] < offset) return false;
  const char* c = reinterpret_cast<const char*>(name + 1);
  size_t end = 0;
  while (end < len && c[end] != 0) ++end;  // a NUL inside ends the name
  size_t lo = 0;
  while (lo < end && (c[lo] == ' ' || c[lo] == '\t')) ++lo;
  while (end > lo && (c[end - 1] == ' ' || c[end - 1] == '\t')) --end;
  if (lo + static_cast<size_t>(offset) >= end) return false;
  *b = 1 + lo + static_cast<size_t>(offset);
  *e = 1 + end;
  return true;
}

// Where it puts the JAM base's length byte.
size_t JamBaseOffset() {
  return FieldOffset<MESSAGErecord>([](MESSAGErecord* r) { r->JAMBase.set("A"); });
}

uint64_t BaseHash(const uint8_t* base) {
  return HashNoCase(base + 1, base[0] > 60 ? 60 : base[0]);
}


}  // namespace

void mdelete(const std::string& file, int16_t offset) {
  if (offset < 0) offset = 0;
  std::unique_ptr<File> tags = OpenShared(file, "rt");
  if (!tags) {
    SayProblem(Bullet("Error - could not open ") + file + " (" + ErrorText(errno) + "); nothing was changed.\n");
    return;
  }
  std::vector<std::string> wanted;
  char line[255];
  while (tags->ReadLine(line, sizeof line)) {
    std::string tag = DeleteTag(line);
    // An empty tag would pair with unused records and the bases they still name.
    if (!tag.empty()) wanted.push_back(tag);
  }
  const bool read_error = tags->error();
  const int read_errno = errno;
  AreaList<MESSAGErecord> list;
  if (!list.Open()) return;
  // One pass over MESSAGES.RA, on the records' bytes: the areas in use by
  // the name the tags match (in record order, so a tag takes the first one,
  // as a search from the start would) and every area in use by a hash of
  // the JAM base it uses. A name is made a string only when its hash is a
  // tag's (a string and a decoded record per area cost most of the pass).
  std::unordered_set<std::string> keys;
  std::unordered_set<uint64_t> key_hashes;
  for (const std::string& tag : wanted) {
    keys.insert(UpperAscii(tag));
    key_hashes.insert(HashNoCase(tag.data(), tag.size()));
  }
  std::unordered_map<std::string, std::deque<uint32_t>> by_key;
  // The bases, with their area, in record order; the ones the tags' areas
  // use are then sorted by hash, and another area that may share a base is
  // found by its hash and confirmed by its record.
  std::vector<std::pair<uint64_t, uint32_t>> all_bases, bases;
  std::unordered_set<uint64_t> tag_bases;
  std::vector<bool> cleared;
  static const size_t kNameAt = MessageNameAt(), kBaseAt = JamBaseOffset();
  MESSAGErecord r;
  // Read in chunks from the start, not a seek and a read per area.
  uint32_t n = 0;
  if (!list.file()->Seek(0)) return;
  ScanRecords(list.file(), MESSAGErecord::kSize, [&](const uint8_t* rec) {
    ++n;
    if (rec[kNameAt] == 0) return true;
    const uint64_t base = BaseHash(rec + kBaseAt);
    size_t b, e;
    if (TagSpan(rec + kNameAt, offset, &b, &e) && key_hashes.count(HashNoCase(rec + kNameAt + b, e - b))) {
      const std::string key = UpperAscii(std::string(reinterpret_cast<const char*>(rec + kNameAt + b), e - b));
      if (keys.count(key)) {
        by_key[key].push_back(n);
        tag_bases.insert(base);
      }
    }
    all_bases.push_back({base, n});
    return true;
  });
  for (const auto& b : all_bases)
    if (tag_bases.count(b.first)) bases.push_back(b);
  std::sort(bases.begin(), bases.end());
  cleared.assign(static_cast<size_t>(n) + 1, false);
  for (const std::string& tag : wanted) {
    Say(Bullet("Searching for ") + tag + "...\n");
    auto hit = by_key.find(UpperAscii(tag));
    if (hit == by_key.end() || hit->second.empty()) continue;
    const uint32_t n = hit->second.front();
    hit->second.pop_front();
    if (!list.Read(n, &r)) {
      SayProblem(Bullet("Error - could not read area ") + std::to_string(n) + " of " + MessagesRaPath() + " (" +
          ErrorText(errno) + "); nothing more was deleted.\n");
      return;
    }
    const std::string base = r.JAMBase.str();
    // Between the cleared record and the deleted base a killed run would
    // leave the base behind: the intent lets the next run delete it.
    if (!base.empty() && !WriteIntent("MDELETE " + std::to_string(n) + " 0 " + base)) {
      SayProblem(Bullet("Error - could not write ") + IntentPath() + " (" + ErrorText(errno) + "); nothing more was deleted.\n");
      return;
    }
    r.Name.len = 0;
    r.Name.chars.fill(0);
    if (!list.Put(n, r)) {
      DropIntent();
      return;
    }
    cleared[n] = true;
    uint32_t other = 0;
    const uint64_t h = HashNoCase(r.JAMBase.chars.data(), r.JAMBase.size());
    if (!tag_bases.count(h)) {  // a node changed the area's base since the pass
      for (const auto& b : all_bases)
        if (b.first == h) bases.push_back(b);
      std::sort(bases.begin(), bases.end());
      tag_bases.insert(h);
    }
    for (auto it = std::lower_bound(bases.begin(), bases.end(), std::make_pair(h, uint32_t{0}));
         !base.empty() && other == 0 && it != bases.end() && it->first == h; ++it) {
      MESSAGErecord o;
      if (!cleared[it->second] && list.Read(it->second, &o) && o.Name.len != 0 &&
          EqualNoCase(o.JAMBase.str(), base))
        other = it->second;
    }
    if (base.empty()) {
      Say("    Found and removed; it named no message base.\n");
    } else if (other != 0) {
      Say("    Found and removed; its message base stays, area " + std::to_string(other) + " still uses it.\n");
    } else {
      const std::string failed = RemoveJamBase(base);
      if (!failed.empty()) {
        // The intent stays, so no later tag may take its place: the next
        // run deletes what is left, and the tags after this one wait for it.
        SayProblem("    Found and removed; could not delete" + failed + "; the next run tries again.\n");
        return;
      }
      Say("    Found and deleted!\n");
    }
    if (!base.empty() && !DropIntent())
      SayProblem(Bullet("Could not remove ") + IntentPath() + " (" + ErrorText(errno) + "); the next run does.\n");
  }
  if (read_error)
    SayProblem(Bullet("Error - could not read ") + file + " (" + ErrorText(read_errno) +
        "); the tags after that point were not deleted.\n");
}

}  // namespace mr
