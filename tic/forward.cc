#include "tic/forward.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/alltrim.h"
#include "platform/dospath.h"
#include "platform/dostime.h"
#include "platform/env.h"
#include "tic/crc32.h"
#include "platform/error.h"
#include "tic/process.h"
#include "tic/ticlog.h"

namespace mr {

std::vector<std::string> RawTicLines(const std::string& bytes) { return TicTextLines(bytes, false, true); }

std::string LineKeyword(const std::string& line, std::string* value) {
  const std::string t = alltrim(line);
  const size_t sp = t.find_first_of(" \t");
  if (value) *value = sp == std::string::npos ? "" : alltrim(t.substr(sp + 1));
  return UpperAscii(t.substr(0, sp));
}

std::vector<FtnAddress> LineAddresses(const std::vector<std::string>& lines, const char* keyword,
                                      bool every_word) {
  std::vector<FtnAddress> out;
  for (const std::string& l : lines) {
    std::string value;
    if (LineKeyword(l, &value) != keyword) continue;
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

// Spool names: eight base-36 digits of a number that only grows within a
// run and starts from the clock, lower case; a name that is there is passed.
std::string SpoolName(int64_t n) {
  static const char d[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s(8, '0');
  uint64_t v = static_cast<uint64_t>(n);
  for (int i = 7; i >= 0; --i) {
    s[static_cast<size_t>(i)] = d[v % 36];
    v /= 36;
  }
  return s + ".tic";
}

int64_t g_next_spool = 0;

}  // namespace

bool IsSpoolName(const std::string& name) {
  if (name.size() != 12 || name.compare(8, 4, ".tic") != 0) return false;
  for (size_t i = 0; i < 8; ++i)
    if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'z'))) return false;
  return true;
}

namespace {

// Writes one TIC into the spool under a new name; its DOS path, or empty.
std::string WriteSpoolTic(const std::string& dir, const std::vector<std::string>& lines, int* err) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  ExactNames exact;
  if (g_next_spool < env().Now() * 100) g_next_spool = env().Now() * 100;
  for (int tries = 0; tries < 1000; ++tries) {
    const std::string path = dir + "\\" + SpoolName(g_next_spool++);
    std::unique_ptr<File> f = env().CreateNew(path, false, err);
    if (!f) {
      if (*err == EEXIST) continue;
      return "";
    }
    bool ok = f->Write(text) == text.size() && f->Sync();
    *err = errno;
    if (!f->Close() || !ok) {
      env().Remove(path);
      return "";
    }
    return path;
  }
  *err = EEXIST;
  return "";
}

}  // namespace

std::vector<FtnAddress> Recipients(const Hub& hub, const HubArea& area, const Outgoing& o) {
  const std::vector<FtnAddress> seen = LineAddresses(o.lines, "SEENBY", true);
  const std::vector<FtnAddress> origin = LineAddresses(o.lines, "ORIGIN", false);
  std::vector<FtnAddress> out;
  for (const AreaLink& l : area.links) {
    if (!l.receives) continue;
    const LinkInfo* info = FindLink(hub, l.address);
    if (info && info->paused) continue;
    if (o.has_sender && SameAddress(o.sender, l.address)) continue;
    if (Among(origin, l.address) || IsOurs(hub, l.address) || Among(seen, l.address)) continue;
    AddOnce(&out, l.address);
  }
  return out;
}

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
                                      const std::string& password) {
  std::vector<std::string> out = {"Created by MOSSRAKE " MOSSRAKE_VERSION};
  bool has_to = false;
  size_t last_path = std::string::npos;
  for (size_t i = 0; i < o.lines.size(); ++i) {
    const std::string k = LineKeyword(o.lines[i], nullptr);
    if (k == "TO") has_to = true;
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
    if (k.empty() || k == "CREATED" || k == "PW") continue;
    if (k == "SEENBY") {
      if (!seen_done) seen_lines();
      continue;
    }
    if (k == "FROM") {
      out.push_back("From " + FormatFtnAddress(from));
      from_done = true;
      if (!has_to) {
        out.push_back(to_line);
        to_done = true;
      }
    } else if (k == "TO") {
      if (!to_done) out.push_back(to_line);
      to_done = true;
    } else if (k == "SIZE") {
      out.push_back("Size " + std::to_string(o.size));
      size_done = true;
    } else if (k == "CRC") {
      out.push_back("Crc " + CrcHex(o.crc));
      crc_done = true;
    } else if (value.empty()) {
      continue;  // a known keyword without a value is not passed on
    } else {
      out.push_back(o.lines[i]);
      if (i == last_path) {
        out.push_back(path_line);
        path_done = true;
      }
    }
  }
  if (!from_done) out.push_back("From " + FormatFtnAddress(from));
  if (!to_done) out.push_back(to_line);
  if (!size_done) out.push_back("Size " + std::to_string(o.size));
  if (!crc_done) out.push_back("Crc " + CrcHex(o.crc));
  if (!path_done) out.push_back(path_line);
  if (!seen_done) seen_lines();
  if (!password.empty()) out.push_back("Pw " + password);
  return out;
}

