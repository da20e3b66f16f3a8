#include "tic/ticjournal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/fieldcode.h"
#include "common/gopen.h"
#include "common/records.h"
#include "common/tempfile.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/error.h"
#include "tic/crc32.h"
#include "tic/ticrun_state.h"

namespace mr {

std::string TicKey(const FindEntry& tic) {
  return EncodeField(UpperAscii(tic.name)) + " " + std::to_string(tic.size) + " " + std::to_string(tic.mtime_ns);
}

FileIdentity IdentityOf(const FindEntry& e) {
  FileIdentity id;
  id.device = e.device;
  id.inode = e.inode;
  id.size = e.size;
  id.mtime_ns = e.mtime_ns;
  return id;
}

namespace {

const char* StepWord(TicStep s) {
  switch (s) {
    case TicStep::kEntry: return "entry";
    case TicStep::kEntered: return "entered";
    case TicStep::kReplaced: return "replaced";
    case TicStep::kPlaced: return "placed";
    default: return "";
  }
}

// Removes the one record of rec_size bytes equal to rec at or after `from`
// in path, moving what follows down. True when it is gone (or never came).
bool RemoveRecord(const std::string& path, int64_t from, const std::string& rec) {
  std::unique_ptr<File> f = env().Open(path, "r+b");
  if (!f) return errno == ENOENT || errno == ENOTDIR;
  const int64_t size = f->Size();
  const int64_t n = static_cast<int64_t>(rec.size());
  std::string buf(rec.size(), '\0');
  for (int64_t at = from - from % n; at + n <= size; at += n) {
    if (!f->Seek(at) || f->Read(&buf[0], buf.size()) != buf.size()) return false;
    if (buf != rec) continue;
    // Later records (a node's upload) move down by one.
    std::string rest(static_cast<size_t>(size - at - n), '\0');
    if (!rest.empty() && (!f->Seek(at + n) || f->Read(&rest[0], rest.size()) != rest.size())) return false;
    if (!rest.empty() && (!f->Seek(at) || f->Write(rest) != rest.size())) return false;
    return f->Flush() && f->Truncate(size - n) && f->Close();
  }
  return !f->error();
}

// The mark a journal's text starts with when its names are coded fields.
constexpr char kCodedMark[] = "v2\n";

std::string MovedLine(const MovedFile& m) {
  return "MOVED " + EncodeField(m.tic) + "\t" + EncodeField(m.incoming) + "\t" + EncodeField(m.temp) + "\t" +
         EncodeField(m.destination) + "\n";
}

// The fields of s between the separators: n separators make n + 1 fields.
std::vector<std::string> Fields(const std::string& s, char sep) {
  std::vector<std::string> f;
  for (size_t i = 0;;) {
    const size_t j = s.find(sep, i);
    f.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) return f;
    i = j + 1;
  }
}

// A field as written: coded (a v2 journal) or as it stands (an older one).
bool Field(const std::string& s, bool coded, std::string* out) {
  if (!coded) {
    *out = s;
    return true;
  }
  return DecodeField(s, out);
}

bool ParseMoved(const std::string& line, bool coded, MovedFile* m) {
  if (line.compare(0, 6, "MOVED ") != 0) return false;
  const std::vector<std::string> f = Fields(line.substr(6), '\t');
  if (f.size() != 4 || f[1].empty()) return false;
  MovedFile r;
  if (!Field(f[0], coded, &r.tic) || !Field(f[1], coded, &r.incoming) || !Field(f[2], coded, &r.temp) ||
      !Field(f[3], coded, &r.destination))
    return false;
  *m = r;
  return true;
}

}  // namespace

bool TakeBackMove(const MovedFile& m) {
  if (!PathExists(m.tic)) {
    // The TIC is gone: the move was its last step but the clean-up.
    bool owner_kept = true;  // not ReplaceFile: a failure must not remove the only copy
    if (PathExists(m.temp) && !PathExists(m.destination)) return env().Replace(m.temp, m.destination, &owner_kept) == 0;
    return true;
  }
  if (PathExists(m.incoming)) {
    if (PathExists(m.temp)) env().Remove(m.temp);
    return true;
  }
  ExactNames exact;  // back under the very name it came with
  if (PathExists(m.temp)) return env().Rename(m.temp, m.incoming) == 0;
  if (PathExists(m.destination)) return env().Rename(m.destination, m.incoming) == 0;
  return true;
}

