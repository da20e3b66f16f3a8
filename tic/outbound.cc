#include "tic/outbound.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/fieldcode.h"
#include "common/numbers.h"
#include "common/tempfile.h"
#include "platform/dospath.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/wildcard.h"
#include "tic/ticlog.h"

namespace mr {

namespace {

const char* Extension(Flavour f) {
  switch (f) {
    case Flavour::kHold: return "hlo";
    case Flavour::kCrash: return "clo";
    case Flavour::kDirect: return "dlo";
    case Flavour::kImmediate: return "ilo";
    case Flavour::kNormal: break;
  }
  return "flo";
}

std::string ReadAll(const std::string& path, bool* ok) {
  std::string bytes;
  *ok = ReadWhole(path, &bytes, true);
  return bytes;
}

// The directory and the ones above it up to the outbound's parent.
bool MakeDirs(const std::string& dir) {
  if (dir.empty() || IsDirectory(dir)) return true;
  const size_t cut = dir.find_last_of('/');
  if (cut != std::string::npos && cut > 0 && !MakeDirs(dir.substr(0, cut))) return false;
  const int e = env().MakeDir(dir);
  return e == 0 || e == EEXIST;
}

// The lines of the entry as the queue holds them: tab-separated fields,
// each coded so that no name's byte can end it (common/fieldcode.h).
std::string EntryLine(const FlowEntry& e) {
  std::string s = "flow\t" + EncodeField(e.link) + "\t" + EncodeField(e.flow) + "\t" + EncodeField(e.busy);
  for (const std::string& l : e.lines) s += "\t" + EncodeField(l);
  return s;
}

// Version 2 codes its fields; version 1 wrote them as they stood.
constexpr char kQueueHead[] = "MOSSRAKE queue 2";

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t i = 0;
  for (;;) {
    size_t j = s.find(sep, i);
    out.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return out;
}

// What the last line (the TIC, after its "^") names.
std::string TicOf(const FlowEntry& e) {
  if (e.lines.empty()) return "";
  const std::string& l = e.lines.back();
  return !l.empty() && l[0] == '^' ? l.substr(1) : "";
}

void AddFlowLines(const std::string& bytes, std::set<std::string>* refs) {
  for (const std::string& raw : TextLines(bytes)) {
    if (raw.empty()) continue;
    // "~" and "!" lines were sent already; the others are still to go.
    if (raw[0] == '~' || raw[0] == '!') continue;
    const std::string path = strchr("#^-@", raw[0]) ? raw.substr(1) : raw;
    refs->insert(UpperAscii(path));
  }
}

// Every flow file of a zone directory and its point directories. False
// (*why set) when a directory could not be listed or a flow file read:
// then what the references leave out is unknown.
bool ScanFlowDir(const std::string& dir, std::set<std::string>* refs, std::string* why) {
  int err = 0;
  const std::vector<FindEntry> entries = env().Find(dir + "/*.*", kAttrDirectory, &err);
  if (err != 0) {
    *why = dir + " could not be listed (" + ErrorText(err) + ")";
    return false;
  }
  for (const FindEntry& e : entries) {
    const std::string path = dir + "/" + e.name;
    if (e.attrib & kAttrDirectory) {
      if (DosMatch("*.PNT", e.name) && !e.link && !ScanFlowDir(path, refs, why)) return false;
      continue;
    }
    if (!DosMatch("*.?LO", e.name)) continue;
    bool ok = false;
    const std::string bytes = ReadAll(path, &ok);
    if (!ok) {
      *why = path + " could not be read (" + ErrorText(errno) + ")";
      return false;
    }
    AddFlowLines(bytes, refs);
  }
  return true;
}

// A zone directory's name: the base, or a name of the outbound's parent
// ending in "." and three or four hexadecimal digits (other zones and
// domains).
bool ZoneDirName(const std::string& name, const std::string& base) {
  if (EqualNoCase(name, base)) return true;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string hex = name.substr(dot + 1);
  if (hex.size() < 3 || hex.size() > 4) return false;
  for (char c : hex)
    if (!isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The flag text: the pid (what mailers read) and whose it is, so a flag
// this program left on this machine is known for its own.
std::string BusyText() {
  return std::to_string(env().Pid()) + " MOSSRAKE " + env().HostName() + "\n";
}

bool OwnBusyText(const std::string& text) {
  const std::string want = " MOSSRAKE " + env().HostName() + "\n";
  const size_t at = text.find(' ');
  return at != std::string::npos && text.compare(at, std::string::npos, want) == 0;
}

}  // namespace

FlowName FlowFor(const Hub& hub, const FtnAddress& to, Flavour flavour) {
  FlowName n;
  n.dir = hub.outbound;
  const uint16_t main_zone = hub.akas.empty() ? 0 : hub.akas[0].zone;
  const std::string domain = DomainOf(hub, to);
  char z[8];
  snprintf(z, sizeof z, to.zone > 0xFFF ? ".%04x" : ".%03x", to.zone);
  if (domain != MainDomain(hub)) {
    // Another domain: a sibling of the base named after it, always with
    // the zone, as binkd's domain lines lay it out.
    const size_t cut = hub.outbound.find_last_of('/');
    n.dir = (cut == std::string::npos ? std::string() : hub.outbound.substr(0, cut + 1)) + domain + z;
  } else if (to.zone != 0 && to.zone != main_zone) {
    n.dir += z;
  }
  char stem[32];
  snprintf(stem, sizeof stem, "%04x%04x", to.net, to.node);
  std::string base = stem;
  if (to.point != 0) {
    n.dir += "/" + base + ".pnt";
    snprintf(stem, sizeof stem, "%08x", to.point);
    base = stem;
  }
  n.flow = n.dir + "/" + base + "." + Extension(flavour);
  n.busy = n.dir + "/" + base + ".bsy";
  return n;
}

std::string FlowForm(const Hub& hub, const std::string& dos_path) {
  if (hub.flow_dos) {
    std::string s = dos_path;
    for (char& c : s)
      if (c == '/') c = '\\';
    for (size_t k; (k = s.find("\\\\")) != std::string::npos;) s.erase(k, 1);
    return s;
  }
  std::string out;
  if (!env().MapAbsolute(dos_path, &out)) return "";
  for (size_t k; (k = out.find("//")) != std::string::npos;) out.erase(k, 1);
  return out;
}

bool ReadQueue(Queue* q) {
  *q = Queue();
  bool ok = false;
  const std::string bytes = ReadAll(kQueueFile, &ok);
  if (!ok) return false;
  bool coded = false;
  for (const std::string& l : TextLines(bytes)) {
    if (l == kQueueHead) {
      coded = true;
    } else if (l.compare(0, 10, "forwarded ") == 0) {
      q->forwarded.insert(l.substr(10));
    } else if (l.compare(0, 5, "flow\t") == 0) {
      std::vector<std::string> f = Split(l, '\t');
      if (f.size() < 5) continue;
      bool whole = true;
      for (std::string& field : f)
        if (coded && !DecodeField(field, &field)) whole = false;
      if (!whole) continue;  // cut by hand: no line to add
      FlowEntry e;
      e.link = f[1];
      e.flow = f[2];
      e.busy = f[3];
      e.lines.assign(f.begin() + 4, f.end());
      q->entries.push_back(e);
    }
  }
  return true;
}

bool WriteQueue(const Queue& q) {
  if (q.forwarded.empty() && q.entries.empty()) {
    const int e = env().Remove(kQueueFile);
    return e == 0 || e == ENOENT;
  }
  std::string s = std::string(kQueueHead) + "\n";
  for (const std::string& k : q.forwarded) s += "forwarded " + k + "\n";
  for (const FlowEntry& e : q.entries) s += EntryLine(e) + "\n";
  return WriteWhole(kQueueFile, s);
}

bool Queue::Save(const Queue& next) {
  if (!WriteQueue(next)) return false;
  forwarded = next.forwarded;
  entries = next.entries;
  return true;
}

bool Queue::Add(const std::vector<FlowEntry>& made, const std::string& key) {
  Queue next = *this;
  next.entries.insert(next.entries.end(), made.begin(), made.end());
  if (!key.empty()) next.forwarded.insert(key);
  return Save(next);
}

bool Queue::Drain(const Hub& hub) {
  DrainQueue(hub, this);
  return Save(*this);
}

bool Queue::Forget(const std::string& key) {
  if (!forwarded.count(key)) return true;
  Queue next = *this;
  next.forwarded.erase(key);
  return Save(next);
}

bool Queue::KeepOnly(const std::set<std::string>& keys) {
  Queue next = *this;
  for (auto it = next.forwarded.begin(); it != next.forwarded.end();)
    it = keys.count(*it) ? std::next(it) : next.forwarded.erase(it);
  return next.forwarded == forwarded || Save(next);
}

Busy TakeBusy(const Hub& hub, const FlowName& name, const std::string& busy, int* failure) {
  ExactNames exact;
  *failure = 0;
  if (!MakeDirs(name.dir)) {
    *failure = errno;
    return Busy::kFailed;
  }
  // The flag appears whole, pid and all, by a link from a temporary file:
  // a run killed half-way never leaves an empty flag nobody can judge.
  std::string temp;
  std::unique_ptr<File> t = CreateTempIn(name.dir + "/", &temp);
  if (!t) {
    *failure = errno;
    return Busy::kFailed;
  }
  const std::string pid = BusyText();
  bool written = t->Write(pid) == pid.size();
  if (!written) *failure = errno;
  if (!t->Close() && written) {
    written = false;
    *failure = errno;
  }
  Busy result = Busy::kFailed;
  for (int attempt = 0; written && attempt < 2; ++attempt) {
    const int err = env().Link(temp, busy);
    if (err == 0) {
      result = Busy::kTaken;
      break;
    }
    result = err == EEXIST ? Busy::kBusy : Busy::kFailed;
    if (err != EEXIST) *failure = err;
    if (err != EEXIST || attempt > 0) break;
    bool ok = false;
    const std::string text = ReadAll(busy, &ok);
    FindEntry fe;
    if (!env().Stat(busy, &fe)) continue;  // gone meanwhile: try again
    const std::string why = StaleBusy(hub, text, env().Now() - fe.mtime_ns / 1000000000LL);
    if (why.empty()) break;
    Report("  Took over the stale busy flag " + busy + " (" + why + ").\n");
    const int e = env().Remove(busy);
    if (e != 0 && e != ENOENT) break;
  }
  env().Remove(temp);
  return result;
}

std::string StaleBusy(const Hub& hub, const std::string& text, int64_t age) {
  if (age > int64_t{hub.busy_stale_hours} * 3600)
    return "older than " + std::to_string(hub.busy_stale_hours) + " hours";
  const int owner = Atol32(text);
  // A pid that is not here may be a mailer's in another container or on
  // another host: only this program's own flag of this machine is judged
  // by its pid alone.
  if (owner <= 0 || env().ProcessAlive(owner)) return "";
  const std::string gone = "its process " + std::to_string(owner) + " is gone";
  if (OwnBusyText(text)) return gone;
  if (age > kForeignBusyGraceSeconds) return gone + " and it is older than " +
                                             std::to_string(kForeignBusyGraceSeconds / 60) + " minutes";
  return "";
}

void ReleaseBusy(const std::string& busy) {
  const int e = env().Remove(busy);
  if (e != 0 && e != ENOENT)
    ReportProblem("  Could not remove the busy flag " + busy + " (" + ErrorText(e) +
           "); the mailer passes the link by until it is gone.\n");
}

bool AppendFlow(const FlowEntry& e) {
  ExactNames exact;
  bool ok = false;
  const std::string old = ReadAll(e.flow, &ok);
  if (!ok) return false;
  if (!e.lines.empty())
    for (const std::string& l : TextLines(old))
      if (l == e.lines.back()) return true;
  std::string text = !old.empty() && old.back() != '\n' ? "\n" : "";
  for (const std::string& l : e.lines) text += l + "\n";
  std::unique_ptr<File> f = env().Open(e.flow, "ab");
  if (!f) return false;
  ok = f->Write(text) == text.size() && f->Sync();
  return f->Close() && ok;
}

int DrainQueue(const Hub& hub, Queue* q) {
  int sent = 0;
  std::vector<FlowEntry> waiting;
  for (const FlowEntry& e : q->entries) {
    // The mailer sent and removed its TIC already: nothing is left to add.
    FindEntry fe;
    const std::string tic = TicOf(e);
    if (!tic.empty() && !env().Stat(tic, &fe)) continue;
    const size_t cut = e.busy.find_last_of('/');
    FlowName name;
    name.dir = cut == std::string::npos ? "" : e.busy.substr(0, cut);
    name.flow = e.flow;
    name.busy = e.busy;
    int err = 0;
    const Busy b = TakeBusy(hub, name, e.busy, &err);
    if (b == Busy::kBusy) {
      Report("  " + e.link + " is busy (" + e.busy + "); its files wait in " + kQueueFile + " for the next run.\n");
      waiting.push_back(e);
      continue;
    }
    const bool ok = b == Busy::kTaken && AppendFlow(e);
    if (b == Busy::kTaken && !ok) err = errno;
    if (b == Busy::kTaken) ReleaseBusy(e.busy);
    if (!ok) {
      ReportProblem("  Could not add to " + e.flow + " (" + ErrorText(err) + "); the entry waits in " + kQueueFile + ".\n");
      waiting.push_back(e);
      continue;
    }
    const std::string file = e.lines.empty() ? "" : BaseName(e.lines.front());
    Report("  Sent " + file + " to " + e.link + " (" + BaseName(tic) + ").\n");
    ++sent;
  }
  q->entries = waiting;
  return sent;
}

bool FlowReferences(const Hub& hub, const Queue& q, std::set<std::string>* refs, std::string* why) {
  refs->clear();
  for (const FlowEntry& e : q.entries)
    for (const std::string& l : e.lines) refs->insert(UpperAscii(!l.empty() && l[0] == '^' ? l.substr(1) : l));
  if (hub.outbound.empty()) {
    *why = "[Options] has no Outbound=";
    return false;
  }
  FindEntry out;
  int err = 0;
  if (!env().Stat(hub.outbound, &out, &err) || !(out.attrib & kAttrDirectory)) {
    *why = "the outbound " + hub.outbound +
           (err != 0 && err != ENOENT ? " could not be looked at (" + ErrorText(err) + ")" : " is no directory");
    return false;
  }
  const size_t cut = hub.outbound.find_last_of('/');
  const std::string parent = cut == std::string::npos ? "." : hub.outbound.substr(0, cut == 0 ? 1 : cut);
  const std::string base = cut == std::string::npos ? hub.outbound : hub.outbound.substr(cut + 1);
  // The base serves the main zone; base.zzz the others (and may hold it
  // too), domain.zzz other domains.
  const std::vector<FindEntry> dirs = env().Find(parent + "/*.*", kAttrDirectory, &err);
  if (err != 0) {
    *why = parent + " could not be listed (" + ErrorText(err) + ")";
    return false;
  }
  for (const FindEntry& e : dirs) {
    if (!(e.attrib & kAttrDirectory) || e.link || !ZoneDirName(e.name, base)) continue;
    if (!ScanFlowDir((parent == "/" ? "" : parent) + "/" + e.name, refs, why)) return false;
  }
  return true;
}

}  // namespace mr