Forwarded Forward(const Hub& hub, const HubArea& area, const Outgoing& o, bool dry_run, Queue* q) {
  Forwarded r;
  const std::vector<FtnAddress> to = Recipients(hub, area, o);
  if (to.empty()) {
    Report("  No link of " + o.area + " is to get " + o.file_name + ".\n");
    return r;
  }
  if (!hub.on() || !IsDirectory(hub.outbound) || !IsDirectory(hub.tic_out)) {
    Report("  Error - " + o.file_name + " cannot be forwarded: " +
           (!hub.on() ? std::string("[Options] has no Address=")
                      : !IsDirectory(hub.outbound) ? "the outbound " + hub.outbound + " is no directory"
                                             : "TicOutDirectory " + hub.tic_out + " is no directory") +
           "; the TIC is kept.\n");
    r.ok = false;
    return r;
  }
  const std::vector<FtnAddress> seenby = SeenbySet(hub, o, to);
  const FtnAddress path_aka = o.has_sender ? AkaToward(hub, o.sender) : hub.akas[0];
  const std::string path_line = PathLine(path_aka, env().Now());
  const std::string send = FlowForm(hub, o.send_path);
  if (send.empty()) {
    Report("  Error - " + o.send_path + " cannot be named in a flow file; the TIC is kept.\n");
    r.ok = false;
    return r;
  }
  std::vector<FlowEntry> made;
  std::vector<std::string> spooled;
  // A step that cannot be done takes back the TICs spooled so far: nothing
  // is forwarded, and the TIC waits.
  auto give_up = [&](const std::string& what, int err) {
    for (const std::string& s : spooled) env().Remove(s);
    Report("  Could not write " + what + " (" + ErrorText(err) + "); " + o.file_name +
           " is not forwarded and the TIC is kept.\n");
    r.ok = false;
    r.links = 0;
    return r;
  };
  for (const FtnAddress& link : to) {
    const LinkInfo* info = FindLink(hub, link);
    const Flavour flavour = info ? info->flavour : Flavour::kNormal;
    const std::vector<std::string> tic =
        ForwardedTic(o, AkaToward(hub, link), link, path_line, seenby, info ? info->password : "");
    const FlowName name = FlowFor(hub, link, flavour);
    FlowEntry e;
    e.link = FormatFtnAddress(link);
    e.flow = name.flow;
    e.busy = name.busy;
    if (dry_run) {
      Report("  Would send " + o.file_name + " to " + e.link + " with this TIC:\n");
      for (const std::string& l : tic) {
        // The password stays out of the screen and the log.
        Report("    " + (LineKeyword(l, nullptr) == "PW" ? std::string("Pw (the link's password)") : l) + "\n");
      }
      Report("    and these lines in " + e.flow + ":\n    " + send + "\n    ^" + hub.tic_out + "\\(a new name)\n");
      ++r.links;
      continue;
    }
    int err = 0;
    const std::string path = WriteSpoolTic(hub.tic_out, tic, &err);
    const std::string tic_form = path.empty() ? "" : FlowForm(hub, path);
    if (tic_form.empty()) {
      if (!path.empty()) spooled.push_back(path);
      return give_up("a TIC into " + hub.tic_out, err);
    }
    spooled.push_back(path);
    e.lines = {send, "^" + tic_form};
    made.push_back(e);
    ++r.links;
  }
  if (dry_run) return r;
  Queue next = *q;
  next.entries.insert(next.entries.end(), made.begin(), made.end());
  if (!o.key.empty()) next.forwarded.insert(o.key);
  if (!WriteQueue(next)) {
    const int err = errno;
    return give_up(kQueueFile, err);
  }
  *q = next;
  DrainQueue(hub, q);
  if (!WriteQueue(*q))
    Report("  Could not write " + std::string(kQueueFile) + " (" + ErrorText(errno) + ").\n");
  return r;
}

}  // namespace mr
