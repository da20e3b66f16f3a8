/*
 * Finds the unread netmail addressed to the robot, works out for each request what is to happen,
 * and carries it out through a journal. FileFixRequests collects the settings' edits, the resends
 * and the finished reply messages in a FixNote without writing them; Finish puts that note on
 * disk, lets Apply make the steps and then removes it. FinishFileFix reads a note that was left
 * behind and runs it through the same Apply, so each step there must bear being made twice.
 * WriteNote and ParseNote are a pair: a change to one line's form needs the same change in the
 * other.
 */
#include "tic/fixrobot.h"

#include <cerrno>
#include <set>
#include <vector>

#include "common/config.h"
#include "common/fieldcode.h"
#include "common/gopen.h"
#include "common/ranames.h"
#include "common/record_io.h"
#include "common/tempfile.h"
#include "jam/jambase.h"
#include "jam/post.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/error.h"
#include "tic/filefix.h"
#include "tic/hub.h"

namespace mr {

namespace {

// One request's transaction as MOSSFIX.JNL holds it.
struct FixNote {
  std::string base;              // the netmail base
  // Together with base this finds the request again: Apply compares it with the header_offset of
  // each message it reads.
  uint32_t request = 0;          // its header's offset
  bool remove = false;           // deleted, not marked read
  JamBase::Flag flag;            // NETMAIL.JAM
  std::vector<IniEdit> edits;
  // Complete messages, MSGID included. Composed anew on a replay they would get other MSGIDs, and
  // Apply could not tell that they are posted already.
  std::vector<JamMessage> replies;
  FtnAddress link;                 // for the resends
  std::vector<FixResend> resends;  // made once each (their key is the request's and theirs)
};

// Built from the note's own values alone, so a replay of the note comes to the same key, while the
// same file asked for in another request gets a different one.
std::string ResendKey(const FixNote& n, const FixResend& r) {
  return "RESEND " + EncodeField(n.base + "|" + std::to_string(n.request) + "|" + r.tag + "|" + r.file) + " 0";
}

// One item a line, its words parted by blanks, as ParseNote splits them. Texts go through
// EncodeField; a reply's header and body are written as hex.
bool WriteNote(const FixNote& n) {
  std::string s = "MOSSRAKE FileFix 1\nbase " + EncodeField(n.base) + "\nrequest " + std::to_string(n.request) + " " +
                  (n.remove ? "1" : "0") + "\n";
  if (!n.flag.file.empty()) s += "flag " + EncodeField(n.flag.file) + " " + EncodeField(n.flag.path) + "\n";
  for (const IniEdit& e : n.edits)
    s += "edit " + EncodeField(e.group) + " " + EncodeField(e.key) + " " + EncodeField(e.value) + "\n";
  for (const JamMessage& m : n.replies) s += "reply " + HexBytes(EncodeJamHeader(m)) + " " + HexBytes(m.text) + "\n";
  // The link's address is repeated on each resend line; a note without resends does not hold it,
  // and Apply does not need it then.
  for (const FixResend& r : n.resends)
    s += "resend " + EncodeField(FormatFtnAddress(n.link)) + " " + EncodeField(r.tag) + " " + EncodeField(r.file) + "\n";
  return WriteWhole(kFixJournal, s);
}

// False when the note is not whole (cut by hand): then it is no note.
bool ParseNote(const std::string& text, FixNote* n) {
  // Strict on purpose: a line with an unknown first word, a wrong number of words or a field that
  // does not decode refuses the whole note, so that Apply does not run half of one. n may be
  // partly filled when this returns false.
  const std::vector<std::string> lines = TextLines(text);
  if (lines.empty() || lines[0] != "MOSSRAKE FileFix 1") return false;
  bool base = false, request = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = Words(lines[i]);
    if (f.empty()) continue;
    if (f[0] == "base" && f.size() == 2) {
      base = DecodeField(f[1], &n->base);
    } else if (f[0] == "request" && f.size() == 3) {
      n->request = static_cast<uint32_t>(strtoul(f[1].c_str(), nullptr, 10));
      n->remove = f[2] == "1";
      request = true;
    } else if (f[0] == "flag" && f.size() == 3) {
      if (!DecodeField(f[1], &n->flag.file) || !DecodeField(f[2], &n->flag.path)) return false;
    } else if (f[0] == "edit" && f.size() == 4) {
      IniEdit e;
      if (!DecodeField(f[1], &e.group) || !DecodeField(f[2], &e.key) || !DecodeField(f[3], &e.value)) return false;
      n->edits.push_back(e);
    } else if (f[0] == "resend" && f.size() == 4) {
      std::string addr;
      FixResend r;
      if (!DecodeField(f[1], &addr) || !ParseFtnAddress(addr, &n->link) || !DecodeField(f[2], &r.tag) ||
          !DecodeField(f[3], &r.file))
        return false;
      n->resends.push_back(r);
    } else if (f[0] == "reply" && f.size() >= 2) {
      std::string header, body;
      JamMessage m;
      // The body may be missing: a message with an empty text leaves "reply" and the header alone
      // on the line.
      if (!UnhexBytes(f[1], &header) || (f.size() > 2 && !UnhexBytes(f[2], &body)) || !DecodeJamHeader(header, &m)) return false;
      m.text = body;
      n->replies.push_back(m);
    } else {
      return false;
    }
  }
  // Edits, resends, replies and the flag are optional. Without base and request there would be no
  // message to mark.
  return base && request;
}

// The steps of a noted request, each unless it is made already.
bool Apply(const FixNote& n, std::string* why) {
  // The order matters: settings, resends, answer, and the request's mark last. The mark is what
  // makes FileFixRequests pass the request over, so it must not be set while an earlier step is
  // still open. Writing the same values a second time ends in the same settings.
  if (!n.edits.empty()) {
    IniRef ini = LoadIni("MOSSFERN.INI");
    if (!ini || SetIniValues(&ini, n.edits) != 1) {
      *why = "could not write MOSSFERN.INI (" + ErrorText(errno) + ")";
      return false;
    }
  }
  if (!n.resends.empty()) {
    // Loaded again after the edits, so that the hub used for the resends has this request's own
    // changes in it.
    const IniRef ini = LoadIni("MOSSFERN.INI");
    if (!ini) {
      *why = "could not read MOSSFERN.INI (" + ErrorText(errno) + ")";
      return false;
    }
    const Hub hub = LoadHub(*ini);
    // The outcome of a resend goes to the console as a status; one that fails does not stop the
    // steps after it.
    for (const FixResend& r : n.resends)
      console().Out(FixStatusLine(r.tag + " " + r.file, ResendFile(*ini, hub, n.link, r, ResendKey(n, r))) + "\n");
  }
  JamBase base(n.base);
  JamBaseHeader h;
  std::vector<JamMessage> msgs;
  if (!base.Read(&h, &msgs, false, why)) return false;
  std::set<std::string> ids;
  const JamMessage* request = nullptr;
  for (const JamMessage& m : msgs) {
    // The MSGIDs in the base tell which parts are posted. If a run stopped after the first of
    // three parts, the replay skips that one and appends the other two.
    ids.insert(m.Field(kJamMsgId));
    if (m.header_offset == n.request) request = &m;
  }
  JamMessage mark;
  if (request) mark = *request;
  for (JamMessage m : n.replies) {
    if (ids.count(m.Field(kJamMsgId))) continue;  // posted before a kill
    bool flag_failed = false;
    if (!base.Append(&m, config.FileTimeOut, why, n.flag, &flag_failed)) return false;
    // The answer is in the base by now, so a flag that could not be written is reported and the
    // steps go on.
    if (flag_failed)
      console().Problem(Bullet("Error - could not add the answer to ") + n.flag.file + " (" + ErrorText(errno) +
                        "); the tosser sends it at its next full scan.\n");
  }
  if (!request) {
    *why = n.base + " has no request at " + std::to_string(n.request) + " any more";
    // True although why is set: the request counts as finished, and the callers look at why only
    // after a false.
    return true;  // gone meanwhile (deleted by hand): nothing to mark
  }
  if (n.remove) return base.Delete(mark, config.FileTimeOut, why);
  // Marked already, by an earlier pass or by a reader: the date it was received stays as it is.
  if (mark.attribute & kJamRead) return true;
  mark.attribute |= kJamRead;
  mark.date_received = JamNow();
  return base.Rewrite(mark, config.FileTimeOut, why);
}

// The note has to be on disk before Apply makes its first step, and it goes only after the last
// one has succeeded. A note that is gone already (ENOENT) counts as removed.
bool Finish(const FixNote& n, std::string* why) {
  if (!WriteNote(n)) {
    *why = "could not write " + std::string(kFixJournal) + " (" + ErrorText(errno) + ")";
    return false;
  }
  if (!Apply(n, why)) return false;
  const int e = env().Remove(kFixJournal);
  if (e != 0 && e != ENOENT) {
    *why = "could not remove " + std::string(kFixJournal) + " (" + ErrorText(e) + ")";
    return false;
  }
  return true;
}

// The JAM netmail areas: [Options] NetmailArea= alone, else every one.
std::vector<MESSAGErecord> NetmailAreas(const IniFile& ini, std::string* why) {
  std::vector<MESSAGErecord> out;
  std::unique_ptr<File> f = OpenShared(MessagesRaPath(), "rb");
  if (!f) {
    *why = "could not open " + MessagesRaPath() + " (" + ErrorText(errno) + ")";
    return out;
  }
  int32_t only = 0;
  IniLong(ini, "Options", "NetmailArea", &only);
  int32_t n = 0;
  const bool read = ScanRecords(f.get(), MESSAGErecord::kSize, [&](const uint8_t* rec) {
    MESSAGErecord r;
    Decode(rec, &r);
    // Counted before the tests, so records that are passed over count too: NetmailArea=3 means the
    // third record of the file, not the third netmail area.
    ++n;
    if (r.Name.len != 0 && r.Typ == 1 && (r.Attribute & 0x80) && !r.JAMBase.str().empty() && (only <= 0 || only == n))
      out.push_back(r);
    return true;
  });
  // out may hold the areas read before the failure; the caller has to look at why first.
  if (!read) *why = "could not read " + MessagesRaPath() + " (" + ErrorText(errno) + ")";
  return out;
}

// A CR ends a line and an LF is dropped: "A\r\nB" gives A and B, "A\r\rB" has an empty line
// between them, and "A\nB" becomes AB. A last line without a CR is kept unless it is empty.
std::vector<std::string> TextLinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string l;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (c == '\r') {
        lines.push_back(l);
        l.clear();
      }
      continue;
    }
    l.push_back(c);
  }
  if (!l.empty()) lines.push_back(l);
  return lines;
}

