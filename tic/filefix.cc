/*
 * Carries out the commands by which a link changes which file echoes it is sent, pauses itself or
 * asks for a file again. RunFileFix reads the request line by line against its own copy of the
 * echoes from FileEchoes and writes nothing: it hands back report lines, settings edits and
 * resends in a FixOutcome. The caller acts on these, as FileFixCommand does for the command line:
 * it prints the report, calls ResendFile for each resend, then writes the edits in one go.
 * ResendFile works through the outbound queue and the journal, so a send that was cut short is
 * completed before a new one starts.
 */
#include "tic/filefix.h"

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/error.h"
#include "common/fieldcode.h"
#include "common/gopen.h"
#include "common/ranames.h"
#include "common/record_io.h"
#include "tic/crc32.h"
#include "tic/forward.h"
#include "tic/outbound.h"
#include "tic/settings.h"
#include "tic/ticjournal.h"

namespace mr {

namespace {

// The space depends on the text so far being empty, so empty words at the front add none: an empty
// Links= joined with a new address gives the address alone.
std::string Join(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// "*" any run, "?" one character; ASCII case does not count.
bool Glob(const char* p, const char* s) {
  for (; *p; ++p, ++s) {
    if (*p == '*') {
      // The rest of the pattern is tried at every tail of the name, the empty one included. "A*C"
      // on "ABC" tries "C" against "BC", then against "C", which matches.
      for (const char* t = s;; ++t) {
        if (Glob(p + 1, t)) return true;
        if (!*t) return false;
      }
    }
    if (!*s) return false;
    const char a = static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
    const char b = static_cast<char>(*s >= 'a' && *s <= 'z' ? *s - 32 : *s);
    if (*p != '?' && a != b) return false;
  }
  // The pattern is used up, so the name must be too: "NET" does not match "NETWORK".
  return !*s;
}

// Nothing of a refused tag can reach the settings file.
bool PlainTag(const std::string& tag) {
  // "*" and "?" pass, since masks are checked here as well. The loop takes bytes as unsigned, so
  // those from 0x80 up are not mistaken for control characters.
  if (tag.empty() || tag.size() > 40) return false;
  for (unsigned char c : tag)
    if (c <= 0x20 || c == 0x7F || c == ']' || c == '=' || c == ';' || c == '[') return false;
  return true;
}

bool Listed(const std::string& links, const FtnAddress& link) {
  // Only the part before the first comma is the address; what follows it in the word plays no part
  // in the comparison. Words that are no address are passed over.
  for (const std::string& w : Words(links)) {
    FtnAddress a;
    if (ParseFtnAddress(w.substr(0, w.find(',')), &a) && SameAddress(a, link)) return true;
  }
  return false;
}

// Drops every word that names the link and keeps the others whole, with what follows their comma,
// even those that do not parse as an address.
std::string Without(const std::string& links, const FtnAddress& link) {
  std::vector<std::string> keep;
  for (const std::string& w : Words(links)) {
    FtnAddress a;
    if (!(ParseFtnAddress(w.substr(0, w.find(',')), &a) && SameAddress(a, link))) keep.push_back(w);
  }
  return Join(keep);
}

const char* const kHelp[] = {
    "Send a netmail to FileFix at this system with your password as the subject",
    "and one command a line:",
    "  +TAG or TAG   link the file echo TAG (* and ? match any)",
    "  -TAG          unlink it (-* unlinks every one)",
    "  %LIST         the file echoes you may have (* before the linked ones)",
    "  %QUERY        the ones you have (%LINKED too)",
    "  %UNLINKED     the ones you may have and have not",
    "  %PAUSE        nothing is sent to you until %RESUME",
    "  %RESUME       files are sent to you again",
    "  %RESEND F T   the file F of the echo T sent to you again",
    "  %HELP         this text",
    "  %NOTE         the rest of the message is a comment",
    "  ---           ends the request",
    nullptr};

}  // namespace

// Tag and dots fill 49 columns together, so the statuses line up: a tag of 8 gets 41 dots. From 48
// characters on there is a single dot and the status moves right.
std::string FixStatusLine(const std::string& tag, const std::string& status) {
  return " " + tag + " " + std::string(tag.size() < 48 ? 49 - tag.size() : 1, '.') + " " + status;
}

std::vector<FixEcho> FileEchoes(const IniFile& ini) {
  std::vector<FixEcho> out;
  for (const ConfigGroup& g : ini.groups) {
    if (EqualNoCase(g.name, "Options") || EqualNoCase(g.name, "Default") || EqualNoCase(g.name, "Links") ||
        EqualNoCase(g.name, "ULPErrorlevels") || !PlainTag(g.name))
      continue;
    bool echo = false;
    FixEcho e;
    e.tag = g.name;
    for (const ConfigItem& it : g.items) {
      if (EqualNoCase(it.key, "Links")) e.links = it.value;
      else if (EqualNoCase(it.key, "Group")) e.group = it.value;
      else if (EqualNoCase(it.key, "Description")) e.description = it.value;
      else if (EqualNoCase(it.key, "Mandatory")) e.mandatory = it.value == "1";
      else if (EqualNoCase(it.key, "Manual")) e.manual = it.value == "1";
      // One of these three keys makes a section an echo, even with an empty value; a section with
      // none of them is left out of the result.
      echo = echo || EqualNoCase(it.key, "Links") || EqualNoCase(it.key, "RAArea") || EqualNoCase(it.key, "Passthrough");
    }
    // A section named twice is the first one, as every lookup finds it.
    bool again = false;
    for (const FixEcho& o : out) again = again || EqualNoCase(o.tag, e.tag);
    if (echo && !again) out.push_back(e);
  }
  return out;
}

FixOutcome RunFileFix(const IniFile& ini, const Hub& hub, const FtnAddress& link, const std::vector<std::string>& lines,
                      bool robot) {
  FixOutcome r;
  std::vector<FixEcho> echoes = FileEchoes(ini);
  const LinkInfo* info = FindLink(hub, link);
  // Groups restrict only when both sides name them: a link without groups sees every echo, and an
  // echo without a group is seen by every link.
  auto sees = [&](const FixEcho& e) {
    if (!info || info->groups.empty() || e.group.empty()) return true;
    for (const std::string& g : info->groups)
      if (EqualNoCase(g, e.group)) return true;
    return false;
  };
  bool paused = info && info->paused;
  const bool was_paused = paused;
  std::vector<std::string> changed;  // the tags whose Links= changed
  // The closing total counts all linked echoes the link may see, also those the filter leaves out,
  // so %UNLINKED still ends with the number linked.
  auto list = [&](int which) {  // 0 all it may have, 1 linked, 2 not linked
    int shown = 0, linked = 0;
    for (const FixEcho& e : echoes) {
      if (!sees(e)) continue;
      const bool has = Listed(e.links, link);
      linked += has;
      if ((which == 1 && !has) || (which == 2 && has)) continue;
      r.report.push_back(std::string(has && which == 0 ? "*" : " ") + e.tag +
                         (e.description.empty() ? "" : std::string(e.tag.size() < 24 ? 24 - e.tag.size() : 1, ' ') +
                                                           e.description));
      ++shown;
    }
    if (shown == 0) r.report.push_back(" (none)");
    r.report.push_back(" " + std::to_string(linked) + " area(s) linked");
  };
  for (const std::string& raw : lines) {
    std::string line = raw;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
    size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
    // Tested before the leading blanks go, because the origin line starts with one. Without the
    // stop at "---", a tear line would be taken as a wish to unlink the tag "--".
    if (line.compare(0, 11, " * Origin: ") == 0 || line.compare(0, 3, "---") == 0) break;
    line = line.substr(lead);
    // An empty line must go here, as the next step takes the first word unchecked. Lines starting
    // with byte 1 are FidoNet control lines, not commands.
    if (line.empty() || line[0] == '\x01') continue;
    const std::string word = UpperAscii(Words(line)[0]);
    if (word == "%NOTE") break;
    if (word == "%HELP") {
      for (const char* const* h = kHelp; *h; ++h) r.report.push_back(*h);
      continue;
    }
    if (word == "%LIST") {
      list(0);
      continue;
    }
    if (word == "%QUERY" || word == "%LINKED") {
      list(1);
      continue;
    }
    if (word == "%UNLINKED") {
      list(2);
      continue;
    }
    if (word == "%PAUSE" || word == "%PASSIVE" || word == "%RESUME" || word == "%ACTIVE") {
      // Only the state after the last line counts: %PAUSE followed by %RESUME from a link that was
      // not paused leaves no edit.
      paused = word == "%PAUSE" || word == "%PASSIVE";
      r.report.push_back(paused ? " Nothing is sent to you until %RESUME." : " Files are sent to you again.");
      continue;
    }
    if (word == "%RESEND") {
      const std::vector<std::string> w = Words(line);
      // A file name of one word and no path: nothing else can reach a path.
      const bool plain = w.size() == 3 && PlainTag(w[2]) && PlainTag(w[1]) && w[1].size() <= 12 &&
                         w[1].find_first_of("/\\:*?") == std::string::npos && w[1] != "." && w[1] != "..";
      if (!plain) {
        r.report.push_back(" " + line.substr(0, 60) + " ... refused (%RESEND <file> <tag>)");
        ++r.refused;
        continue;
      }
      const FixEcho* echo = nullptr;
      for (const FixEcho& e : echoes)
        if (EqualNoCase(e.tag, w[2])) echo = &e;
      if (!echo || !sees(*echo)) {
        r.report.push_back(FixStatusLine(w[2], echo ? "no access" : "not found"));
      } else if (!Listed(echo->links, link)) {
        r.report.push_back(FixStatusLine(echo->tag, "not linked (link it first)"));
      } else {
        // Only noted here; the sending is left to the caller.
        r.resends.push_back({echo->tag, UpperAscii(w[1])});
        r.report.push_back(FixStatusLine(echo->tag + " " + UpperAscii(w[1]), "to be sent again"));
      }
      continue;
    }
    // Counted apart from refusals, so a mistyped command does not change the exit code of
    // FileFixCommand.
    if (word[0] == '%') {
      r.report.push_back(" " + line + " ... unknown command");
      ++r.unknown;
      continue;
    }
    const bool add = line[0] != '-';
    // The whole line is the tag, not just its first word, so "TAG more" holds a space and is
    // refused by PlainTag.
    const std::string tag = line[0] == '+' || line[0] == '-' ? line.substr(1) : line;
    if (!PlainTag(tag)) {
      r.report.push_back(FixStatusLine(tag.substr(0, 40), "refused (not a tag)"));
      ++r.refused;
      continue;
    }
    const bool mask = tag.find_first_of("*?") != std::string::npos;
    bool found = false;
    for (FixEcho& e : echoes) {
      if (!Glob(tag.c_str(), e.tag.c_str())) continue;
      // A mask passes silently over echoes the link may not see, so it does not reveal them; if it
      // matches nothing else, the answer is "not found". A tag given in full is told "no access".
      if (!sees(e)) {
        if (!mask) {
          found = true;
          r.report.push_back(FixStatusLine(e.tag, "no access"));
        }
        continue;
      }
      found = true;
      const bool has = Listed(e.links, link);
      if (add && has) {
        // With a mask only the echoes that change are worth a line; "+*" would otherwise list
        // every one already linked.
        if (!mask) r.report.push_back(FixStatusLine(e.tag, "already linked"));
        continue;
      }
      if (!add && !has) {
        if (!mask) r.report.push_back(FixStatusLine(e.tag, "not linked"));
        continue;
      }
      // For a robot request, Manual=1 bars linking and Mandatory=1 bars unlinking, each leaving
      // the other direction open. FileFixCommand passes false and is bound by neither.
      if (robot && (add ? e.manual : e.mandatory)) {
        r.report.push_back(FixStatusLine(e.tag, "no access"));
        continue;
      }
      const std::string now = add ? Join({e.links, FormatFtnAddress(link)}) : Without(e.links, link);
      // Links= is read up to 65,535 characters: a longer one would lose them all.
      if (now.size() > 65535) {
        r.report.push_back(FixStatusLine(e.tag, "not added (its Links= would pass 65,535 characters)"));
        continue;
      }
      // The copy is updated at once, so later lines of the same request see it: "+TAG" twice
      // reports "added", then "already linked".
      e.links = now;
      if (std::find(changed.begin(), changed.end(), e.tag) == changed.end()) changed.push_back(e.tag);
      r.report.push_back(FixStatusLine(e.tag, add ? "added" : "removed"));
    }
    if (!found) r.report.push_back(FixStatusLine(tag, "not found"));
  }
  // Edits are made after the last line, one for each changed tag with its final Links=, however
  // often the request changed it.
  for (const std::string& tag : changed)
    for (const FixEcho& e : echoes)
      if (e.tag == tag) r.edits.push_back({e.tag, "Links", e.links});
  if (info && paused != was_paused) {
    // The link's [Links] line with "paused" put in or taken out.
    for (const ConfigItem& it : IniItems(ini, "Links")) {
      FtnAddress a;
      if (!ParseFtnAddress(it.key, &a) || !SameAddress(a, link)) continue;
      // The other words of the line are kept in their order. Any "paused" is taken out first, so
      // pausing cannot put it there twice.
      std::vector<std::string> w;
      for (const std::string& x : Words(it.value))
        if (!EqualNoCase(x, "paused")) w.push_back(x);
      if (paused) w.push_back("paused");
      r.edits.push_back({"Links", it.key, Join(w)});
      break;
    }
  }
  return r;
}

std::string ResendFile(const IniFile& ini, const Hub& hub, const FtnAddress& link, const FixResend& r,
                       const std::string& key) {
  Queue queue;
  if (!ReadQueue(&queue)) return "not sent: could not read " + std::string(kQueueFile) + " (" + ErrorText(errno) + ")";
  BusyFlags flags;
  // A send a killed run noted is added first, and counts as made.
  TicJournal journal;
  const TicProgress left = journal.Recover(false);
  // Work an interrupted TIC run left is that run's to finish.
  if (left.step != TicStep::kNone && left.key.compare(0, 7, "RESEND ") != 0)
    return "not sent: an interrupted TIC run left work in " + std::string(kFdbJournal) + " (run MOSSRAKE TIC first)";
  if (!left.forwarded.empty()) ResumeForwarding(hub, left, &queue, &flags);
  if (left.step != TicStep::kNone && journal.Clear()) journal.End();
  // Looked up after the interrupted send was resumed, so that a request completed just now is not
  // made a second time.
  if (queue.forwarded.count(key)) return "sent again";
  const HubArea area = LoadHubArea(ini, r.tag);
  if (area.passthrough) return "not sent: a passthrough echo keeps no files";
  DefaultTICSettings TS;
  ResolveTICSettings(ini, r.tag, &TS);
  std::unique_ptr<File> areas = OpenShared(FilesRaPath(), "rb");
  FILESrecord rec;
  if (!areas || TS.RAArea < 1 || !ReadRecordAt(areas.get(), static_cast<uint32_t>(TS.RAArea), &rec) ||
      rec.Name.len == 0 || rec.FilePath.len == 0)
    return "not sent: the echo has no file area";
  const std::string path = rec.FilePath.str() + "\\" + r.file;
  FindEntry fe;
  if (!env().Stat(path, &fe) || !env().IsPlainFile(path)) return "not sent: " + r.file + " is not in the area";
  uint32_t crc = 0;
  if (crc32file(path, &crc) != 0) return "not sent: could not read " + r.file + " (" + ErrorText(errno) + ")";
  const Outgoing o =
      OwnOutgoing(hub, r.tag, r.file, path, fe.size, fe.mtime_ns / 1000000000LL, crc, key, r.file + " (sent again)");
  // The area is copied with this one link, so the others linked to the echo do not get the file
  // again. If the link is not among them the list stays empty, and the count of links below
  // reports it as not sent.
  HubArea only = area;
  only.links.clear();
  for (const AreaLink& l : area.links)
    if (SameAddress(l.address, link)) only.links.push_back(l);
  for (AreaLink& l : only.links) l.receives = true;  // asked for: sent even to a link that only sends
  SpoolNames names;
  const Forwarded f = Forward(hub, only, o, false, &queue, &names, &flags, &journal);
  flags.Release();
  // Returns before the journal is cleared, and without marking the key as sent.
  if (!f.ok || f.links == 0) return "not sent (see the run's lines)";
  // Marked once sent, so a request finished again does not send it twice.
  if (!queue.forwarded.count(key) && !queue.Add({}, key))
    return "sent again (" + std::string(kQueueFile) + " could not keep the mark: " + ErrorText(errno) + ")";
  if (journal.Clear()) journal.End();
  return "sent again";
}

// Returns 0 when done, 4 when the settings cannot be read or written or the link is not in them,
// and 6 for a bad address or a refused command.
int FileFixCommand(const std::string& address, const std::vector<std::string>& words) {
  IniRef ini = LoadIni("MOSSFERN.INI");
  if (!ini) {
    console().Problem(Bullet("Could not access MOSSFERN.INI.\n"));
    return 4;
  }
  const Hub hub = LoadHub(*ini);
  FtnAddress link;
  // An address without a zone takes that of the system's first own address, or 0 when it has none.
  if (!ParseFtnAddress(address, &link, hub.akas.empty() ? 0 : hub.akas[0].zone)) {
    console().End(Bullet("Error - ") + address + " is no FidoNet address; nothing was changed.\n");
    return 6;
  }
  if (!FindLink(hub, link)) {
    console().Problem(Bullet("Error - ") + FormatFtnAddress(link) +
                      " has no line in [Links] of MOSSFERN.INI; nothing was changed.\n");
    return 4;
  }
  std::vector<std::string> lines;
  for (size_t i = 0; i < words.size(); ++i) {
    // Each word is a request line of its own, but %RESEND takes the next two with it. With fewer
    // than two left it stands alone, and RunFileFix refuses it.
    if (EqualNoCase(words[i], "%RESEND") && i + 2 < words.size()) {
      lines.push_back(words[i] + " " + words[i + 1] + " " + words[i + 2]);
      i += 2;
      continue;
    }
    lines.push_back(words[i]);
  }
  FixOutcome r = RunFileFix(*ini, hub, link, lines, false);
  console().Out(Bullet("FileFix for ") + FormatFtnAddress(link) + ":\n");
  for (const std::string& l : r.report) console().Out(l + "\n");
  for (const FixResend& s : r.resends) {
    // The time makes a later request for the same file a new key; without it the mark in the queue
    // would answer "sent again" with nothing sent.
    const std::string key = "RESEND " + EncodeField(FormatFtnAddress(link) + "|" + s.tag + "|" + s.file) + " " +
                            std::to_string(env().Now());
    console().Out(FixStatusLine(s.tag + " " + s.file, ResendFile(*ini, hub, link, s, key)) + "\n");
  }
  if (r.changed()) {
    const int w = SetIniValues(&ini, r.edits);
    if (w != 1) {
      console().Problem(Bullet("Error - could not write MOSSFERN.INI (") + ErrorText(errno) +
                        "); nothing was changed.\n");
      return 4;
    }
    console().Out(Bullet("MOSSFERN.INI written: ") + std::to_string(r.edits.size()) + " line(s) changed.\n");
  }
  // One refused command gives 6 even when the others were carried out and written.
  return r.refused > 0 ? 6 : 0;
}

}  // namespace mr
