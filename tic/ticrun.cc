#include "tic/ticrun.h"

#include <cerrno>
#include <cstring>

#include "common/config.h"
#include "common/gopen.h"
#include "common/ini.h"
#include "common/numbers.h"
#include "common/tempfile.h"
#include "common/ranames.h"
#include "filebase/dupeindex.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/dryrun_env.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/wildcard.h"
#include "tic/announce.h"
#include "tic/fdbentry.h"
#include "tic/forward.h"
#include "tic/outbound.h"
#include "tic/process.h"
#include "tic/ticjournal.h"
#include "tic/ticrun_state.h"

namespace mr {


namespace {

// The [Options] of today's file echoes.
void ReadOptions(TicRunState* st) {
  GetConfigText("Options", "BadTICDirectory", &st->bad_tic_dir, 254);
  int32_t days = -1;
  if (GetConfigLong("Options", "HoldMissingDays", &days) == 1 && days >= 0) st->hold_missing_days = days;
  GetConfigText("Options", "AnnounceFile", &st->announce_file, 254);
}

// The FILE names of every TIC of the listing, so a renamed file is never
// taken from another TIC.
void NamedFiles(const std::string& inbound, TicRunState* st) {
  for (const FindEntry& e : st->listing) {
    if (!DosMatch("*.TIC", e.name)) continue;
    std::unique_ptr<File> f = env().Open(inbound + "\\" + e.name, "rbn");
    if (!f) continue;
    Announced a;
    a.tic = UpperAscii(e.name);
    for (const std::string& raw : ReadTicLines(f.get(), kMaxTicBytes + 1)) {
      std::string key, value;
      if (!SplitTicLine(raw, &key, &value)) continue;
      if (EqualNoCase(key, "FILE")) {
        st->named.insert(UpperAscii(value));
        a.file = UpperAscii(value);
      } else if (EqualNoCase(key, "SIZE")) {
        a.size = TicSize(value);
      } else if (EqualNoCase(key, "CRC")) {
        a.crc = TicCrc(value);
      }
    }
    st->announced.push_back(a);
  }
}

// The hub's state at the start of a run: its settings said once, the queue
// and the duplicate history read, and what waited for a busy link sent.
// False when the run cannot go on safely.
bool StartHub(TicRunState* st) {
  st->hub = LoadHub();
  for (const std::string& p : st->hub.problems) env().Out(Bullet("Error - ") + p + ".\n");
  if (!ReadQueue(&st->queue)) {
    env().Out(Bullet("Error - could not read ") + std::string(kQueueFile) + " (" + ErrorText(errno) +
              "); no TIC was processed.\n");
    return false;
  }
  if (!st->hub.dupe_history.empty() && !st->history.Load(st->hub.dupe_history)) {
    env().Out(Bullet("Error - could not read ") + st->hub.dupe_history + " (" + ErrorText(errno) +
              "); no TIC was processed.\n");
    return false;
  }
  if (st->queue.entries.empty()) return true;
  if (st->dry_run) {
    env().Out(Bullet(std::to_string(st->queue.entries.size()) + " flow entries wait in " + kQueueFile +
                     "; a real run adds them when their links are free.\n"));
    return true;
  }
  env().Out(Bullet("Adding the flow entries that waited in ") + std::string(kQueueFile) + "...\n");
  DrainQueue(st->hub, &st->queue);
  if (!WriteQueue(st->queue))
    env().Out(Bullet("Could not write ") + std::string(kQueueFile) + " (" + ErrorText(errno) + ").\n");
  return true;
}

// A TIC of the spool's own naming that no flow file and no queue entry
// names was written by a run stopped before it could queue it: it would
// never be sent, and its file goes out with a TIC written anew.
void SweepSpool(const Hub& hub, const std::set<std::string>& refs, bool dry_run) {
  if (hub.tic_out.empty()) return;
  for (const FindEntry& e : env().Find(hub.tic_out + "\\*.TIC", 0)) {
    if (e.link || !IsSpoolName(e.name)) continue;
    const std::string path = hub.tic_out + "\\" + e.name;
    const std::string form = FlowForm(hub, path);
    if (form.empty() || refs.count(UpperAscii(form))) continue;
    if (!dry_run && env().Remove(path) == 0)
      env().Out(Bullet("Removed ") + path + ", which no flow file names (left by a stopped run).\n");
  }
}

// After the TICs: the queue keeps the marks of TICs still in the inbound
// only, and passthrough files that no flow file names any more go.
void EndHub(const std::string& inbound, TicRunState* st) {
  std::set<std::string> present;
  for (const FindEntry& e : env().Find(inbound + "\\*.TIC", 0)) present.insert(TicKey(e));
  Queue q = st->queue;
  for (auto it = q.forwarded.begin(); it != q.forwarded.end();)
    it = present.count(*it) ? std::next(it) : q.forwarded.erase(it);
  if (!st->dry_run && q.forwarded != st->queue.forwarded) {
    if (WriteQueue(q))
      st->queue = q;
    else
      env().Out(Bullet("Could not write ") + std::string(kQueueFile) + " (" + ErrorText(errno) + ").\n");
  }
  const Hub& hub = st->hub;
  if (hub.outbound.empty()) return;
  const std::set<std::string> refs = FlowReferences(hub, st->queue);
  SweepSpool(hub, refs, st->dry_run);
  if (hub.passthrough_dir.empty()) return;
  if (!IsDirectory(hub.passthrough_dir)) return;
  // The cleaning deletes: never in the inbound or the TIC spool.
  if (env().SameFile(hub.passthrough_dir, inbound) ||
      (!hub.tic_out.empty() && env().SameFile(hub.passthrough_dir, hub.tic_out))) {
    env().Out(Bullet("Error - PassthroughDirectory must be a directory of its own; it was not cleaned.\n"));
    return;
  }
  for (const FindEntry& e : env().Find(hub.passthrough_dir + "\\*.*", 0)) {
    // Never a file of a run's own making ("M+pppppp.xxx": a temporary or
    // a file on its way in).
    if (e.link || (e.name.size() == 12 && (e.name[0] == 'M' || e.name[0] == 'm') && e.name[1] == '+')) continue;
    const std::string path = hub.passthrough_dir + "\\" + e.name;
    const std::string form = FlowForm(hub, path);
    if (form.empty() || refs.count(UpperAscii(form))) continue;
    if (st->dry_run) {
      env().Out(Bullet("Would delete the passthrough file ") + path + ": no flow file names it.\n");
    } else if (env().Remove(path) == 0) {
      env().Out(Bullet("Deleted the passthrough file ") + path + ": no flow file names it any more.\n");
    }
  }
}

void Run(bool dry_run) {
  std::unique_ptr<File> file_areas = OpenShared(FilesRaPath(), "rb");
  if (!file_areas) {
    env().Out(Bullet("Could not access the file base list.\n"));
    return;
  }
  int r = OpenConfigFile("MOSSFERN.INI");
  if (r == -3) {
    env().Out(Bullet("Too many file areas, either reduce number of file areas\n"
                     "  or increase avaiable memory.\n"));
    return;
  }
  if (r != 1) {
    env().Out(Bullet("Could not access MOSSFERN.INI.\n"));
    return;
  }
  TicRunState state;
  state.dry_run = dry_run;
  ReadOptions(&state);
  state.resume = RecoverTicJournal(dry_run);
  state.done_before = ReadDoneList();
  const bool hub_ok = StartHub(&state);
  std::string inbound;
  if (GetConfigText("Options", "IncomingDir", &inbound, 255) != 1 || inbound.empty()) {
    env().Out(Bullet("Error - MOSSFERN.INI has no IncomingDir in [Options]; nothing was done.\n"));
  } else if (!IsDirectory(inbound)) {
    env().Out(Bullet("Error - the inbound directory ") + inbound + " does not exist; nothing was done.\n");
  } else if (hub_ok && NeedFileBase()) {
    // The listing is taken once, so files that come and go meanwhile do not
    // disturb the run.
    state.listing = env().Find(inbound + "\\*.*", 0);
    std::vector<FindEntry> tics;
    for (const FindEntry& e : state.listing) {
      if (!DosMatch("*.TIC", e.name)) continue;
      // A linked TIC could make the run read, and delete, a file elsewhere.
      if (e.link) {
        env().Out(Bullet(e.name + " is a link, not a TIC file; it is left alone.\n"));
        continue;
      }
      tics.push_back(e);
    }
    NamedFiles(inbound, &state);
    if (tics.empty()) env().Out(Bullet("No TIC files found!\n"));
    for (const FindEntry& ff : tics) {
      if (state.settings_lost) {
        env().Out(Bullet("Error - MOSSFERN.INI could not be read again; the remaining TICs stay where they are.\n"));
        break;
      }
      ProcessTIC(inbound, ff, file_areas.get(), &state);
    }
    // The done list keeps only TICs that are there still.
    if (!dry_run && (state.done_now != state.done_before) && !WriteDoneList(state.done_now))
      env().Out(Bullet("Could not write ") + std::string(kDoneList) + " (" + ErrorText(errno) + ").\n");
    // The TIC an interrupted run left half done is gone (deleted just before
    // the kill): what is left is the incoming file, then the note.
    if (state.resume.step != TicStep::kNone && !dry_run) {
      if (!state.resume.incoming.empty()) env().Remove(state.resume.incoming);
      DropTicJournal();
    }
    EndHub(inbound, &state);
    if (!state.announce_file.empty()) {
      if (dry_run) {
        if (!state.added.empty())
          env().Out(Bullet("Would announce ") + std::to_string(state.added.size()) + " file(s) in " +
                    state.announce_file + ".\n");
      } else {
        Announce(state.announce_file, state.added);
      }
    }
  }
  if (!dry_run && !EndTicJournal())
    env().Out(Bullet("Could not remove ") + std::string(kFdbJournal) + " (" + ErrorText(errno) + ").\n");
  const int* n = state.counts;
  env().Summary(Bullet("TIC: ") + std::to_string(n[1]) + " added, " + std::to_string(n[2]) + " duplicates, " +
                std::to_string(n[3]) + " bad, " + std::to_string(n[0]) + " kept for the sysop, " +
                std::to_string(n[4]) + " quarantined" +
                (state.hub.on() ? ", " + std::to_string(state.forwarded_files) + " forwarded to " +
                                      std::to_string(state.forwarded_links) + " links"
                                : std::string()) +
                ".\n");
  CloseConfigFile();
}

}  // namespace

void TIC() { Run(false); }

void TICDryRun() {
  env().Out(Bullet("Dry run: nothing is written, moved or deleted.\n"));
  Env& real = env();
  DryRunEnv dry(&real);
  SetEnv(&dry);
  Run(true);
  dry.FlushOut();
  SetEnv(&real);
}

}  // namespace mr