constexpr size_t kPartBytes = 12 * 1024;

}  // namespace

bool FinishFileFix(std::string* what) {
  std::string text;
  if (!ReadWhole(kFixJournal, &text, true)) {
    *what = "could not read " + std::string(kFixJournal) + " (" + ErrorText(errno) + ")";
    return false;
  }
  FixNote n;
  // A note that does not parse is not applied; it is only removed below.
  if (!text.empty() && ParseNote(text, &n) && !Apply(n, what)) return false;
  const int e = env().Remove(kFixJournal);
  if (e != 0 && e != ENOENT) {
    *what = "could not remove " + std::string(kFixJournal) + " (" + ErrorText(e) + ")";
    return false;
  }
  *what = text.empty() ? "" : "the FileFix request an interrupted run was answering is done";
  return true;
}

int FileFixRequests(bool dry_run) {
  IniRef ini = LoadIni("MOSSFERN.INI");
  if (!ini) {
    console().Problem(Bullet("Could not access MOSSFERN.INI.\n"));
    return 4;
  }
  // A dry run leaves the journal alone, since finishing it would write.
  if (!dry_run && PathExists(kFixJournal)) {
    std::string what;
    if (!FinishFileFix(&what)) {
      console().Problem(Bullet("Error - ") + what + "; no request was read.\n");
      return 4;
    }
    if (!what.empty()) console().Out(Bullet(what) + ".\n");
  }
  Hub hub = LoadHub(*ini);
  if (!hub.on()) {
    console().Problem(Bullet("Error - MOSSFERN.INI has no [Options] Address=: FileFix answers for the hub's AKAs; "
                             "no request was read.\n"));
    return 4;
  }
  std::vector<std::string> names = {"FileFix", "AllFix", "FileMgr"};
  std::string given;
  // The given names replace the three built-in ones, they do not add to them.
  if (IniText(*ini, "Options", "FileFixNames", &given, 255) == 1 && !Words(given).empty()) names = Words(given);
  int32_t v = 0;
  const bool remove = IniLong(*ini, "Options", "FileFixDeleteRequests", &v) == 1 && v == 1;
  v = 0;
  const bool kill_sent = IniLong(*ini, "Options", "FileFixKillSent", &v) == 1 && v == 1;
  std::string why;
  const std::vector<MESSAGErecord> areas = NetmailAreas(*ini, &why);
  if (!why.empty()) {
    console().Problem(Bullet("Error - ") + why + "; no request was read.\n");
    return 4;
  }
  CONFIGrecord cfg;
  if (!ReadConfigRa(&cfg, &why)) {
    console().Problem(Bullet("Error - ") + why + "; no request was read.\n");
    return 4;
  }
  int answered = 0, failed = 0;
  for (const MESSAGErecord& area : areas) {
    JamBase base(area.JAMBase.str());
    JamBaseHeader h;
    std::vector<JamMessage> msgs;
    if (!base.Exists()) continue;
    if (!base.Read(&h, &msgs, true, &why)) {
      console().Problem(Bullet("Error - ") + why + "; its requests wait.\n");
      ++failed;
      continue;
    }
    for (const JamMessage& m : msgs) {
      // Passes over the requests that Apply has marked or deleted.
      if (m.attribute & (kJamRead | kJamDeleted)) continue;
      bool robot = false;
      for (const std::string& n : names) robot = robot || EqualNoCase(n, m.Field(kJamReceiverName));
      FtnAddress dest, from;
      if (!robot || !ParseFtnAddress(m.Field(kJamDAddress), &dest) || !IsOurs(hub, dest)) continue;
      const std::string sender = m.Field(kJamSenderName);
      const bool known = ParseFtnAddress(m.Field(kJamOAddress), &from);
      const LinkInfo* link = known ? FindLink(hub, from) : nullptr;
      const std::string who = (known ? FormatFtnAddress(from) : "\"" + m.Field(kJamOAddress) + "\"") + " (" + sender + ")";
      FixNote note;
      note.base = area.JAMBase.str();
      note.request = m.header_offset;
      note.remove = remove;
      note.flag.file = MsgBaseFlagFile(cfg, "NETMAIL.JAM");
      note.flag.path = area.JAMBase.str();
      NetmailText reply;
      reply.from = m.Field(kJamReceiverName);
      reply.to = sender;
      reply.to_address = m.Field(kJamOAddress);
      reply.reply_to = m.Field(kJamMsgId);
      reply.kill_sent = kill_sent;
      std::string said;
      std::vector<std::string> report;
      // No reply is composed here, but the note is still carried out: the request gets its mark
      // and is not reported again by the next run.
      if (!link || !link->usable) {
        said = "a FileFix request from " + who + ", no link of ours, is not answered";
      } else {
        reply.from_address = FormatFtnAddress(AkaToward(hub, from));
        // fixpw= wins over the TIC password. With neither set the test below refuses the request,
        // even when its subject is empty too.
        const std::string& password = link->fix_password.empty() ? link->password : link->fix_password;
        std::string subject = m.Field(kJamSubject);
        while (!subject.empty() && subject.back() == ' ') subject.pop_back();
        while (!subject.empty() && subject.front() == ' ') subject.erase(0, 1);
        if (password.empty() || !EqualNoCase(subject, password)) {
          said = "a FileFix request from " + who + " has a wrong password: answered as a security violation";
          reply.subject = "Filefix reply: security violation";
          report = {" password error", "", " Nothing was changed."};
        } else {
          const std::vector<std::string> lines = TextLinesOf(m.text);
          const FixOutcome r = RunFileFix(*ini, hub, from, lines, true);
          note.edits = r.edits;
          note.link = from;
          note.resends = r.resends;
          reply.subject = "Filefix reply: node change request";
          report = r.report;
          report.push_back("");
          report.push_back(" Your request:");
          report.push_back(" " + std::string(40, '-'));
          // Control lines, which begin with \x01, are left out of the quoted request; RunFileFix
          // has been given them all the same.
          for (const std::string& l : lines)
            if (l.empty() || l[0] != '\x01') report.push_back(" " + l);
          report.push_back(" " + std::string(40, '-'));
          said = "the FileFix request from " + who + " is answered (" + std::to_string(r.edits.size()) +
                 " line(s) of MOSSFERN.INI changed)";
        }
        // Parts of at most kPartBytes, numbered from the second on.
        std::vector<std::vector<std::string>> parts(1);
        size_t bytes = 0;
        for (const std::string& l : report) {
          // Each line counts its length and one more. With 12,280 bytes in a part, a line of 20
          // characters makes 12,301, over the 12,288, and starts the next part. The test for an
          // empty part lets a single line longer than the limit through whole instead of opening
          // parts without end.
          if (bytes + l.size() + 1 > kPartBytes && !parts.back().empty()) {
            parts.back().push_back(" > message splitted...");
            parts.emplace_back();
            bytes = 0;
          }
          parts.back().push_back(l);
          bytes += l.size() + 1;
        }
        for (size_t i = 0; i < parts.size(); ++i) {
          NetmailText t = reply;
          // With more than one part each subject is numbered, the first included: three parts end
          // in (1), (2) and (3).
          if (parts.size() > 1) t.subject += " (" + std::to_string(i + 1) + ")";
          t.lines = parts[i];
          // The MSGID is fixed here, before the note is written. A dry run takes 0 and so uses up
          // no serial.
          note.replies.push_back(ComposeNetmail(t, dry_run ? 0 : NextMsgIdSerial()));
        }
      }
      if (dry_run) {
        console().Out(Bullet("Would answer: ") + said + ".\n");
        for (const std::string& l : report) console().Out("    " + l + "\n");
        continue;
      }
      if (!Finish(note, &why)) {
        console().Problem(Bullet("Error - ") + why + "; the request from " + who + " is finished next time.\n");
        ++failed;
        continue;
      }
      console().Out(Bullet(said.substr(0, 1) == "a" ? "A" + said.substr(1) : "T" + said.substr(1)) + ".\n");
      ++answered;
      // RunFileFix works out whole new values from the settings it is given; from old ones the
      // next request would undo this one's changes. link is looked up anew for each message, so no
      // pointer from before the reload is used after it.
      ini = LoadIni("MOSSFERN.INI");  // the next request sees the changes
      if (!ini) return 4;
      hub = LoadHub(*ini);
    }
  }
  console().Out(Bullet("FILEFIX: ") + std::to_string(answered) + " request(s) handled" +
                (failed ? ", " + std::to_string(failed) + " not" : std::string()) + ".\n");
  return failed ? 4 : 0;
}

}  // namespace mr
