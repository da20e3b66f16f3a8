#include "tic/ticrun.h"

#include <cerrno>
#include <cstring>
#include <string_view>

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
#include "tic/ticfile.h"
#include "tic/ticjournal.h"
#include "tic/ticrun_state.h"

namespace mr {

using namespace std::literals;

namespace {

// The [Options] of today's file echoes.
void ReadOptions(TicRunState* st) {
  const IniFile& ini = *st->ini;
  IniText(ini, "Options", "BadTICDirectory", &st->bad_tic_dir, 254);
  int32_t days = -1;
  if (IniLong(ini, "Options", "HoldMissingDays", &days) == 1 && days >= 0) st->hold_missing_days = days;
  IniText(ini, "Options", "AnnounceFile", &st->announce_file, 254);
}

// The FILE names of every TIC of the listing, so a renamed file is never
// taken from another TIC.
void NamedFiles(const std::vector<TicFile>& tics, TicRunState* st) {
  for (const TicFile& t : tics) {
    if (!t.usable()) continue;
    Announced a;
    a.tic = UpperAscii(t.entry.name);
    a.file = UpperAscii(t.file);
    a.size = t.size;
    a.crc = t.crc;
    if (!t.file.empty()) st->named.insert(a.file);
    // The long names a file may come under, each of them.
    for (const auto& [key, value] : t.fields)
      if (key == "LFILE"sv || key == "FULLNAME"sv) st->named.insert(UpperAscii(value));
    st->announced.push_back(a);
  }
}

// The hub's state at the start of a run: its settings said once, the queue
// and the duplicate history read, and what waited for a busy link sent.
// False when the run cannot go on safely.
bool StartHub(TicRunState* st) {
  st->hub = LoadHub(*st->ini);
  for (const std::string& p : st->hub.problems) console().Problem(Bullet("Error - ") + p + ".\n");
  for (const std::string& n : st->hub.notes) console().Out(Bullet("Note - ") + n + ".\n");
  if (!ReadQueue(&st->queue)) {
    console().Problem(Bullet("Error - could not read ") + std::string(kQueueFile) + " (" + ErrorText(errno) +
              "); no TIC was processed.\n");
    return false;
  }
  if (!st->hub.dupe_history.empty() && !st->history.Load(st->hub.dupe_history)) {
    console().Problem(Bullet("Error - could not read ") + st->hub.dupe_history + " (" + ErrorText(errno) +
              "); no TIC was processed.\n");
    return false;
  }
  // What a killed run was adding goes with what waited (one pass over both).
  if (!st->dry_run && !st->resume.forwarded.empty()) {
    ResumeForwarding(st->hub, st->resume, &st->queue, &st->flags);
    return true;
  }
  if (st->queue.entries.empty()) return true;
  if (st->dry_run) {
    console().Out(Bullet(std::to_string(st->queue.entries.size()) + " flow entries wait in " + kQueueFile +
                     "; a real run adds them when their links are free.\n"));
    return true;
  }
  console().Out(Bullet("Adding the flow entries that waited in ") + std::string(kQueueFile) + "...\n");
  if (!st->queue.Drain(st->hub, &st->flags))
    console().Problem(Bullet("Could not write ") + std::string(kQueueFile) + " (" + ErrorText(errno) + ").\n");
  return true;
}

// What the spool holds of the hub's own naming that no flow file and no
// queue entry names: a TIC (and the directory of its file) the mailer sent
// already, or one a run stopped before it could queue. Only entries of
// the spool's own shape are touched; a directory goes only when what it
// holds is one plain file or nothing.
void SweepSpool(const Hub& hub, const std::set<std::string>& refs, bool dry_run) {
  if (hub.tic_out.empty()) return;
  auto named = [&](const std::string& path) {
    const std::string form = FlowForm(hub, path);
    return form.empty() || refs.count(UpperAscii(form)) != 0;
  };
  for (const FindEntry& e : env().Find(hub.tic_out + "\\*.*", kAttrDirectory)) {
    if (e.link) continue;
    const std::string path = hub.tic_out + "\\" + e.name;
    if (!(e.attrib & kAttrDirectory)) {
      if (!IsSpoolName(e.name) || named(path)) continue;
      if (!dry_run && env().Remove(path) == 0)
        console().Out(Bullet("Removed ") + path + ", which no flow file names (left by a stopped run).\n");
      continue;
    }
    if (!IsSpoolStem(e.name) || named(path + ".tic")) continue;
    int err = 0;
    const std::vector<FindEntry> inside = env().Find(path + "\\*.*", kAttrDirectory, &err);
    if (err != 0 || inside.size() > 1 || (inside.size() == 1 && (inside[0].link || (inside[0].attrib & kAttrDirectory))))
      continue;
    if (inside.size() == 1 && named(path + "\\" + inside[0].name)) continue;
    if (dry_run) continue;
    if (inside.size() == 1 && env().Remove(path + "\\" + inside[0].name) != 0) continue;
    env().RemoveDir(path);
  }
}

// After the TICs: the queue keeps the marks of TICs still in the inbound
// only, and the spool loses what no flow file names any more. Nothing is
// deleted unless every flow file could be read.
void EndHub(const std::string& inbound, TicRunState* st) {
  std::set<std::string> present;
  for (const FindEntry& e : env().Find(inbound + "\\*.TIC", 0)) present.insert(TicKey(e));
  if (!st->dry_run && !st->queue.KeepOnly(present))
    console().Problem(Bullet("Could not write ") + std::string(kQueueFile) + " (" + ErrorText(errno) + ").\n");
  const Hub& hub = st->hub;
  if (!hub.on() || hub.tic_out.empty()) return;
  std::set<std::string> refs;
  std::string why;
  std::vector<std::string> flags;
  if (!FlowReferences(hub, st->queue, &refs, &why, &flags)) {
    console().Problem(Bullet("Error - ") + why + "; the TIC spool was not cleaned up (nothing is deleted that a flow "
              "file might still name).\n");
    return;
  }
  SweepSpool(hub, refs, st->dry_run);
  if (!st->dry_run) RemoveLeftBusy(flags);
}

void Run(bool dry_run) {
  const int reported_before = console().reported();
  std::unique_ptr<File> file_areas = OpenShared(FilesRaPath(), "rb");
  if (!file_areas) {
    console().Problem(Bullet("Could not access the file base list.\n"));
    return;
  }
  TicRunState state;
  int r = 0;
  state.ini = LoadIni("MOSSFERN.INI", &r);
  if (r == -3) {
    console().Problem(Bullet("Too many file areas, either reduce number of file areas\n"
                     "  or increase avaiable memory.\n"));
    return;
  }
  if (!state.ini) {
    console().Problem(Bullet("Could not access MOSSFERN.INI.\n"));
    return;
  }
  // Read where it is needed (an archive's description, the duplicate
  // search's exclude list); a tree without one has neither.
  state.ra_ini = LoadIni("mossrake.ini");
  if (!state.ra_ini) state.ra_ini = std::make_shared<IniFile>();
  state.dry_run = dry_run;
  ReadOptions(&state);
  state.resume = state.journal.Recover(dry_run);
  state.done_before = ReadDoneList();
  const bool hub_ok = StartHub(&state);
  std::string inbound;
  if (IniText(*state.ini, "Options", "IncomingDir", &inbound, 255) != 1 || inbound.empty()) {
    console().Problem(Bullet("Error - MOSSFERN.INI has no IncomingDir in [Options]; nothing was done.\n"));
  } else if (!IsDirectory(inbound)) {
    console().Problem(Bullet("Error - the inbound directory ") + inbound + " does not exist; nothing was done.\n");
  } else if (hub_ok && NeedFileBase()) {
    // The listing is taken once, so files that come and go meanwhile do not
    // disturb the run.
    int listed = 0;
    state.listing = env().Find(inbound + "\\*.*", kFindNamesOnly, &listed);
    if (listed != 0)
      console().Problem(Bullet("Error - the inbound directory ") + inbound + " could not be read whole (" +
                        ErrorText(listed) + "); what was not seen waits for the next run.\n");
    // Each TIC is read once, here: what every TIC announces is known
    // before the first is handled.
    std::vector<TicFile> tics;
    for (const FindEntry& e : state.listing) {
      if (!DosMatch("*.TIC", e.name)) continue;
      // A linked TIC could make the run read, and delete, a file elsewhere.
      if (e.link) {
        console().Problem(Bullet(e.name + " is a link, not a TIC file; it is left alone.\n"));
        continue;
      }
      if (HasControlByte(e.name)) {  // refused unread when its turn comes
        TicFile unread;
        unread.path = inbound + "\\" + e.name;
        unread.entry = e;
        LookAtTic(unread.path, &unread.entry);
        tics.push_back(unread);
        continue;
      }
      tics.push_back(ReadTicFile(inbound, e));
    }
    NamedFiles(tics, &state);
    if (tics.empty()) console().Out(Bullet("No TIC files found!\n"));
    for (const TicFile& tic : tics) {
      state.flags.ReleaseIfHeldLong();
      ProcessTIC(state, inbound, tic, file_areas.get());
    }
    state.flags.Release();
    // The done list keeps only TICs that are there still.
    if (!dry_run && (state.done_now != state.done_before) && !WriteDoneList(state.done_now))
      console().Problem(Bullet("Could not write ") + std::string(kDoneList) + " (" + ErrorText(errno) + ").\n");
    // The TIC an interrupted run left half done is gone (deleted just before
    // the kill): what is left is the incoming file, then the note.
    if (state.resume.step != TicStep::kNone && !dry_run) {
      // Only the very file it noted: one of the same name that came since
      // is another file, with a TIC of its own or on its way.
      FindEntry fe;
      if (!state.resume.incoming.empty() && env().Stat(state.resume.incoming, &fe) &&
          state.resume.incoming_id.Is(fe))
        env().Remove(state.resume.incoming);
      state.journal.Clear();
    }
    EndHub(inbound, &state);
    PostAnnouncement(*state.ini, state.added, dry_run);
    if (!state.announce_file.empty()) {
      if (dry_run) {
        if (!state.added.empty())
          console().Out(Bullet("Would announce ") + std::to_string(state.added.size()) + " file(s) in " +
                    state.announce_file + ".\n");
      } else {
        Announce(state.announce_file, state.added);
      }
    }
  }
  if (!dry_run && !state.journal.End())
    console().Problem(Bullet("Could not remove ") + std::string(kFdbJournal) + " (" + ErrorText(errno) + ").\n");
  const int* n = state.counts;
  const std::string summary =
      Bullet("TIC: ") + std::to_string(n[1]) + " added, " + std::to_string(n[2]) + " duplicates, " +
      std::to_string(n[3]) + " bad, " + std::to_string(n[0]) + " kept for the sysop, " + std::to_string(n[4]) +
      " quarantined" +
      (state.hub.on() ? ", " + std::to_string(state.forwarded_files) + " forwarded to " +
                            std::to_string(state.forwarded_links) + " links"
                      : std::string()) +
      ".\n";
  // With -q a run with nothing to report prints nothing at all: cron mails
  // only a run that wrote a problem, and then its summary with it.
  if (console().reported() > reported_before)
    console().Summary(summary);
  else
    console().Out(summary);
}

}  // namespace

void TIC() { Run(false); }

void TICDryRun() {
  console().Out(Bullet("Dry run: nothing is written, moved or deleted.\n"));
  DryRunEnv dry(&env());
  ScopedEnv installed(&dry);
  Run(true);
  console().FlushOut();
}

}  // namespace mr
