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
bool ScanFlowDir(const std::string& dir, std::set<std::string>* refs, std::string* why,
                 std::vector<std::string>* flags) {
  int err = 0;
  const std::vector<FindEntry> entries = env().Find(dir + "/*.*", kAttrDirectory, &err);
  if (err != 0) {
    *why = dir + " could not be listed (" + ErrorText(err) + ")";
    return false;
  }
  for (const FindEntry& e : entries) {
    const std::string path = dir + "/" + e.name;
    if (e.attrib & kAttrDirectory) {
      if (DosMatch("*.PNT", e.name) && !e.link && !ScanFlowDir(path, refs, why, flags)) return false;
      continue;
    }
    if (flags && DosMatch("*.BSY", e.name) && !e.link) flags->push_back(path);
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

// Tab-separated fields, each coded so that no name's byte can end it
// (common/fieldcode.h).
std::string FlowEntryLine(const FlowEntry& e) {
  std::string s = "flow\t" + EncodeField(e.link) + "\t" + EncodeField(e.flow) + "\t" + EncodeField(e.busy);
  for (const std::string& l : e.lines) s += "\t" + EncodeField(l);
  return s;
}

bool ParseFlowEntryLine(const std::string& line, bool coded, FlowEntry* e) {
  if (line.compare(0, 5, "flow\t") != 0) return false;
  std::vector<std::string> f = Split(line, '\t');
  if (f.size() < 5) return false;
  for (std::string& field : f)
    if (coded && !DecodeField(field, &field)) return false;  // cut by hand: no line to add
  e->link = f[1];
  e->flow = f[2];
  e->busy = f[3];
  e->lines.assign(f.begin() + 4, f.end());
  return true;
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
    } else {
      FlowEntry e;
      if (ParseFlowEntryLine(l, coded, &e)) q->entries.push_back(e);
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
  for (const FlowEntry& e : q.entries) s += FlowEntryLine(e) + "\n";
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

bool Queue::Drain(const Hub& hub, BusyFlags* flags) {
  const size_t before = entries.size();
  DrainQueue(hub, this, flags);
  return entries.size() == before || Save(*this);
}

bool Queue::Resume(const Hub& hub, const std::vector<FlowEntry>& noted, const std::string& key,
                   BusyFlags* flags) {
  Queue next = *this;
  next.entries.insert(next.entries.end(), noted.begin(), noted.end());
  next.forwarded.insert(key);
  DrainQueue(hub, &next, flags);
  // Kept in memory even when the write fails: this run must not forward
  // the TIC again.
  const bool ok = WriteQueue(next);
  forwarded = next.forwarded;
  entries = next.entries;
  return ok;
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

void RemoveLeftBusy(const std::vector<std::string>& flags) {
  for (const std::string& busy : flags) {
    bool ok = false;
    const std::string text = ReadAll(busy, &ok);
    const int owner = Atol32(text);
    if (!ok || !OwnBusyText(text) || owner <= 0 || env().ProcessAlive(owner)) continue;
    const int e = env().Remove(busy);
    if (e == 0)
      Report("  Removed the busy flag " + busy + ", which a stopped run of this program left.\n");
    else if (e != ENOENT)
      ReportProblem("  Could not remove the busy flag " + busy + " (" + ErrorText(e) +
                    "); the mailer passes the link by until it is gone.\n");
  }
}

void ReleaseBusy(const std::string& busy) {
  const int e = env().Remove(busy);
  if (e != 0 && e != ENOENT)
    ReportProblem("  Could not remove the busy flag " + busy + " (" + ErrorText(e) +
           "); the mailer passes the link by until it is gone.\n");
}

namespace {

FlowName NameOf(const FlowEntry& e) {
  const size_t cut = e.busy.find_last_of('/');
  FlowName name;
  name.dir = cut == std::string::npos ? "" : e.busy.substr(0, cut);
  name.flow = e.flow;
  name.busy = e.busy;
  return name;
}

std::string SentLine(const FlowEntry& e) {
  const std::string file = e.lines.empty() ? "" : BaseName(e.lines.front());
  return "  Sent " + file + " to " + e.link + " (" + BaseName(TicOf(e)) + ").\n";
}

std::string BusyLine(const FlowEntry& e) {
  return "  " + e.link + " is busy (" + e.busy + "); its files wait in " + kQueueFile + " for the next run.\n";
}

}  // namespace

Busy BusyFlags::Take(const Hub& hub, const FlowEntry& e, int* err) {
  *err = 0;
  for (const auto& h : held_)
    if (h.first == e.busy) return Busy::kTaken;
  const Busy b = TakeBusy(hub, NameOf(e), e.busy, err);
  if (b != Busy::kTaken) return b;
  Held h;
  h.since_ms = env().MonotonicMs();
  FindEntry fe;
  if (env().Stat(e.busy, &fe)) {
    h.device = fe.device;
    h.inode = fe.inode;
  }
  std::string path;
  if (env().MapAbsolute(e.busy, &path)) RemoveOnSignal(path);
  held_.emplace_back(e.busy, std::move(h));
  return b;
}

bool BusyFlags::Append(const FlowEntry& e, bool again) {
  Held* h = nullptr;
  for (auto& held : held_)
    if (held.first == e.busy) h = &held.second;
  if (!h) {
    errno = EPERM;
    return false;
  }
  ExactNames exact;
  File* f = nullptr;
  for (auto& flow : h->flows)
    if (flow.first == e.flow) f = flow.second.get();
  std::string text;
  if (again || !f) {
    // Read when first opened (to end its last line) and for an entry noted
    // before, which a killed run may have added already.
    bool ok = false;
    const std::string old = ReadAll(e.flow, &ok);
    if (!ok) return false;
    if (again && !e.lines.empty())
      for (const std::string& l : TextLines(old))
        if (l == e.lines.back()) return true;
    if (!old.empty() && old.back() != '\n') text = "\n";
  }
  if (!f) {
    std::unique_ptr<File> opened = env().Open(e.flow, "ab");
    if (!opened) return false;
    f = opened.get();
    h->flows.emplace_back(e.flow, std::move(opened));
  }
  for (const std::string& l : e.lines) text += l + "\n";
  // Written through at once (the mailer may read it the moment the flag
  // goes); made durable when the flag is let go, not line by line: an
  // fsync for every line and link cost more than all the rest of a link.
  if (f->Write(text) == text.size() && f->Flush()) return true;
  // A flow file that refused is opened afresh for the next entry.
  const int err = errno;
  for (auto it = h->flows.begin(); it != h->flows.end(); ++it)
    if (it->first == e.flow) {
      h->flows.erase(it);
      break;
    }
  errno = err;
  return false;
}

void BusyFlags::Release() {
  for (auto& held : held_) {
    Held& h = held.second;
    for (auto& flow : h.flows) {
      const bool synced = flow.second->Sync();
      if (!flow.second->Close() || !synced)
        ReportProblem("  Could not write " + flow.first + " (" + ErrorText(errno) + ").\n");
    }
    h.flows.clear();
    std::string path;
    if (env().MapAbsolute(held.first, &path)) KeepOnSignal(path);
    // Taken over meanwhile (the sysop, a stale-flag rule): the flag is not
    // ours to remove. Ours is the file this run made, with its pid in it.
    // (The text only when it can be read: the file's identity says enough.)
    FindEntry fe;
    bool read = false;
    if (env().Stat(held.first, &fe) && (h.inode == 0 || (fe.device == h.device && fe.inode == h.inode))) {
      const std::string text = ReadAll(held.first, &read);
      if (!read || text == BusyText()) ReleaseBusy(held.first);
    }
  }
  held_.clear();
}

void BusyFlags::ReleaseIfHeldLong() {
  if (held_.empty()) return;  // no clock read for a TIC of a run that holds nothing
  const int64_t now = env().MonotonicMs();
  for (const auto& held : held_)
    if (now - held.second.since_ms >= kBusyHoldSeconds * 1000) {
      Release();
      return;
    }
}

int DrainQueue(const Hub& hub, Queue* q, BusyFlags* flags) {
  int sent = 0;
  std::vector<FlowEntry> waiting;
  for (const FlowEntry& e : q->entries) {
    // The mailer sent and removed its TIC already: nothing is left to add.
    FindEntry fe;
    const std::string tic = TicOf(e);
    if (!tic.empty() && !env().Stat(tic, &fe)) continue;
    int err = 0;
    const Busy b = flags->Take(hub, e, &err);
    if (b == Busy::kBusy) {
      Report(BusyLine(e));
      waiting.push_back(e);
      continue;
    }
    if (b != Busy::kTaken || !flags->Append(e, true)) {
      if (b == Busy::kTaken) err = errno;
      ReportProblem("  Could not add to " + e.flow + " (" + ErrorText(err) + "); the entry waits in " + kQueueFile + ".\n");
      waiting.push_back(e);
      continue;
    }
    Report(SentLine(e));
    ++sent;
  }
  q->entries = waiting;
  return sent;
}

bool SendEntries(const Hub& hub, const std::vector<FlowEntry>& made, const std::string& key, Queue* q,
                 BusyFlags* flags) {
  std::vector<Busy> taken(made.size());
  std::vector<int> errs(made.size());
  std::vector<FlowEntry> waiting;
  for (size_t i = 0; i < made.size(); ++i) {
    taken[i] = flags->Take(hub, made[i], &errs[i]);
    if (taken[i] != Busy::kTaken) waiting.push_back(made[i]);
  }
  // What waits is noted before anything is added: a queue that cannot be
  // written sends nothing, and the TIC is forwarded whole next time.
  if (!waiting.empty() && !q->Add(waiting, key)) return false;
  for (size_t i = 0; i < made.size(); ++i) {
    const FlowEntry& e = made[i];
    if (taken[i] == Busy::kBusy) {
      Report(BusyLine(e));
      continue;
    }
    if (taken[i] == Busy::kFailed) {
      ReportProblem("  Could not take " + e.busy + " (" + ErrorText(errs[i]) + "); the entry waits in " + kQueueFile +
                    ".\n");
      continue;
    }
    if (flags->Append(e, false)) {
      Report(SentLine(e));
      continue;
    }
    const int err = errno;
    if (q->Add({e}, key)) {
      ReportProblem("  Could not add to " + e.flow + " (" + ErrorText(err) + "); the entry waits in " + kQueueFile +
                    ".\n");
    } else {
      ReportProblem("  Could not add to " + e.flow + " (" + ErrorText(err) + ") nor write " + kQueueFile + " (" +
                    ErrorText(errno) + "); " + e.link + " does not get " + BaseName(e.lines.front()) + ".\n");
    }
  }
  return true;
}

bool FlowReferences(const Hub& hub, const Queue& q, std::set<std::string>* refs, std::string* why,
                    std::vector<std::string>* flags) {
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
    if (!ScanFlowDir((parent == "/" ? "" : parent) + "/" + e.name, refs, why, flags)) return false;
  }
  return true;
}

}  // namespace mr
