/*
 * Turns JAM base headers, message headers and index records into bytes and back, and uses that to
 * read, extend, change and recover a message base on disk. Writers go through Locked, which opens
 * the header file, takes its lock and reads the base header; the counters are changed in memory
 * and written back before the lock goes. Append leaves a journal note before its writes and
 * removes it at the end. RecoverJamAppend compares that note with the index to finish or undo the
 * append; as there is one journal name, it belongs before the next Append. Read takes no lock.
 */
#include "jam/jambase.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/coding.h"
#include "common/fieldcode.h"
#include "common/tempfile.h"
#include "platform/dospath.h"
#include "platform/error.h"

namespace mr {

uint32_t JamCrc(const std::string& text) {
  uint32_t crc = 0xFFFFFFFFu;
  // unsigned char keeps bytes of 128 and up from turning negative and flipping the upper bits of
  // crc at the XOR.
  for (unsigned char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    crc ^= c;
    // The low bit becomes a mask, 0u - 1 being all ones and 0u - 0 zero, so the polynomial is
    // mixed in just when a one is shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

std::string JamAttributeNames(uint32_t a) {
  static const char* const kNames[32] = {
      "LOCAL",    "INTRANSIT", "PRIVATE",  "READ",     "SENT",     "KILLSENT",  "ARCHIVESENT", "HOLD",
      "CRASH",    "IMMEDIATE", "DIRECT",   "GATE",     "FILEREQUEST", "FILEATTACH", "TRUNCFILE", "KILLFILE",
      "RECEIPTREQ", "CONFIRMREQ", "ORPHAN", "ENCRYPT", "COMPRESS", "ESCAPED",  "FPU",      "TYPELOCAL",
      "TYPEECHO", "TYPENET",   "BIT26",    "BIT27",    "BIT28",    "NODISP",    "LOCKED",   "DELETED"};
  std::string s;
  // The bit number is the subscript, so the table must stay in bit order: 0x02000005 has bits 0, 2
  // and 25 set and gives "LOCAL PRIVATE TYPENET".
  for (int i = 0; i < 32; ++i)
    if (a & (1u << i)) s += (s.empty() ? "" : " ") + std::string(kNames[i]);
  return s;
}

std::string JamFieldName(uint16_t id) {
  switch (id) {
    case kJamOAddress: return "OADDRESS";
    case kJamDAddress: return "DADDRESS";
    case kJamSenderName: return "SENDERNAME";
    case kJamReceiverName: return "RECEIVERNAME";
    case kJamMsgId: return "MSGID";
    case kJamReplyId: return "REPLYID";
    case kJamSubject: return "SUBJECT";
    case kJamPid: return "PID";
    case kJamTrace: return "TRACE";
    case kJamEnclosedFile: return "ENCLOSEDFILE";
    case 10: return "ENCLOSEDFILEWALIAS";
    case 11: return "ENCLOSEDFREQ";
    case 12: return "ENCLOSEDFILEWCARD";
    case 13: return "ENCLOSEDINDIRECTFILE";
    case kJamFtsKludge: return "FTSKLUDGE";
    case kJamSeenBy2D: return "SEENBY2D";
    case kJamPath2D: return "PATH2D";
    case kJamFlags: return "FLAGS";
    case kJamTzUtcInfo: return "TZUTCINFO";
    default: return std::to_string(id);
  }
}

std::string JamMessage::Field(uint16_t id) const {
  // An absent subfield and one stored without data both come back as "", so Append treats an empty
  // MSGID like a missing one.
  for (const JamSubfield& f : subfields)
    if (f.id == id) return f.data;
  return "";
}

namespace {

// off must leave room in the string for the whole number read or written there. The pointer dies
// when the string grows, so it is used within one statement.
uint8_t* At(std::string* s, size_t off) { return reinterpret_cast<uint8_t*>(&(*s)[off]); }
const uint8_t* At(const std::string& s, size_t off) { return reinterpret_cast<const uint8_t*>(s.data() + off); }

}  // namespace

std::string EncodeJamBaseHeader(const JamBaseHeader& h) {
  std::string b(JamBaseHeader::kSize, '\0');
  // Four bytes are copied, so the literal's closing NUL is part of the signature; the decoder
  // compares the same four.
  memcpy(&b[0], "JAM", 4);
  PutU32(At(&b, 4), h.date_created);
  PutU32(At(&b, 8), h.mod_counter);
  PutU32(At(&b, 12), h.active_msgs);
  PutU32(At(&b, 16), h.password_crc);
  PutU32(At(&b, 20), h.base_msg_num);
  // Cut or padded to exactly 1000 bytes: a longer result would run over the first message header,
  // which starts at 1024.
  b.replace(24, 1000, h.reserved.substr(0, 1000) + std::string(1000 - std::min<size_t>(1000, h.reserved.size()), '\0'));
  return b;
}

bool DecodeJamBaseHeader(const std::string& b, JamBaseHeader* h) {
  // Longer input is accepted, as Read hands in the whole header file. On false *h is left as it
  // was.
  if (b.size() < JamBaseHeader::kSize || memcmp(b.data(), "JAM", 4) != 0) return false;
  h->date_created = GetU32(At(b, 4));
  h->mod_counter = GetU32(At(b, 8));
  h->active_msgs = GetU32(At(b, 12));
  h->password_crc = GetU32(At(b, 16));
  h->base_msg_num = GetU32(At(b, 20));
  h->reserved = b.substr(24, 1000);
  return true;
}

std::string EncodeJamHeader(const JamMessage& m) {
  std::string subs;
  for (const JamSubfield& f : m.subfields) {
    // Each subfield is an 8-byte head and its data: the id at 0, two bytes left zero, the length
    // at 4. A receiver name of "All" takes 8 + 3 = 11 bytes.
    std::string head(8, '\0');
    PutU16(At(&head, 0), f.id);
    PutU32(At(&head, 4), static_cast<uint32_t>(f.data.size()));
    subs += head + f.data;
  }
  std::string b(JamMessage::kFixedSize, '\0');
  memcpy(&b[0], "JAM", 4);
  PutU16(At(&b, 4), m.revision);
  // The length comes from the bytes just built, not from m.subfield_len, so a caller who adds
  // subfields need not update that field.
  PutU32(At(&b, 8), static_cast<uint32_t>(subs.size()));
  PutU32(At(&b, 12), m.times_read);
  PutU32(At(&b, 16), m.msgid_crc);
  PutU32(At(&b, 20), m.reply_crc);
  PutU32(At(&b, 24), m.reply_to);
  PutU32(At(&b, 28), m.reply_1st);
  PutU32(At(&b, 32), m.reply_next);
  PutU32(At(&b, 36), m.date_written);
  PutU32(At(&b, 40), m.date_received);
  PutU32(At(&b, 44), m.date_processed);
  PutU32(At(&b, 48), m.number);
  PutU32(At(&b, 52), m.attribute);
  PutU32(At(&b, 56), m.attribute2);
  PutU32(At(&b, 60), m.txt_offset);
  PutU32(At(&b, 64), m.txt_len);
  PutU32(At(&b, 68), m.password_crc);
  PutU32(At(&b, 72), m.cost);
  return b + subs;
}

bool DecodeJamHeader(const std::string& b, JamMessage* m) {
  if (b.size() < JamMessage::kFixedSize || memcmp(b.data(), "JAM", 4) != 0) return false;
  // Decoding goes into r and reaches *m at the end, so a failure leaves the caller's message
  // alone. On success text and header_offset fall back to their defaults, and Read sets them
  // afterwards.
  JamMessage r;
  r.revision = GetU16(At(b, 4));
  r.subfield_len = GetU32(At(b, 8));
  r.times_read = GetU32(At(b, 12));
  r.msgid_crc = GetU32(At(b, 16));
  r.reply_crc = GetU32(At(b, 20));
  r.reply_to = GetU32(At(b, 24));
  r.reply_1st = GetU32(At(b, 28));
  r.reply_next = GetU32(At(b, 32));
  r.date_written = GetU32(At(b, 36));
  r.date_received = GetU32(At(b, 40));
  r.date_processed = GetU32(At(b, 44));
  r.number = GetU32(At(b, 48));
  r.attribute = GetU32(At(b, 52));
  r.attribute2 = GetU32(At(b, 56));
  r.txt_offset = GetU32(At(b, 60));
  r.txt_len = GetU32(At(b, 64));
  r.password_crc = GetU32(At(b, 68));
  r.cost = GetU32(At(b, 72));
  // The size check at the top keeps this subtraction from wrapping. Bytes after the subfields are
  // allowed, since callers pass the rest of the header file.
  if (r.subfield_len > b.size() - JamMessage::kFixedSize) return false;
  size_t at = JamMessage::kFixedSize;
  const size_t end = at + r.subfield_len;
  // A leftover of fewer than 8 bytes cannot hold a subfield head and is passed over.
  while (at + 8 <= end) {
    JamSubfield f;
    f.id = GetU16(At(b, at));
    const uint32_t len = GetU32(At(b, at + 4));
    // Compared with the space left, which the loop condition keeps from going below zero; a sum
    // with a huge len could wrap where size_t has 32 bits.
    if (len > end - at - 8) return false;
    f.data = b.substr(at + 8, len);
    r.subfields.push_back(f);
    at += 8 + len;
  }
  *m = r;
  return true;
}

uint32_t JamNow() {
  struct tm t;
  env().LocalNow(&t);
  // Days from 1970-01-01 of the civil date (H. Hinnant's algorithm).
  const int y = t.tm_year + 1900 - (t.tm_mon < 2 ? 1 : 0);
  // Years here start in March, which puts the leap day last, and are grouped into eras of 400
  // years or 146097 days. 1 March 2024 gives era 5, yoe 24, mp 0, doy 0 and doe 8766, hence 730485
  // + 8766 - 719468 = 19783 days.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned mp = static_cast<unsigned>((t.tm_mon + 10) % 12);
  // (153 * mp + 2) / 5 is the number of days before month mp, March being 0: April, mp 1, gives
  // 155 / 5 = 31.
  const unsigned doy = (153 * mp + 2) / 5 + static_cast<unsigned>(t.tm_mday) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
  return static_cast<uint32_t>(days * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec);
}

namespace {

// Found in any case; new ones take lower-case extensions, as the JAM
// writers of Linux (tossers among them) open them.
std::string Hdr(const std::string& base) { return base + ".jhr"; }
std::string Txt(const std::string& base) { return base + ".jdt"; }
std::string Idx(const std::string& base) { return base + ".jdx"; }
std::string Lrd(const std::string& base) { return base + ".jlr"; }

// The result is false in each case, so a caller can set the reason and leave in one statement; a
// null why drops the text.
bool Fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

// Reads errno at the moment of the call, so an error that came back as a value has to be stored
// there first, as Locked::Open does with err and e.
std::string Why(const std::string& path) { return path + " (" + ErrorText(errno) + ")"; }

// The index as records: (ToCRC, header offset) pairs.
std::vector<std::pair<uint32_t, uint32_t>> IndexRecords(const std::string& bytes) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  // Emptied slots stay in the list, so a record's position still gives its message number. A tail
  // of fewer than 8 bytes is left out.
  for (size_t at = 0; at + 8 <= bytes.size(); at += 8) out.push_back({GetU32(At(bytes, at)), GetU32(At(bytes, at + 4))});
  return out;
}

}  // namespace

namespace {

// The base's header file open and its byte 0 locked, from Open to the end
// of its life; the other files opened by name as needed. Nothing else of
// this process may open and close .JHR meanwhile (a POSIX lock goes with
// any close of the file).
class Locked {
 public:
  // jhr is null when Open gave up before it had the lock, and then there is nothing to release.
  ~Locked() {
    if (jhr) jhr->UnlockRange(0, 1);
  }
  bool Open(const std::string& base, bool create, int timeout_seconds, std::string* why) {
    int err = 0;
    jhr = env().Open(Hdr(base), "r+b", &err);
    if (!jhr && err == ENOENT && create) {
      // A new base: its header file appears whole (1,024 bytes, by a link
      // from a temporary file, never over another's), then the others.
      JamBaseHeader h;
      h.date_created = JamNow();
      const std::string bytes = EncodeJamBaseHeader(h);
      std::string temp;
      const SplitPath sp = FnSplit(Hdr(base));
      SweepOnce(sp.drive + sp.dir);  // what a run killed here before left
      std::unique_ptr<File> made = CreateTempBeside(Hdr(base), &temp);
      if (!made) return Fail(why, "could not make " + Why(Hdr(base)));
      // The bytes must be written and the file closed before the link gives it its real name, or
      // another program could open a half-made base.
      const bool written = made->Write(bytes) == bytes.size() && made->Close();
      ExactNames exact;
      const int e = written ? env().Link(temp, Hdr(base)) : EIO;
      env().Remove(temp);
      // EEXIST means that another program made the base in the meantime. That counts as success:
      // its file stays, and the open below takes whichever file now bears the name.
      if (e != 0 && e != EEXIST) {
        errno = e;
        return Fail(why, "could not make " + Why(Hdr(base)));
      }
      jhr = env().Open(Hdr(base), "r+b", &err);
    }
    if (!jhr) {
      errno = err;
      return Fail(why, "could not open " + Why(Hdr(base)));
    }
    const int64_t start = env().MonotonicMs();
    for (;;) {
      // Tried before the clock is looked at, so a free lock is taken at once whatever the timeout.
      // EAGAIN and EACCES are the two answers POSIX allows for a range held by another process;
      // other errors end the wait.
      const int e = jhr->LockRange(0, 1);
      if (e == 0) break;
      if (e != EAGAIN && e != EACCES) {
        errno = e;
        jhr.reset();
        return Fail(why, "could not lock " + Why(Hdr(base)));
      }
      if (timeout_seconds > 0 && env().MonotonicMs() - start >= int64_t{timeout_seconds} * 1000) {
        // Dropping jhr here keeps the destructor from unlocking a range this object never locked.
        jhr.reset();
        return Fail(why, Hdr(base) + " is locked by another program (waited " + std::to_string(timeout_seconds) +
                             " seconds)");
      }
      env().SleepMs(100);
    }
    // Done under the lock, and for bases opened without create too. Mode "ab" makes a missing file
    // but does not empty one that has appeared since the check.
    for (const std::string& other : {Txt(base), Idx(base), Lrd(base)}) {
      if (PathExists(other)) continue;
      ExactNames exact;
      std::unique_ptr<File> f = env().Open(other, "ab", &err);
      if (!f || !f->Close()) return Fail(why, "could not make " + Why(other));
    }
    return true;
  }
  bool ReadHeader(const std::string& base, JamBaseHeader* h, std::string* why) {
    std::string b(JamBaseHeader::kSize, '\0');
    // Read once the lock is held, so the counters that the caller changes and writes back include
    // what earlier writers did.
    const size_t got = jhr->ReadAt(0, &b[0], b.size());
    if (got != b.size() && jhr->error()) return Fail(why, "could not read " + Why(Hdr(base)));
    if (got != b.size() || !DecodeJamBaseHeader(b, h)) return Fail(why, Hdr(base) + " holds no JAM base header");
    return true;
  }
  std::unique_ptr<File> jhr;
};

}  // namespace

bool JamBase::Exists() const { return PathExists(Hdr(path_)); }

// One bad index record ends the read with false, and *messages then holds the messages before it.
// Messages with kJamDeleted set are still returned while their index record remains, so callers
// have to look at the attribute.
bool JamBase::Read(JamBaseHeader* h, std::vector<JamMessage>* messages, bool with_text, std::string* why) const {
  messages->clear();
  std::string hdr, idx, txt;
  if (!ReadWhole(Hdr(path_), &hdr)) return Fail(why, "could not read " + Why(Hdr(path_)));
  if (!DecodeJamBaseHeader(hdr, h)) return Fail(why, Hdr(path_) + " holds no JAM base header");
  if (!ReadWhole(Idx(path_), &idx, true)) return Fail(why, "could not read " + Why(Idx(path_)));
  if (with_text && !ReadWhole(Txt(path_), &txt, true)) return Fail(why, "could not read " + Why(Txt(path_)));
  const auto records = IndexRecords(idx);
  for (size_t i = 0; i < records.size(); ++i) {
    const uint32_t off = records[i].second;
    if (records[i].first == 0xFFFFFFFFu && off == 0xFFFFFFFFu) continue;  // a slot emptied by a delete
    JamMessage m;
    // An offset below 1,024 would point into the base header. The decoder gets everything from off
    // on and finds the end through the stored subfield length.
    if (off < JamBaseHeader::kSize || off >= hdr.size() || !DecodeJamHeader(hdr.substr(off), &m))
      return Fail(why, Hdr(path_) + " has no message header at " + std::to_string(off) + " (index record " +
                           std::to_string(i) + ")");
    m.header_offset = off;
    if (with_text) {
      // Compared in two steps because txt_offset + txt_len could wrap in 32 bits. With 18 bytes of
      // text, offset 10 and length 9 fail, as 9 > 18 - 10.
      if (m.txt_offset > txt.size() || m.txt_len > txt.size() - m.txt_offset)
        return Fail(why, Txt(path_) + " is shorter than message " + std::to_string(m.number) + "'s text");
      m.text = txt.substr(m.txt_offset, m.txt_len);
    }
    messages->push_back(m);
  }
  return true;
}

namespace {

// The journal's text: the base, its three sizes and ModCounter before.
struct AppendNote {
  // The old sizes are the places where the new bytes start, and those of .JHR and .JDT are also
  // the lengths to cut back to. jdx / 8 is the slot of the new index record.
  std::string base;
  int64_t jhr = 0, jdt = 0, jdx = 0;
  uint32_t mod = 0;
  std::string flag_file, flag_path;  // the flag line to add after the message, if any
};

// Four lines: a signature, the base, the numbers, the flag file and path. For the first message of
// a new base the third line is "1024 0 0 0". ReadNote must change along with this layout.
bool WriteNote(const AppendNote& n) {
  return WriteWhole(kJamJournal, "MOSSRAKE JAM append\n" + EncodeField(n.base) + "\n" + std::to_string(n.jhr) + " " +
                                     std::to_string(n.jdt) + " " + std::to_string(n.jdx) + " " +
                                     std::to_string(n.mod) + "\n" + EncodeField(n.flag_file) + " " +
                                     EncodeField(n.flag_path) + "\n");
}

// The flag file's line for message number of base, unless it is there.
bool AddFlagLine(const std::string& file, const std::string& path, uint32_t number) {
  const std::string line = path + " " + std::to_string(number) + "\r\n";
  std::string old;
  if (!ReadWhole(file, &old, true)) return false;
  // Recovery may repeat this step after a run that had already added the line, so a line found is
  // taken as done.
  if (old.find(line) != std::string::npos) return true;
  std::unique_ptr<File> f = env().Open(file, "ab");
  return f && f->Write(line) == line.size() && f->Close();
}

// Returns false just for a failed read. A note that is cut short or of another form gives true
// with *there false, and RecoverJamAppend then removes it.
bool ReadNote(AppendNote* n, bool* there) {
  std::string text;
  *there = false;
  if (!ReadWhole(kJamJournal, &text, true)) return false;
  if (text.empty()) return true;
  const size_t a = text.find('\n'), b = a == std::string::npos ? a : text.find('\n', a + 1);
  if (a == std::string::npos || b == std::string::npos || text.compare(0, a, "MOSSRAKE JAM append") != 0) return true;
  if (!DecodeField(text.substr(a + 1, b - a - 1), &n->base)) return true;
  long long jhr = 0, jdt = 0, jdx = 0;
  unsigned long mod = 0;
  if (sscanf(text.c_str() + b + 1, "%lld %lld %lld %lu", &jhr, &jdt, &jdx, &mod) != 4) return true;
  n->jhr = jhr;
  n->jdt = jdt;
  n->jdx = jdx;
  n->mod = static_cast<uint32_t>(mod);
  const size_t c = text.find('\n', b + 1), d = c == std::string::npos ? c : text.find('\n', c + 1);
  // The note counts without this line or with an undecodable one; flag_file is then empty and no
  // flag line is added.
  if (d != std::string::npos) {
    const std::string flag = text.substr(c + 1, d - c - 1);
    const size_t sp = flag.find(' ');
    if (sp == std::string::npos || !DecodeField(flag.substr(0, sp), &n->flag_file) ||
        !DecodeField(flag.substr(sp + 1), &n->flag_path))
      n->flag_file.clear();
  }
  *there = true;
  return true;
}

// -1 (errno set) when it cannot be looked at.
int64_t SizeOf(const std::string& path) {
  FindEntry fe;
  int err = 0;
  if (env().Stat(path, &fe, &err)) return fe.size;
  errno = err ? err : ENOENT;
  return -1;
}

bool WriteAtPath(const std::string& path, int64_t at, const std::string& bytes) {
  // Mode "r+b" needs an existing file, which Locked::Open has seen to, and keeps its contents. A
  // failed close counts as a failed write.
  std::unique_ptr<File> f = env().Open(path, "r+b");
  return f && f->WriteAt(at, bytes.data(), bytes.size()) && f->Close();
}

}  // namespace

// Number and offsets come from the file sizes found under the lock and go into *m before the
// base's files are written, so after a late failure *m may describe a message that is not in the
// base. Earlier values are overwritten, so the same object can be tried again after a lock
// timeout.
bool JamBase::Append(JamMessage* m, int timeout_seconds, std::string* why, const Flag& flag, bool* flag_failed) {
  if (flag_failed) *flag_failed = false;
  Locked base;
  if (!base.Open(path_, true, timeout_seconds, why)) return false;
  JamBaseHeader h;
  if (!base.ReadHeader(path_, &h, why)) return false;
  const int64_t jhr = base.jhr->Size(), jdt = SizeOf(Txt(path_)), jdx = jdt < 0 ? -1 : SizeOf(Idx(path_));
  if (jhr < 0 || jdt < 0 || jdx < 0) return Fail(why, "could not look at the files of " + Why(path_));
  // A ragged index would put the new record across two slots and make jdx / 8 the wrong number.
  if (jdx % 8 != 0) return Fail(why, Idx(path_) + " is not whole (" + std::to_string(jdx) + " bytes)");
  const std::string& text = m->text;
  // Offsets are stored in 32 bits. The header's length does not depend on the fields set below, so
  // it can be measured already.
  if (jhr + static_cast<int64_t>(EncodeJamHeader(*m).size()) > UINT32_MAX ||
      jdt + static_cast<int64_t>(text.size()) > UINT32_MAX)
    return Fail(why, path_ + " is too large for another message");
  // Slots are counted, emptied ones included: with BaseMsgNum 1 and an index of 8 bytes the new
  // message is number 2.
  m->number = h.base_msg_num + static_cast<uint32_t>(jdx / 8);
  m->txt_offset = static_cast<uint32_t>(jdt);
  m->txt_len = static_cast<uint32_t>(text.size());
  m->header_offset = static_cast<uint32_t>(jhr);
  const std::string msgid = m->Field(kJamMsgId), reply = m->Field(kJamReplyId);
  m->msgid_crc = msgid.empty() ? 0xFFFFFFFFu : JamCrc(msgid);
  m->reply_crc = reply.empty() ? 0xFFFFFFFFu : JamCrc(reply);
  const std::string header = EncodeJamHeader(*m);
  m->subfield_len = static_cast<uint32_t>(header.size() - JamMessage::kFixedSize);
  std::string record(8, '\0');
  const std::string to = m->Field(kJamReceiverName);
  PutU32(At(&record, 0), to.empty() ? 0xFFFFFFFFu : JamCrc(to));
  PutU32(At(&record, 4), m->header_offset);
  AppendNote note{path_, jhr, jdt, jdx, h.mod_counter, flag.file, flag.path};
  // The note must be written before the base grows, or recovery would have no old sizes to compare
  // with.
  if (!WriteNote(note)) return Fail(why, "could not write " + Why(kJamJournal));
  // Text, header, index record, base header: a reader never meets an
  // index record before what it points at.
  bool ok = (text.empty() || WriteAtPath(Txt(path_), jdt, text)) &&
            base.jhr->WriteAt(jhr, header.data(), header.size()) && WriteAtPath(Idx(path_), jdx, record);
  if (ok) {
    if (!(m->attribute & kJamDeleted)) ++h.active_msgs;
    // Recovery relies on this step: a ModCounter still equal to the noted one means that the
    // header never took the message.
    ++h.mod_counter;
    const std::string bytes = EncodeJamBaseHeader(h);
    ok = base.jhr->WriteAt(0, bytes.data(), bytes.size());
  }
  if (!ok) {
    // What was written stays noted: the next run takes it back or finishes it.
    return Fail(why, "could not write the message into " + Why(path_));
  }
  // The message is in the base by now, so a flag line that cannot be added is reported apart and
  // Append still returns true.
  if (!flag.file.empty() && !AddFlagLine(flag.file, flag.path, m->number) && flag_failed) *flag_failed = true;
  // Removed after the flag line, so that a run killed between the two still has the note and
  // recovery adds the line.
  env().Remove(kJamJournal);
  return true;
}

// Each fixed field of m except the subfield length goes to disk, number and text offset too, so m
// should be one that Read or Append has filled.
bool JamBase::Rewrite(const JamMessage& m, int timeout_seconds, std::string* why) {
  Locked base;
  if (!base.Open(path_, false, timeout_seconds, why)) return false;
  JamBaseHeader h;
  if (!base.ReadHeader(path_, &h, why)) return false;
  std::string old(JamMessage::kFixedSize, '\0');
  if (m.header_offset < JamBaseHeader::kSize ||
      base.jhr->ReadAt(m.header_offset, &old[0], old.size()) != old.size() || old.compare(0, 4, "JAM", 4) != 0)
    return Fail(why, Hdr(path_) + " has no message header at " + std::to_string(m.header_offset));
  const uint32_t was = GetU32(At(old, 52));
  JamMessage fixed = m;
  // Without subfields the encoding is just the 76 bytes, so the write cannot run into the stored
  // subfields. It also holds length 0, which would hide them from readers if it were not replaced
  // below.
  fixed.subfields.clear();
  std::string bytes = EncodeJamHeader(fixed);
  bytes.replace(8, 4, old, 8, 4);  // its subfields stay as stored
  // The count follows the change from the stored attribute to the new one, so deleting a message
  // twice lowers it once. A count of 0 is not lowered, as it would wrap.
  if ((was & kJamDeleted) && !(m.attribute & kJamDeleted)) ++h.active_msgs;
  if (!(was & kJamDeleted) && (m.attribute & kJamDeleted) && h.active_msgs > 0) --h.active_msgs;
  ++h.mod_counter;
  const std::string head = EncodeJamBaseHeader(h);
  if (!base.jhr->WriteAt(m.header_offset, bytes.data(), bytes.size()) ||
      !base.jhr->WriteAt(0, head.data(), head.size()))
    return Fail(why, "could not write " + Why(Hdr(path_)));
  return true;
}

bool JamBase::Delete(const JamMessage& m, int timeout_seconds, std::string* why) {
  // Works on a copy, so the caller's m does not show the flag. The index record and the text stay
  // in their files.
  JamMessage d = m;
  d.attribute |= kJamDeleted;
  return Rewrite(d, timeout_seconds, why);
}

// *what is filled on success as well, with what was done, and left alone when there was no append
// to settle.
bool RecoverJamAppend(int timeout_seconds, std::string* what) {
  AppendNote n;
  bool there = false;
  if (!ReadNote(&n, &there)) return Fail(what, "could not read " + Why(kJamJournal));
  if (!there) {
    env().Remove(kJamJournal);  // empty or not ours to read: nothing to do
    return true;
  }
  Locked base;
  // With the header file gone, Open without create would fail on each run and the note would never
  // go.
  if (!PathExists(Hdr(n.base))) {
    env().Remove(kJamJournal);
    return true;
  }
  if (!base.Open(n.base, false, timeout_seconds, what)) return false;
  JamBaseHeader h;
  if (!base.ReadHeader(n.base, &h, what)) return false;
  std::string idx;
  if (!ReadWhole(Idx(n.base), &idx, true)) return Fail(what, "could not read " + Why(Idx(n.base)));
  const auto records = IndexRecords(idx);
  const size_t ours = static_cast<size_t>(n.jdx / 8);
  // A noted index size of 8 means slot 1. The record there is taken as this append's when it
  // points at the old end of .JHR, where the new header was to go.
  if (records.size() > ours && records[ours].second == static_cast<uint32_t>(n.jhr)) {
    // Its index record is in: the base header is brought up to it. Other
    // writers may have come since, so ActiveMsgs is counted afresh from
    // what the index reaches.
    {
      std::string hdr(static_cast<size_t>(std::max<int64_t>(0, base.jhr->Size())), '\0');
      hdr.resize(base.jhr->ReadAt(0, &hdr[0], hdr.size()));
      uint32_t active = 0;
      for (const auto& r : records) {
        if (r.first == 0xFFFFFFFFu && r.second == 0xFFFFFFFFu) continue;
        // The bounds come first, as compare throws when its position lies past the end of the
        // string.
        if (r.second + JamMessage::kFixedSize <= hdr.size() && hdr.compare(r.second, 4, "JAM", 4) == 0 &&
            !(GetU32(At(hdr, r.second + 52)) & kJamDeleted))
          ++active;
      }
      const bool behind = h.mod_counter == n.mod;  // the header never took the message
      // When the header is already right nothing is written, so repeating the recovery does not
      // raise ModCounter again.
      if (behind || h.active_msgs != active) {
        h.active_msgs = active;
        ++h.mod_counter;
        const std::string bytes = EncodeJamBaseHeader(h);
        if (!base.jhr->WriteAt(0, bytes.data(), bytes.size())) return Fail(what, "could not write " + Why(Hdr(n.base)));
      }
    }
    // The same sum as in Append, so the line names the number the message was given. A failure
    // returns with the note still there, leaving the line to the next run.
    if (!n.flag_file.empty() && !AddFlagLine(n.flag_file, n.flag_path, h.base_msg_num + static_cast<uint32_t>(ours)))
      return Fail(what, "could not write " + Why(n.flag_file));
    if (what) *what = "the interrupted message in " + n.base + " was finished";
  } else {
    // Not in: what it wrote past the old ends goes, unless anything the
    // index reaches lies there (another writer's since).
    std::string hdr(static_cast<size_t>(std::max<int64_t>(0, base.jhr->Size())), '\0');
    hdr.resize(base.jhr->ReadAt(0, &hdr[0], hdr.size()));
    bool reached = false;
    for (const auto& r : records) {
      if (r.first == 0xFFFFFFFFu && r.second == 0xFFFFFFFFu) continue;
      JamMessage m;
      // A record counts as reaching past the old ends if its header starts there, cannot be
      // decoded, or has text running beyond the old .JDT. The 64-bit sum cannot wrap.
      if (r.second >= n.jhr || r.second >= hdr.size() || !DecodeJamHeader(hdr.substr(r.second), &m) ||
          static_cast<int64_t>(m.txt_offset) + m.txt_len > n.jdt)
        reached = true;
    }
    if (!reached && records.size() == ours) {
      std::unique_ptr<File> t = env().Open(Txt(n.base), "r+b");
      if (!base.jhr->Truncate(n.jhr) || !t || (t->Size() > n.jdt && !t->Truncate(n.jdt)) || !t->Close())
        return Fail(what, "could not take back the interrupted message in " + n.base);
    }
    if (what) *what = "the interrupted message in " + n.base + " was taken back";
  }
  // The failures above return before this and keep the note for another try.
  env().Remove(kJamJournal);
  return true;
}

}  // namespace mr