namespace {

// MOSSFERN.JNL is rewritten in place, four times a TIC: two slots of a page
// each, written in turn, each "MRJ1 SEQ LENGTH CRC\n" and the text; the
// whole slot with the higher SEQ is the journal, and an empty text is no
// TIC in progress. One write within a page is never cut by a kill, and one
// torn by a crash leaves the other slot. (A file made, exchanged and
// removed for each state cost 40% of a TIC.) A text too long for a slot is
// written whole as plain text, the journal's older form, read as before.
constexpr size_t kSlot = 4096;
constexpr char kSlotMark[] = "MRJ1 ";

struct Slot {
  bool whole = false;
  uint64_t seq = 0;
  std::string text;
};

uint32_t TextCrc(const std::string& text) { return ~Crc32Update(0xFFFFFFFFu, text.data(), text.size()); }

Slot ReadSlot(const std::string& bytes, size_t at) {
  Slot s;
  if (bytes.size() < at + 5 || bytes.compare(at, 5, kSlotMark) != 0) return s;
  const size_t nl = bytes.find('\n', at);
  if (nl == std::string::npos || nl > at + 64) return s;
  const std::vector<std::string> w = Fields(bytes.substr(at + 5, nl - at - 5), ' ');
  if (w.size() != 3 || w[2].size() != 8) return s;
  char* end = nullptr;
  const unsigned long long seq = strtoull(w[0].c_str(), &end, 10);
  if (*end || w[0].empty()) return s;
  const unsigned long long len = strtoull(w[1].c_str(), &end, 10);
  if (*end || w[1].empty() || len > kSlot || nl + 1 + len > at + kSlot || nl + 1 + len > bytes.size()) return s;
  const unsigned long crc = strtoul(w[2].c_str(), &end, 16);
  if (*end) return s;
  std::string text = bytes.substr(nl + 1, static_cast<size_t>(len));
  if (TextCrc(text) != crc) return s;
  s.whole = true;
  s.seq = seq;
  s.text = std::move(text);
  return s;
}

// The two slots of the journal's bytes; false when they are plain text.
bool Slots(const std::string& bytes, Slot* a, Slot* b) {
  *a = ReadSlot(bytes, 0);
  *b = ReadSlot(bytes, kSlot);
  return a->whole || b->whole || bytes.compare(0, 5, kSlotMark) == 0;
}

// Whether the first slot holds the journal (else the second does, or none).
bool FirstHolds(const Slot& a, const Slot& b) { return a.whole && (!b.whole || a.seq > b.seq); }

}  // namespace

std::string JournalText(const std::string& bytes) {
  Slot a, b;
  if (!Slots(bytes, &a, &b)) {
    // The plain form starts with its step; anything else (a first slot torn
    // by a crash) is no journal.
    for (const char* word : {"v2\n", "entry ", "entered ", "replaced ", "placed "})
      if (bytes.compare(0, strlen(word), word) == 0) return bytes;
    return "";
  }
  return FirstHolds(a, b) ? a.text : b.text;  // empty when neither is whole
}

namespace {

// Slot number seq holding text; "" when it would not fit.
std::string SlotBytes(uint64_t seq, const std::string& text) {
  std::string slot;
  slot.reserve(64 + text.size());
  slot.append(kSlotMark).append(std::to_string(seq)).append(" ").append(std::to_string(text.size()));
  slot.append(" ").append(CrcHex(TextCrc(text))).append("\n").append(text);
  return slot.size() > kSlot ? "" : slot;
}

}  // namespace

std::string JournalSlot(const std::string& bytes, const std::string& text, size_t* at) {
  Slot a, b;
  const bool slotted = Slots(bytes, &a, &b);
  const uint64_t last = std::max(a.whole ? a.seq : 0, b.whole ? b.seq : 0);
  std::string slot = SlotBytes(last + 1, text);
  if (slot.empty()) return "";
  // The slot that does not hold the journal now.
  *at = FirstHolds(a, b) ? kSlot : 0;
  if (!slotted && !bytes.empty()) *at = std::string::npos;  // plain text: replaced whole
  return slot;
}

