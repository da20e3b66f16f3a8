/*
 * Sends one file with its TIC on to the links of an area. Forward picks the links with Recipients,
 * builds the common Seenby list, and for each link writes a TIC by ForwardedTic and a name of the
 * file into a spool directory of its own. The flow entries are then noted in the journal and only
 * after that queued, so ResumeForwarding can add the rest after a break. Until the entries are
 * queued a failure takes the spooled files back. The line helpers at the top read a TIC's keywords
 * and addresses, and OwnOutgoing supplies the same input for a file that starts here.
 */
#include "tic/forward.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/alltrim.h"
#include "common/tempfile.h"
#include "platform/dospath.h"
#include "platform/dostime.h"
#include "platform/console.h"
#include "platform/env.h"
#include "tic/crc32.h"
#include "platform/error.h"
#include "tic/ticfile.h"
#include "tic/ticlog.h"

namespace mr {

Outgoing OwnOutgoing(const Hub& hub, const std::string& area, const std::string& file, const std::string& path,
                     int64_t size, int64_t date, uint32_t crc, const std::string& key, const std::string& desc,
                     const std::vector<std::string>& ldesc, const std::string& replaces) {
  Outgoing o;
  o.area = area;
  o.file_name = file;
  o.send_name = file;
  o.send_path = path;
  o.size = size;
  o.crc = crc;
  // Makes Forward put the AKA each link knows us by into Path, and ForwardedTic into Origin.
  o.hatched = true;
  o.key = key;
  o.lines = OwnTicLines(hub, area, file, desc, ldesc, replaces, size, date, crc);
  return o;
}

// hub.akas must hold at least one address. Path, Seenby and Pw are missing here because
// ForwardedTic adds them for each link.
std::vector<std::string> OwnTicLines(const Hub& hub, const std::string& area, const std::string& file,
                                     const std::string& desc, const std::vector<std::string>& ldesc,
                                     const std::string& replaces, int64_t size, int64_t date, uint32_t crc) {
  std::vector<std::string> l = {"Area " + area, "File " + file, "Desc " + desc};
  for (const std::string& d : ldesc) l.push_back("Ldesc " + d);
  if (!replaces.empty()) l.push_back("Replaces " + replaces);
  // Our main address stands in for now: ForwardedTic replaces both lines with the AKA used toward
  // the link.
  for (const char* k : {"Origin ", "From "}) l.push_back(k + FormatFtnAddress(hub.akas[0]));
  l.push_back("Size " + std::to_string(size));
  l.push_back("Date " + std::to_string(date));
  l.push_back("Crc " + CrcHex(crc));
  return l;
}

std::vector<std::string> RawTicLines(const std::string& bytes) { return TicTextLines(bytes, false, true); }

// "file   A.ZIP" gives FILE and the value A.ZIP; a keyword standing alone gives an empty value.
// value may be null when the keyword is all that is wanted.
std::string LineKeyword(const std::string& line, std::string* value) {
  std::string t = alltrim(line);
  const size_t sp = t.find_first_of(" \t");
  if (value) {  // the rest, trimmed (its end is already)
    const size_t v = sp == std::string::npos ? std::string::npos : t.find_first_not_of(" \t", sp);
    if (v == std::string::npos) value->clear();
    else value->assign(t, v, std::string::npos);
  }
  if (sp != std::string::npos) t.resize(sp);
  return UpperAscii(std::move(t));
}

// The line's letters are raised to upper case, the keyword's are not, so keyword must be given in
// capitals. value is set only on a match.
bool KeywordIs(const std::string& line, const char* keyword, std::string* value) {
  const size_t end = std::min(line.size(), strlen(line.c_str()));  // a NUL ends the text
  size_t i = 0;
  while (i < end && (line[i] == ' ' || line[i] == '\t')) ++i;
  for (const char* k = keyword; *k; ++k, ++i) {
    if (i >= end) return false;
    char c = line[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != *k) return false;
  }
  // The keyword must end here: FROMX is not FROM.
  if (i < end && line[i] != ' ' && line[i] != '\t') return false;
  *value = alltrim(line.substr(i, end - i));
  return true;
}

// Collects from all lines with the keyword, in their order. For "Seenby 2:5020/1 2:5020/3"
// every_word gives both addresses, without it the first. Words that are no address are passed
// over.
std::vector<FtnAddress> LineAddresses(const std::vector<std::string>& lines, const char* keyword,
                                      bool every_word) {
  std::vector<FtnAddress> out;
  for (const std::string& l : lines) {
    std::string value;
    if (!KeywordIs(l, keyword, &value)) continue;
    size_t i = 0;
    while (i < value.size()) {
      size_t j = value.find_first_of(" \t", i);
      if (j == std::string::npos) j = value.size();
      FtnAddress a;
      if (j > i && ParseFtnAddress(value.substr(i, j - i), &a)) out.push_back(a);
      if (!every_word) break;
      i = value.find_first_not_of(" \t", j);
      if (i == std::string::npos) break;
    }
  }
  return out;
}

namespace {

bool Among(const std::vector<FtnAddress>& set, const FtnAddress& a) {
  for (const FtnAddress& s : set)
    if (SameAddress(s, a)) return true;
  return false;
}

void AddOnce(std::vector<FtnAddress>* set, const FtnAddress& a) {
  if (!Among(*set, a)) set->push_back(a);
}

const char kDigits36[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Padded with zeros on the left: 37 at width 6 is "000011". Digits beyond the width are lost, so
// the caller keeps v in range.
std::string Base36(uint64_t v, int width) {
  std::string s(static_cast<size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i) {
    s[static_cast<size_t>(i)] = kDigits36[v % 36];
    v /= 36;
  }
  return s;
}

// Capitals are refused. An empty text passes; both callers test the length first.
bool Base36Text(const std::string& s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

}  // namespace

// Twelve characters: a stem of eight and ".tic", as Next and WriteSpool form them.
bool IsSpoolName(const std::string& name) {
  return name.size() == 12 && name.compare(8, 4, ".tic") == 0 && Base36Text(name.substr(0, 8));
}

bool IsSpoolStem(const std::string& name) { return name.size() == 8 && Base36Text(name); }

std::string SpoolNames::Next(const Hub& hub) {
  constexpr int64_t kBlock = 1000;
  // Below zero means that no name has been given out yet; the counter file is read just this once.
  if (next_ < 0) {
    std::string text;
    const int64_t stored = ReadWhole(kSpoolSeqFile, &text, true) ? static_cast<int64_t>(strtoll(text.c_str(), nullptr, 10)) : 0;
    // A tenth of a second a name from the clock: a lost counter file
    // still starts past every name used since.
    next_ = std::max(stored, env().Now() * 10);
  }
  // The file is written once for a block of 1000. Starting at 5000 it gets 6000, and the names up
  // to 5999 need no further write; a run killed in between wastes the rest of the block but
  // repeats none of it.
  if (next_ >= reserved_) {
    // The block is claimed before its first name is used. A counter that
    // cannot be kept still names (the clock's start holds across runs
    // that go slower than ten names a second).
    if (WriteWhole(kSpoolSeqFile, std::to_string(next_ + kBlock) + "\n")) reserved_ = next_ + kBlock;
    else reserved_ = next_ + 1;
  }
  uint32_t h = 2166136261u;  // FNV-1a of our main address
  for (char c : hub.akas.empty() ? std::string() : FormatFtnAddress(hub.akas[0])) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  // Six digits hold 36^6 = 2,176,782,336 values. At ten a second the clock goes round them in
  // nearly seven years, after which a number can come back; WriteSpool takes the next name when
  // one is still there.
  const uint64_t v = static_cast<uint64_t>(next_++) % (36ull * 36 * 36 * 36 * 36 * 36);
  // Two digits from the address and six from the counter. The prefix has 1,296 values, so it makes
  // a clash between two systems rare, not impossible.
  return Base36(h % (36 * 36), 2) + Base36(v, 6);
}

namespace {

// The file under a name of this link's own: a hard link (a copy where the
// file system makes none, from the first such copy when there is one).
int LinkForLink(const std::string& source, const std::string& first_copy, const std::string& target) {
  // Once one copy has been made, the others are linked to it, so many links cost one copy where
  // the spool's file system can link.
  const std::string from = first_copy.empty() ? source : first_copy;
  int e = env().Link(from, target);
  // These errors mean that no hard link can be made here, and a copy is tried. Success and other
  // errors go back as they are.
  if (e != EXDEV && e != EPERM && e != EMLINK && e != EOPNOTSUPP && e != ENOSYS) return e;
  std::unique_ptr<File> in = env().Open(from, "rbn");
  if (!in) return errno ? errno : EIO;
  std::string temp;
  // Copied under a temporary name and renamed when whole, so target does not appear half written.
  std::unique_ptr<File> out = CreateTempBeside(target, &temp);
  if (!out) return errno ? errno : EIO;
  bool ok = out->CopyFrom(in.get());
  e = ok ? 0 : errno;
  // Closing can bring up a write error that the copying did not show. An earlier error is kept, as
  // it is the cause.
  if (!out->Close() && ok) {
    ok = false;
    e = errno;
  }
  if (ok && (e = env().Rename(temp, target)) != 0) ok = false;
  if (!ok) RemoveAfterFailure(temp);
  return ok ? 0 : (e ? e : EIO);
}

// What one link's spool holds: its directory, the file in it, its TIC.
struct Spooled {
  // An empty string means not made by us; TakeBack removes just what is named here.
  std::string dir, file, tic;
};

void TakeBack(const Spooled& s) {
  // The file goes before its directory, which cannot be removed while something is in it.
  if (!s.file.empty()) env().Remove(s.file);
  if (!s.tic.empty()) env().Remove(s.tic);
  if (!s.dir.empty()) env().RemoveDir(s.dir);
}

// Writes one link's TIC and file into the spool under a new stem; false
// (*err set, nothing left) on a failure.
bool WriteSpool(const Hub& hub, SpoolNames* names, const Outgoing& o, const std::vector<std::string>& lines,
                const std::string& first_copy, Spooled* out, int* err) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  ExactNames exact;
  for (int tries = 0; tries < 1000; ++tries) {
    Spooled s;
    const std::string stem = names->Next(hub);
    s.dir = hub.tic_out + "\\" + stem;
    *err = env().MakeDir(s.dir);
    // Making the directory claims the stem. A taken one costs a try, and after 1000 the caller
    // gets EEXIST.
    if (*err == EEXIST) continue;
    if (*err != 0) return false;
    s.tic = s.dir + ".tic";
    std::unique_ptr<File> f = env().CreateNew(s.tic, false, err);
    if (!f) {
      // Cleared before TakeBack: a TIC that exists already belongs to someone else and must stay.
      // The new directory is removed.
      s.tic.clear();
      const int e = *err;
      TakeBack(s);
      *err = e;
      if (e == EEXIST) continue;
      return false;
    }
    // Written through, not synced (the flow files are, when the flags go):
    // an fsync for each link's TIC cost more than the rest of the link.
    bool ok = f->Write(text) == text.size() && f->Flush();
    *err = errno;
    if (!f->Close() && ok) {
      ok = false;
      *err = errno;
    }
    if (!ok) {
      const int e = *err;
      TakeBack(s);
      *err = e;
      return false;
    }
    s.file = s.dir + "\\" + (o.send_name.empty() ? o.file_name : o.send_name);
    if ((*err = LinkForLink(o.send_path, first_copy, s.file)) != 0) {
      const int e = *err;
      // No file was made under this name, so TakeBack gets the TIC and the directory alone.
      s.file.clear();
      TakeBack(s);
      *err = e;
      return false;
    }
    *out = s;
    return true;
  }
  *err = EEXIST;
  return false;
}

}  // namespace

// A link must receive, be neither paused nor unusable, and not have the file yet: the sender, the
// origin, our own AKAs and the addresses in Seenby drop out.
std::vector<FtnAddress> Recipients(const Hub& hub, const HubArea& area, const Outgoing& o) {
  const std::vector<FtnAddress> seen = LineAddresses(o.lines, "SEENBY", true);
  const std::vector<FtnAddress> origin = LineAddresses(o.lines, "ORIGIN", false);
  std::vector<FtnAddress> out;
  for (const AreaLink& l : area.links) {
    if (!l.receives) continue;
    // A link of the area without a [Links] entry gives null and still gets the file.
    const LinkInfo* info = FindLink(hub, l.address);
    if (info && (info->paused || !info->usable)) continue;
    if (o.has_sender && SameAddress(o.sender, l.address)) continue;
    if (Among(origin, l.address) || IsOurs(hub, l.address) || Among(seen, l.address)) continue;
    AddOnce(&out, l.address);
  }
  return out;
}

// What came in, our AKAs, then the recipients, each address once. With the recipients in it, each
// of them can see who else is served and need not send the file there again.
std::vector<FtnAddress> SeenbySet(const Hub& hub, const Outgoing& o, const std::vector<FtnAddress>& recipients) {
  std::vector<FtnAddress> s;
  for (const FtnAddress& a : LineAddresses(o.lines, "SEENBY", true)) AddOnce(&s, a);
  for (const FtnAddress& a : hub.akas) AddOnce(&s, a);
  for (const FtnAddress& a : recipients) AddOnce(&s, a);
  return s;
}

std::string PathLine(const FtnAddress& us, int64_t now) {
  return "Path " + FormatFtnAddress(us) + " " + std::to_string(now) + " " + UtcAscTime(now) +
         " UTC MOSSRAKE/" MOSSRAKE_VERSION;
}

std::vector<std::string> ForwardedTic(const Outgoing& o, const FtnAddress& from, const FtnAddress& to,
                                      const std::string& path_line, const std::vector<FtnAddress>& seenby,
                                      const std::string& password, const std::string& areadesc) {
  std::vector<std::string> out = {"Created by MOSSRAKE " MOSSRAKE_VERSION};
  bool has_to = false, has_areadesc = false, has_lfile = false;
  // Stays npos when no Path came in; otherwise our own Path line goes behind the last one, to keep
  // the order of the journey.
  size_t last_path = std::string::npos;
  for (size_t i = 0; i < o.lines.size(); ++i) {
    const std::string k = LineKeyword(o.lines[i], nullptr);
    if (k == "TO") has_to = true;
    if (k == "AREADESC") has_areadesc = true;
    if (k == "LFILE" || k == "FULLNAME") has_lfile = true;
    if (k == "PATH") last_path = i;
  }
  bool from_done = false, to_done = false, size_done = false, crc_done = false, path_done = false,
       seen_done = false;
  auto seen_lines = [&]() {
    for (const FtnAddress& a : seenby) out.push_back("Seenby " + FormatFtnAddress(a));
    seen_done = true;
  };
  const std::string to_line = "To " + FormatFtnAddress(to);
  for (size_t i = 0; i < o.lines.size(); ++i) {
    std::string value;
    const std::string k = LineKeyword(o.lines[i], &value);
    // The Pw that came in belongs to the link it came from and must not travel on; this link's own
    // is added at the end.
    if (k.empty() || k == "CREATED" || k == "PW") continue;
    if (k == "SEENBY") {
      // The whole new set takes the place of the first Seenby line, and the later ones are
      // dropped.
      if (!seen_done) seen_lines();
      continue;
    }
    if (k == "FROM") {
      out.push_back("From " + FormatFtnAddress(from));
      from_done = true;
      // With no To line coming in, ours follows From. Otherwise it takes the place of the first
      // To.
      if (!has_to) {
        out.push_back(to_line);
        to_done = true;
      }
    } else if (k == "TO") {
      if (!to_done) out.push_back(to_line);
      to_done = true;
    } else if (k == "SIZE") {
      // Size, and Crc below, are written from the Outgoing, whatever the line that came in said.
      out.push_back("Size " + std::to_string(o.size));
      size_done = true;
    } else if (k == "CRC") {
      out.push_back("Crc " + CrcHex(o.crc));
      crc_done = true;
    } else if (k == "FILE") {
      // The name the file goes out under, exactly; a long name beside it.
      out.push_back("File " + o.file_name);
      if (!o.long_name.empty() && !has_lfile) out.push_back("Lfile " + o.long_name);
    } else if (k == "ORIGIN" && o.hatched) {
      out.push_back("Origin " + FormatFtnAddress(from));
    } else if (k == "AREADESC" && !areadesc.empty()) {
      out.push_back("Areadesc " + areadesc);
    } else if (value.empty()) {
      continue;  // a known keyword without a value is not passed on
    } else {
      out.push_back(o.lines[i]);
      // A TIC without an Areadesc gets the area's description right after Area; one that has it
      // gets it replaced above.
      if (k == "AREA" && !has_areadesc && !areadesc.empty()) out.push_back("Areadesc " + areadesc);
      // Not reached when the last Path line has no value, as that line is dropped; path_done then
      // stays false and our Path is added after the loop.
      if (i == last_path) {
        out.push_back(path_line);
        path_done = true;
      }
    }
  }
  // Lines that had no place in the incoming TIC are added here, so each of these keywords is
  // present in the result.
  if (!from_done) out.push_back("From " + FormatFtnAddress(from));
  if (!to_done) out.push_back(to_line);
  if (!size_done) out.push_back("Size " + std::to_string(o.size));
  if (!crc_done) out.push_back("Crc " + CrcHex(o.crc));
  if (!path_done) out.push_back(path_line);
  if (!seen_done) seen_lines();
  if (!password.empty()) out.push_back("Pw " + password);
  return out;
}

Forwarded Forward(const Hub& hub, const HubArea& area, const Outgoing& o, bool dry_run, Queue* q,
                  SpoolNames* names, BusyFlags* flags, TicJournal* journal) {
  Forwarded r;
  const std::vector<FtnAddress> to = Recipients(hub, area, o);
  // Having nobody to send to is no failure: r.ok is left alone.
  if (to.empty()) {
    Report("  No link of " + o.area + " is to get " + o.file_name + ".\n");
    return r;
  }
  if (!hub.on() || !IsDirectory(hub.outbound) || !IsDirectory(hub.tic_out)) {
    ReportProblem("  Error - " + o.file_name + " cannot be forwarded: " +
           (!hub.on() ? std::string("[Options] has no Address=")
                      : !IsDirectory(hub.outbound) ? "the outbound " + hub.outbound + " is no directory"
                                             : "TicOutDirectory " + hub.tic_out + " is no directory") +
           "; the TIC is kept.\n");
    r.ok = false;
    return r;
  }
  const std::vector<FtnAddress> seenby = SeenbySet(hub, o, to);
  const int64_t now = env().Now();
  std::vector<FlowEntry> made;
  std::vector<Spooled> spooled;
  std::string first_copy;
  // A step that cannot be done takes back what was spooled so far: nothing
  // is forwarded, and the TIC waits.
  auto give_up = [&](const std::string& what, int err) {
    // Also takes back the links that went well: either all of them are queued or none, or a second
    // try would send the file to some twice.
    for (const Spooled& s : spooled) TakeBack(s);
    ReportProblem("  Could not write " + what + " (" + ErrorText(err) + "); " + o.file_name +
           " is not forwarded and the TIC is kept.\n");
    r.ok = false;
    r.links = 0;
    return r;
  };
  for (const FtnAddress& link : to) {
    // Null for a link without a [Links] entry: it is sent with normal flavour and its TIC has no
    // Pw line.
    const LinkInfo* info = FindLink(hub, link);
    const Flavour flavour = info ? info->flavour : Flavour::kNormal;
    const FtnAddress aka = AkaToward(hub, link);
    // A hatched file starts here: toward each link with the AKA it knows us by.
    const FtnAddress path_aka = o.hatched || !o.has_sender ? aka : AkaToward(hub, o.sender);
    const std::vector<std::string> tic = ForwardedTic(o, aka, link, PathLine(path_aka, now), seenby,
                                                      info ? info->password : "", area.description);
    const FlowName name = FlowFor(hub, link, flavour);
    FlowEntry e;
    e.link = FormatFtnAddress(link);
    e.flow = name.flow;
    e.busy = name.busy;
    // Leaves before WriteSpool, so a dry run takes no spool name and writes nothing.
    if (dry_run) {
      Report("  Would send " + o.file_name + " to " + e.link + " with this TIC:\n");
      for (const std::string& l : tic) {
        // The password stays out of the screen and the log.
        Report("    " + (LineKeyword(l, nullptr) == "PW" ? std::string("Pw (the link's password)") : l) + "\n");
      }
      Report("    and these lines in " + e.flow + ":\n    ^" + hub.tic_out + "\\(a new name)\\" + o.file_name +
             " (a link of " + o.send_path + ")\n    ^" + hub.tic_out + "\\(the same name).tic\n");
      ++r.links;
      continue;
    }
    int err = 0;
    Spooled s;
    if (!WriteSpool(hub, names, o, tic, first_copy, &s, &err)) return give_up("a TIC into " + hub.tic_out, err);
    // WriteSpool cleans up after its own failure; from here on the files are give_up's to remove.
    spooled.push_back(s);
    const std::string file_form = FlowForm(hub, s.file), tic_form = FlowForm(hub, s.tic);
    if (file_form.empty() || tic_form.empty()) return give_up("a flow line for " + s.tic, ENOENT);
    FindEntry fe;
    // When the spooled file is not the same file as the source, no hard link could be made and it
    // is a copy. The links after it are then linked to this copy.
    if (first_copy.empty() && !env().SameFile(s.file, o.send_path) && env().Stat(s.file, &fe)) first_copy = s.file;
    // The ^ has the mailer delete each file once it is sent. That removes this link's own name and
    // leaves the source and the other links' names in place.
    e.lines = {"^" + file_form, "^" + tic_form};
    made.push_back(e);
    ++r.links;
  }
  if (dry_run) return r;
  // Noted before the first line is added: a run killed while adding them
  // leaves the next run the rest to add, and the TIC forwarded.
  std::vector<std::string> noted;
  for (const FlowEntry& e : made) noted.push_back(FlowEntryLine(e));
  if (!journal->Forwarding(o.key, noted)) {
    const int err = errno;
    return give_up(kFdbJournal, err);
  }
  if (!SendEntries(hub, made, o.key, q, flags)) {
    // Saved first, since Unforward may change errno. The note is withdrawn before give_up removes
    // the files; otherwise a later run would queue flow lines for files that are gone.
    const int err = errno;
    if (!journal->Unforward())
      ReportProblem("  Could not write " + std::string(kFdbJournal) + " (" + ErrorText(errno) + ").\n");
    return give_up(kQueueFile, err);
  }
  r.noted = true;
  return r;
}

void ResumeForwarding(const Hub& hub, const TicProgress& left, Queue* q, BusyFlags* flags) {
  if (left.forwarded.empty()) return;
  std::vector<FlowEntry> noted;
  for (const std::string& l : left.forwarded) {
    FlowEntry e;
    // A noted line that does not parse is dropped, and the others are still added.
    if (ParseFlowEntryLine(l, true, &e)) noted.push_back(e);
  }
  console().Out(Bullet("Adding the flow entries an interrupted run noted in ") + std::string(kFdbJournal) + "...\n");
  // The key is the one Forward queued under, so the queue can match these entries with those added
  // before the break.
  if (!q->Resume(hub, noted, left.key, flags))
    console().Problem(Bullet("Could not write ") + std::string(kQueueFile) + " (" + ErrorText(errno) + ").\n");
}

}  // namespace mr
