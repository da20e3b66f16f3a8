/*
 * Turns text into JAM messages and appends posts to the message base of an area. PostCommand reads
 * and checks the text file, has FindPostArea load the area's records, and hands both to Post,
 * which takes a serial, composes the message and appends it. Netmail is only composed here;
 * storing it is left to the caller. Failures travel upward as false with a reason in *why, and
 * nothing is shown on the console until PostCommand reports it, apart from the note about the
 * serial file.
 */
#include "jam/post.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/config.h"
#include "common/gopen.h"
#include "common/ranames.h"
#include "common/tempfile.h"
#include "jam/jambase.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/error.h"

namespace mr {

namespace {

bool Fail(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

// Record `at` of a list file; false when it is not there whole.
template <class R>
bool ReadRecord(const std::string& path, size_t at, R* r, std::string* why) {
  // *why stays untouched when the record is merely absent. Callers therefore pass an empty string
  // and take "still empty" as "not there", which lets them word that case themselves. `at` counts
  // from 0.
  std::unique_ptr<File> f = OpenShared(path, "rb");
  if (!f) return Fail(why, "could not open " + path + " (" + ErrorText(errno) + ")");
  uint8_t buf[R::kSize];
  if (f->ReadAt(static_cast<int64_t>(at * R::kSize), buf, sizeof buf) != sizeof buf) {
    // Short is no record there; an error is said as what it is.
    if (f->error()) *why = "could not read " + path + " (" + ErrorText(errno) + ")";
    return false;
  }
  Decode(buf, r);
  return true;
}

std::string AddressText(const std::array<uint16_t, 4>& a) {
  // A point of 0 is left out: {2, 5020, 2, 0} gives "2:5020/2", and with 7 as the last number
  // "2:5020/2.7".
  std::string s = std::to_string(a[0]) + ":" + std::to_string(a[1]) + "/" + std::to_string(a[2]);
  if (a[3] != 0) s += "." + std::to_string(a[3]);
  return s;
}

// "0100", "-0500": the local clock's offset from UTC.
std::string TzUtc() {
  struct tm t;
  env().LocalNow(&t);
  // tm_gmtoff is in seconds, positive east of UTC. The sign is taken off before the division, or
  // both halves would be printed negative: -12600 becomes -210 minutes, then 210, then "-0330".
  int64_t minutes = t.tm_gmtoff / 60;
  const bool west = minutes < 0;
  if (west) minutes = -minutes;
  char b[16];
  snprintf(b, sizeof b, "%s%02d%02d", west ? "-" : "", static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
  return b;
}

}  // namespace

bool ReadConfigRa(CONFIGrecord* config, std::string* why) {
  std::string err;
  if (ReadRecord(ConfigRaPath(), 0, config, &err)) return true;
  return Fail(why, err.empty() ? ConfigRaPath() + " is too short" : err);
}

std::string MsgBaseFlagFile(const CONFIGrecord& config, const char* name) {
  std::string dir = config.MsgBasePath().str();
  // Either slash counts as a separator already there. An empty path stays empty, so the result is
  // then the bare name.
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += "\\";
  return dir + name;
}

bool FindPostArea(uint16_t n, PostArea* area, std::string* why) {
  // Must come before the read: areas count from 1 and records from 0, so n - 1u would wrap round
  // to a huge index for 0.
  if (n == 0) return Fail(why, "there is no message area 0");
  // *area is filled while the checks go on, so after a false return its contents are partial and
  // not to be used.
  area->number = n;
  std::string err;
  if (!ReadRecord(MessagesRaPath(), n - 1u, &area->record, &err))
    return Fail(why, err.empty() ? "message area " + std::to_string(n) + " does not exist" : err);
  const MESSAGErecord& r = area->record;
  if (r.Name.len == 0) return Fail(why, "message area " + std::to_string(n) + " is not in use");
  if (!(r.Attribute & 0x80) || r.JAMBase.str().empty())
    return Fail(why, "message area " + std::to_string(n) + " (" + r.Name.str() + ") is no JAM area");
  if (r.Typ != 0 && r.Typ != 2)
    return Fail(why, "message area " + std::to_string(n) + " (" + r.Name.str() + ") is a " +
                         (r.Typ == 1 ? "netmail" : r.Typ == 3 ? "internet" : r.Typ == 4 ? "newsgroup" : "strange") +
                         " area; posts go into local and echomail areas");
  if (!ReadConfigRa(&area->config, why)) return false;
  // The type check above let only 0 and 2 through, so not echomail means local from here on.
  area->echomail = r.Typ == 2;
  // An AkaAddress of 10 or more falls back to address 0.
  area->address = AddressText(area->config.Address(r.AkaAddress < 10 ? r.AkaAddress : 0));
  return true;
}

JamMessage ComposePost(const PostArea& area, const PostText& text, uint32_t msgid_serial) {
  JamMessage m;
  m.attribute = kJamLocal | (area.echomail ? kJamTypeEcho : kJamTypeLocal);
  m.date_written = JamNow();
  const std::string from = text.from.empty() ? area.config.Sysop().str() : text.from;
  char serial[16];
  // Zero padding keeps the serial at eight digits: 0x1234 becomes "00001234".
  snprintf(serial, sizeof serial, "%08x", msgid_serial);
  m.Add(kJamSenderName, from);
  m.Add(kJamReceiverName, text.to.empty() ? "All" : text.to);
  m.Add(kJamSubject, text.subject);
  m.Add(kJamOAddress, area.address);
  m.Add(kJamMsgId, area.address + " " + serial);
  m.Add(kJamPid, "MOSSRAKE " MOSSRAKE_VERSION);
  m.Add(kJamFtsKludge, "CHRS: CP437 2");
  m.Add(kJamFtsKludge, "TZUTC: " + TzUtc());
  // The CR after the last line also puts the tear line below at the start of a line of its own.
  for (const std::string& l : text.lines) m.text += l + "\r";
  if (area.echomail) {
    // The area's own origin, else the system's, cut to 67 less the
    // address's length, as RemoteAccess cuts it.
    std::string origin = area.record.OriginLine.str();
    if (origin.empty()) origin = area.config.OriginLine().str();
    // The sizes are unsigned, so without the test an address longer than 67 would wrap round to an
    // enormous room and nothing would be cut. "2:5020/2.7" has 10 characters and leaves 57 for the
    // origin.
    const size_t room = area.address.size() < 67 ? 67 - area.address.size() : 0;
    if (origin.size() > room) origin.resize(room);
    m.text += "--- MOSSRAKE " MOSSRAKE_VERSION "\r * Origin: " + origin + " (" + area.address + ")\r";
  }
  return m;
}

JamMessage ComposeNetmail(const NetmailText& text, uint32_t msgid_serial) {
  JamMessage m;
  // Unlike ComposePost, this fills in no default sender or receiver; the caller supplies both
  // names and both addresses.
  m.attribute = kJamLocal | kJamTypeNet | kJamPrivate | (text.kill_sent ? kJamKillSent : 0);
  m.date_written = JamNow();
  char serial[16];
  snprintf(serial, sizeof serial, "%08x", msgid_serial);
  m.Add(kJamSenderName, text.from);
  m.Add(kJamReceiverName, text.to);
  m.Add(kJamSubject, text.subject);
  m.Add(kJamOAddress, text.from_address);
  m.Add(kJamDAddress, text.to_address);
  m.Add(kJamMsgId, text.from_address + " " + serial);
  // Left out for a netmail that answers nothing, so no empty REPLYID is written.
  if (!text.reply_to.empty()) m.Add(kJamReplyId, text.reply_to);
  m.Add(kJamPid, "MOSSRAKE " MOSSRAKE_VERSION);
  m.Add(kJamFtsKludge, "CHRS: CP437 2");
  m.Add(kJamFtsKludge, "TZUTC: " + TzUtc());
  for (const std::string& l : text.lines) m.text += l + "\r";
  return m;
}

uint32_t NextMsgIdSerial() {
  std::string text;
  // A file that cannot be read, or holds no hex number, counts as 0, and the clock then decides.
  const uint32_t last = ReadWhole(kJamSeqFile, &text, true) ? static_cast<uint32_t>(strtoul(text.c_str(), nullptr, 16)) : 0;
  uint32_t next = JamNow();
  // Keeps serials apart within one second, or after the clock was set back: with 65a0b0c0 stored
  // and the clock at the same value, the result is 65a0b0c1.
  if (next <= last) next = last + 1;
  char b[16];
  snprintf(b, sizeof b, "%08x\n", next);
  // A counter that cannot be kept still gives the clock's second.
  if (!WriteWhole(kJamSeqFile, b))
    console().Out(Bullet("Note - could not write ") + kJamSeqFile + " (" + ErrorText(errno) +
                  "); the MSGID serial comes from the clock alone.\n");
  return next;
}

namespace {

// For use only while no message has gone into the base, since the text says that nothing was
// posted. The false it returns becomes PostCommand's result.
bool Refused(const std::string& why) {
  console().Problem(Bullet("Error - ") + why + "; nothing was posted.\n");
  return false;
}

}  // namespace

bool PostCommand(const PostOrder& order) {
  constexpr size_t kLimit = 64 * 1024;
  std::unique_ptr<File> f = env().Open(order.file, "rbn");
  if (!f) return Refused("could not open " + order.file + " (" + ErrorText(errno) + ")");
  // One byte more than the limit is asked for, so that a file of exactly 65536 bytes can be told
  // from a longer one without asking for its size.
  std::string bytes(kLimit + 1, '\0');
  bytes.resize(f->Read(&bytes[0], bytes.size()));
  if (f->error()) return Refused("could not read " + order.file + " (" + ErrorText(errno) + ")");
  if (bytes.size() > kLimit) return Refused(order.file + " is larger than 64 KiB");
  // The cut comes before the scan below, which would refuse the Ctrl-Z as a control character. The
  // size was checked first, so a file over the limit is refused even with an early Ctrl-Z.
  const size_t eof = bytes.find('\x1A');
  if (eof != std::string::npos) bytes.resize(eof);
  PostText text;
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // A CR counts as a line end only together with the LF after it; a lone CR falls through to the
    // next branch and is refused.
    if (c == '\n' || (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) {
      if (c == '\r') ++i;
      text.lines.push_back(line);
      line.clear();
    } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
      return Refused(order.file + " holds a control character (" + std::to_string(c) + ") in line " +
                     std::to_string(text.lines.size() + 1));
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  // Keeps a last line without a line end. A file ending in LF leaves `line` empty here, so no
  // blank line is added.
  if (!line.empty()) text.lines.push_back(line);
  text.from = order.from;
  text.to = order.to;
  // The default is set before the length check, so an overlong file name is refused as well. Empty
  // FROM and TO pass and get their defaults in ComposePost.
  text.subject = order.subject.empty() ? BaseName(order.file) : order.subject;
  for (const std::string* w : {&text.from, &text.to, &text.subject})
    if (w->size() > 100) return Refused("FROM, TO and SUBJECT take at most 100 characters");
  PostArea area;
  std::string why;
  if (!FindPostArea(order.area, &area, &why)) return Refused(why);
  uint32_t number = 0;
  if (!Post(area, text, &number, &why)) return Refused(why);
  console().Out(Bullet("Posted as message ") + std::to_string(number) + " of " + area.record.Name.str() + " (" +
                area.record.JAMBase.str() + ").\n");
  // The message is in the base by now, so a flag file that could not be written is reported but
  // the result stays true.
  if (!why.empty()) console().Problem(Bullet("Error - ") + why + ".\n");
  return true;
}

bool Post(const PostArea& area, const PostText& text, uint32_t* number, std::string* why) {
  JamMessage m = ComposePost(area, text, NextMsgIdSerial());
  JamBase base(area.record.JAMBase.str());
  // The tosser scans what ECHOMAIL.JAM names: the base as MESSAGES.RA names it.
  JamBase::Flag flag;
  if (area.echomail) {
    flag.file = MsgBaseFlagFile(area.config, "ECHOMAIL.JAM");
    flag.path = area.record.JAMBase.str();
  }
  bool flag_failed = false;
  // This is the program's `config`, not the CONFIG.RA record in area.config.
  if (!base.Append(&m, config.FileTimeOut, why, flag, &flag_failed)) return false;
  *number = m.number;
  // After success a non-empty *why means a warning, so anything left in it from before has to go.
  why->clear();
  if (flag_failed)
    *why = "could not add the message to " + flag.file + " (" + ErrorText(errno) +
           "); the tosser sends it at its next full scan";
  return true;
}

}  // namespace mr