// Writes text into the journal's free slot; a journal that is not there is
// made, unless the text is empty (no TIC in progress needs no file). The
// file is held open from a run's first state to its end, so that each state
// costs one write, not an open, a read and a close. Only the run holding the
// run lock writes it, so the bytes held are the file's; after any failure
// it is read afresh.
bool TicJournal::WriteText(const std::string& text) {
  if (!f_) {
    int err = 0;
    std::string bytes;
    std::unique_ptr<File> f = env().Open(kFdbJournal, "r+b", &err);
    if (f) {
      bytes.assign(2 * kSlot, '\0');
      bytes.resize(f->ReadAt(0, &bytes[0], bytes.size()));
      if (f->error()) return false;
    } else if (err == ENOENT) {
      if (text.empty()) return true;
      f = env().Open(kFdbJournal, "wb", &err);
    }
    if (!f) {
      errno = err;
      return false;
    }
    f_ = std::move(f);
    bytes_ = std::move(bytes);
  }
  size_t at = next_at_;
  const std::string slot = next_seq_ > 0 ? SlotBytes(next_seq_, text) : JournalSlot(bytes_, text, &at);
  if (slot.empty() || at == std::string::npos) {
    LetGo();
    return WriteWholeOften(kFdbJournal, slot.empty() ? text : slot);
  }
  if (!f_->WriteAt(static_cast<int64_t>(at), slot.data(), slot.size())) {
    const int e = errno;
    LetGo();
    errno = e;
    return false;
  }
  bytes_.clear();  // what it held was for finding the first slot; the next are known
  next_seq_ = strtoull(slot.c_str() + strlen(kSlotMark), nullptr, 10) + 1;
  next_at_ = at == 0 ? kSlot : 0;
  return true;
}

void TicJournal::LetGo() {
  f_.reset();
  bytes_.clear();
  next_seq_ = 0;
  next_at_ = 0;
}

