#include "tic/ticrun.h"

#include <cerrno>
#include <cstring>

#include "common/config.h"
#include "common/gopen.h"
#include "common/ini.h"
#include "common/numbers.h"
#include "common/ranames.h"
#include "filebase/dupeindex.h"
#include "platform/dospath.h"
#include "platform/dryrun_env.h"
#include "platform/env.h"
#include "platform/wildcard.h"
#include "tic/announce.h"
#include "tic/fdbentry.h"
#include "tic/process.h"
#include "tic/ticrun_state.h"

namespace mr {

TicRunState* g_tic_run = nullptr;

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

void Run(bool dry_run) {
  std::unique_ptr<File> file_areas = OpenShared(FilesRaPath(), "rb");
  if (!file_areas) {
    env().Out("\xFE Could not access the file base list.\n");
    return;
  }
  int r = OpenConfigFile("MOSSFERN.INI");
  if (r == -3) {
    env().Out("\xFE Too many file areas, either reduce number of file areas\n"
              "  or increase avaiable memory.\n");
    return;
  }
  if (r != 1) {
    env().Out("\xFE Could not access MOSSFERN.INI.\n");
    return;
  }
  TicRunState state;
  state.dry_run = dry_run;
  ReadOptions(&state);
  g_tic_run = &state;
  state.resume = RecoverTicJournal();
  state.done_before = ReadDoneList();
  std::string inbound;
  FindEntry fe;
  if (GetConfigText("Options", "IncomingDir", &inbound, 255) != 1 || inbound.empty()) {
    env().Out("\xFE Error - MOSSFERN.INI has no IncomingDir in [Options]; nothing was done.\n");
  } else if (!env().Stat(inbound, &fe) || !(fe.attrib & kAttrDirectory)) {
    env().Out("\xFE Error - the inbound directory " + inbound + " does not exist; nothing was done.\n");
  } else if (NeedFileBase()) {
    // The listing is taken once, so files that come and go meanwhile do not
    // disturb the run.
    state.listing = env().Find(inbound + "\\*.*", 0);
    std::vector<FindEntry> tics;
    for (const FindEntry& e : state.listing) {
      if (!DosMatch("*.TIC", e.name)) continue;
      // A linked TIC could make the run read, and delete, a file elsewhere.
      if (e.link) {
        env().Out("\xFE " + e.name + " is a link, not a TIC file; it is left alone.\n");
        continue;
      }
      tics.push_back(e);
    }
    NamedFiles(inbound, &state);
    RunDupeIndex names;  // one name set for the whole run
    if (tics.empty()) env().Out("\xFE No TIC files found!\n");
    for (const FindEntry& ff : tics) {
      if (state.settings_lost) {
        env().Out("\xFE Error - MOSSFERN.INI could not be read again; the remaining TICs stay where they are.\n");
        break;
      }
      ProcessTIC(inbound, ff, file_areas.get());
    }
    // The done list keeps only TICs that are there still.
    if (!dry_run && (state.done_now != state.done_before) && !WriteDoneList(state.done_now))
      env().Out("\xFE Could not write " + std::string(kDoneList) + " (" + strerror(errno) + ").\n");
    // The TIC an interrupted run left half done is gone (deleted just before
    // the kill): what is left is the incoming file, then the note.
    if (state.resume.step != TicStep::kNone && !dry_run) {
      if (!state.resume.incoming.empty()) env().Remove(state.resume.incoming);
      DropTicJournal();
    }
    if (!state.announce_file.empty()) {
      if (dry_run) {
        if (!state.added.empty())
          env().Out("\xFE Would announce " + std::to_string(state.added.size()) + " file(s) in " +
                    state.announce_file + ".\n");
      } else {
        Announce(state.announce_file, state.added);
      }
    }
  }
  const int* n = state.counts;
  env().Summary("\xFE TIC: " + std::to_string(n[1]) + " added, " + std::to_string(n[2]) + " duplicates, " +
                std::to_string(n[3]) + " bad, " + std::to_string(n[0]) + " kept for the sysop, " +
                std::to_string(n[4]) + " quarantined.\n");
  g_tic_run = nullptr;
  CloseConfigFile();
}

}  // namespace

void TIC() { Run(false); }

void TICDryRun() {
  env().Out("\xFE Dry run: nothing is written, moved or deleted.\n");
  Env& real = env();
  DryRunEnv dry(real);
  SetEnv(&dry);
  Run(true);
  dry.FlushOut();
  SetEnv(&real);
}

}  // namespace mr