TicProgress ReadTicJournal() {
  TicProgress p;
  std::string bytes;
  if (!ReadWhole(kFdbJournal, &bytes)) return p;
  std::string text = JournalText(bytes);
  const bool coded = text.compare(0, strlen(kCodedMark), kCodedMark) == 0;
  if (coded) text.erase(0, strlen(kCodedMark));
  std::vector<std::string> lines;  // by line feeds alone: an older journal's path may end in a CR
  for (size_t i = 0; i < text.size();) {
    size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    lines.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  if (lines.empty()) return p;
  const std::string& head = lines[0];
  size_t sp = head.find(' ');
  const std::string word = head.substr(0, sp);
  const std::string rest = sp == std::string::npos ? "" : head.substr(sp + 1);
  if (word == "entered" || word == "replaced") {
    // KEY is "NAME SIZE MTIME"; the area and index follow for "entered".
    const std::vector<std::string> w = Fields(rest, ' ');
    if (w.size() < 3) return p;
    p.key = w[0] + " " + w[1] + " " + w[2];
    p.step = word == "entered" ? TicStep::kEntered : TicStep::kReplaced;
    if (w.size() >= 5) {
      p.area = static_cast<int32_t>(atol(w[3].c_str()));
      p.index = atoll(w[4].c_str());
    }
    if (coded) {
      // The flow entries of a hub TIC, on lines of their own.
      for (size_t i = 1; i < lines.size(); ++i)
        if (lines[i].compare(0, 5, "flow\t") == 0) p.forwarded.push_back(lines[i]);
      // Then the incoming file's identity (device, inode, size, mtime) and path.
      if (w.size() >= 10) {
        p.incoming_id.device = strtoull(w[5].c_str(), nullptr, 10);
        p.incoming_id.inode = strtoull(w[6].c_str(), nullptr, 10);
        p.incoming_id.size = atoll(w[7].c_str());
        p.incoming_id.mtime_ns = atoll(w[8].c_str());
        if (!DecodeField(w[9], &p.incoming)) p.incoming.clear();
      }
      return p;
    }
    // The incoming path is the rest of the line after the fifth word.
    size_t at = 0;
    for (int k = 0; k < 5 && at != std::string::npos; ++k) at = rest.find(' ', at + (k ? 1 : 0));
    if (at != std::string::npos) p.incoming = rest.substr(at + 1);
    return p;
  }
  if (word == "placed") {
    if (lines.size() < 2 || !ParseMoved(lines[1], coded, &p.moved)) return p;
    p.key = rest;
    p.step = TicStep::kPlaced;
    return p;
  }
  if (word != "entry" || lines.size() < 7) return p;
  if (lines.size() >= 8) ParseMoved(lines[7], coded, &p.moved);
  PendingEntry& e = p.entry;
  e.key = rest;
  for (int i = 0; i < 3; ++i) {
    const std::string& l = lines[1 + i];
    size_t s2 = l.find(' ');
    if (s2 == std::string::npos) return p;
    e.lengths[i] = atoll(l.substr(0, s2).c_str());
    if (!Field(l.substr(s2 + 1), coded, &e.paths[i])) return p;
  }
  if (lines[4].compare(0, 4, "IDX ") != 0 || !UnhexBytes(lines[4].substr(4), &e.idx)) return p;
  if (lines[5].compare(0, 4, "HDR ") != 0 || !UnhexBytes(lines[5].substr(4), &e.hdr)) return p;
  if (lines[6].compare(0, 4, "TXT ") != 0) return p;
  e.text_length = atoll(lines[6].c_str() + 4);
  if (e.idx.size() != FILESIDXrecord::kSize || e.hdr.size() != FILESHDRrecord::kSize) return p;
  p.key = e.key;
  p.step = TicStep::kEntry;
  return p;
}

bool TicJournal::Write(TicProgress p) {
  std::string text;
  text.reserve(p.step == TicStep::kEntry ? 1024 : 256);
  text.append(kCodedMark).append(StepWord(p.step)).append(" ").append(p.key);
  if (p.step == TicStep::kEntered || p.step == TicStep::kReplaced)
    text += " " + std::to_string(p.area) + " " + std::to_string(p.index);
  if (p.step == TicStep::kReplaced && !p.incoming.empty()) {
    const FileIdentity& id = p.incoming_id;
    text += " " + std::to_string(id.device) + " " + std::to_string(id.inode) + " " + std::to_string(id.size) + " " +
            std::to_string(id.mtime_ns) + " " + EncodeField(p.incoming);
  }
  text += "\n";
  if (p.step == TicStep::kReplaced)
    for (const std::string& l : p.forwarded) text += l + "\n";
  if (p.step == TicStep::kEntry) {
    const PendingEntry& e = p.entry;
    for (int i = 0; i < 3; ++i) text += std::to_string(e.lengths[i]) + " " + EncodeField(e.paths[i]) + "\n";
    text += "IDX " + HexBytes(e.idx) + "\nHDR " + HexBytes(e.hdr) + "\nTXT " + std::to_string(e.text_length) + "\n";
  }
  if ((p.step == TicStep::kEntry || p.step == TicStep::kPlaced) && p.moved.set()) text += MovedLine(p.moved);
  if (!WriteText(text)) return false;
  step_ = p.step;
  last_ = std::move(p);
  return true;
}

bool TicJournal::Forwarding(const std::string& key, const std::vector<std::string>& entry_lines) {
  before_ = step_ == TicStep::kNone ? TicProgress() : last_;
  TicProgress p;
  if ((step_ == TicStep::kEntered || step_ == TicStep::kReplaced) && last_.key == key) p = last_;
  p.step = TicStep::kReplaced;
  p.key = key;
  p.forwarded = entry_lines;
  return Write(std::move(p));
}

bool TicJournal::Unforward() {
  if (before_.step == TicStep::kNone) return Clear();
  return Write(before_);
}

bool TicJournal::Placing(const std::string& key, const MovedFile& moved) {
  TicProgress p;
  p.step = TicStep::kPlaced;
  p.key = key;
  p.moved = moved;
  return Write(std::move(p));
}

bool TicJournal::Entering(const PendingEntry& entry, const MovedFile* moved) {
  TicProgress p;
  p.step = TicStep::kEntry;
  p.key = entry.key;
  p.entry = entry;
  if (moved) p.moved = *moved;
  return Write(std::move(p));
}

bool TicJournal::Entered(const std::string& key, int32_t area, int64_t index) {
  TicProgress p;
  p.step = TicStep::kEntered;
  p.key = key;
  p.area = area;
  p.index = index;
  return Write(std::move(p));
}

bool TicJournal::Replaced(const std::string& key, int32_t area, int64_t index, const std::string& incoming,
                          const FileIdentity& incoming_id) {
  TicProgress p;
  p.step = TicStep::kReplaced;
  p.key = key;
  p.area = area;
  p.index = index;
  p.incoming = incoming;
  p.incoming_id = incoming_id;
  // Forwarded already (a passthrough file notes its deletions after): it stays so.
  if (last_.key == key) p.forwarded = last_.forwarded;
  return Write(std::move(p));
}

bool TicJournal::Clear() {
  if (!WriteText("")) return false;
  step_ = TicStep::kNone;
  last_ = TicProgress();
  return true;
}

bool TicJournal::End() {
  const bool work_left = step_ != TicStep::kNone;
  LetGo();
  if (work_left) return true;
  int e = env().Remove(kFdbJournal);
  return e == 0 || e == ENOENT;
}

bool TakeBackEntry(const PendingEntry& e) {
  bool ok = RemoveRecord(e.paths[0], e.lengths[0], e.idx) && RemoveRecord(e.paths[1], e.lengths[1], e.hdr);
  if (!ok) return false;
  // The text is cut only when nothing follows it: a node's description
  // after it is pointed at by the node's own records. Left, it is a few
  // bytes no record points at.
  FindEntry fe;
  if (env().Stat(e.paths[2], &fe) && fe.size == e.lengths[2] + e.text_length && e.text_length > 0) {
    std::unique_ptr<File> t = env().Open(e.paths[2], "r+b");
    if (!t || !t->Truncate(e.lengths[2]) || !t->Close()) return false;
  }
  return true;
}

std::set<std::string> ReadDoneList() {
  std::set<std::string> keys;
  std::unique_ptr<File> f = env().Open(kDoneList, "rt");
  if (!f) return keys;
  char line[512];
  while (f->ReadLine(line, sizeof line)) {
    std::string s = line;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    if (!s.empty()) keys.insert(s);
  }
  return keys;
}

bool WriteDoneList(const std::set<std::string>& keys) {
  if (keys.empty()) {
    int e = env().Remove(kDoneList);
    return e == 0 || e == ENOENT;
  }
  std::string text;
  for (const std::string& k : keys) text += k + "\n";
  return WriteWhole(kDoneList, text, true);
}

TicProgress TicJournal::Recover(bool dry_run) {
  LetGo();
  TicProgress p = ReadTicJournal();
  step_ = p.step;
  last_ = p;
  if (p.step == TicStep::kNone) {
    FindEntry fe;
    // Unreadable or empty: a completed entry's journal that could not go.
    if (env().Stat(kFdbJournal, &fe) && !dry_run) End();
    return p;
  }
  if (p.step == TicStep::kPlaced) {
    if (dry_run) return TicProgress();
    if (TakeBackMove(p.moved) && Clear()) {
      console().Out(Bullet("An interrupted move of ") + p.moved.incoming + " was set right.\n");
    } else {
      console().Problem(Bullet("Could not set right the interrupted move of ") + p.moved.incoming + " (" + ErrorText(errno) +
                "); the next run tries again.\n");
    }
    return TicProgress();
  }
  if (p.step != TicStep::kEntry) return p;
  if (dry_run) {
    console().Out(Bullet("Would take back an interrupted file data base entry (") + p.entry.paths[1] + ").\n");
    return TicProgress();
  }
  if (TakeBackEntry(p.entry) && (!p.moved.set() || TakeBackMove(p.moved)) && Clear()) {
    console().Out(Bullet("An interrupted file data base entry was taken back (") + p.entry.paths[1] + ").\n");
  } else {
    console().Problem(Bullet("Could not take back the interrupted file data base entry in ") + p.entry.paths[1] + " (" +
              ErrorText(errno) + "); the next run tries again.\n");
  }
  return TicProgress();
}

}  // namespace mr
