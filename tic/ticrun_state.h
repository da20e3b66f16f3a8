// What one TIC run shares between its TIC files: the [Options] of today's
// file echoes (quarantine, holding late files, announcements), the dry-run
// switch, the inbound listing taken at the start, the files it added, and
// the hub's settings, queue and duplicate history.
#ifndef MOSSRAKE_TIC_TICRUN_STATE_H
#define MOSSRAKE_TIC_TICRUN_STATE_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/ini.h"
#include "filebase/dupeindex.h"
#include "filebase/fdbfiles.h"
#include "platform/env.h"
#include "tic/dupehistory.h"
#include "tic/forward.h"
#include "tic/hub.h"
#include "tic/outbound.h"
#include "tic/settings.h"
#include "tic/ticjournal.h"
#include "tic/ticlog.h"

namespace mr {

struct AddedFile {
  int32_t area = 0;
  std::string area_name, name, first_line;
  int64_t size = 0;
};

// What became of a TIC, for the run's summary line.
enum class TicOutcome { kKept, kAdded, kDuplicate, kBad, kQuarantined };

// What one TIC of the run announces, read at the start.
struct Announced {
  std::string tic, file;  // upper case
  int64_t size = -1;      // -1: no SIZE line; below 0: none usable
  uint32_t crc = 0;
};

struct TicRunState {
  IniRef ini;     // MOSSFERN.INI as the run loaded it (and AutoCreate grew it)
  IniRef ra_ini;  // mossrake.ini: the archivers and [DuplicateExcludeList]
  bool dry_run = false;
  std::string bad_tic_dir;            // [Options] BadTICDirectory; empty: TICs stay
  int32_t hold_missing_days = -1;     // [Options] HoldMissingDays; -1: hold for ever
  std::string announce_file;          // [Options] AnnounceFile
  std::vector<FindEntry> listing;     // the inbound directory at the start
  std::set<std::string> named;        // FILE names of every TIC there, upper case
  std::vector<Announced> announced;   // every TIC there
  std::vector<AddedFile> added;
  TicJournal journal;                 // MOSSFERN.JNL
  TicLog log;                         // MOSSFERN.LOG, one block per TIC
  TicProgress resume;                 // a TIC an interrupted run left half done
  std::set<std::string> done_before;  // MOSSFERN.DNE as the run found it
  std::set<std::string> done_now;     // what it is to hold after the run
  TicOutcome outcome = TicOutcome::kKept;  // of the TIC in hand
  int counts[5] = {0, 0, 0, 0, 0};         // by TicOutcome
  // The file-echo hub (off while [Options] has no Address=).
  Hub hub;
  Queue queue;           // MOSSFERN.QUE as it stands
  BusyFlags flags;       // the links' .bsy flags it holds
  SpoolNames spool;      // names of the TICs and files it spools
  DupeHistory history;   // loaded when DupeHistory= names a file
  DupeIndex names;       // the duplicate search's name set, one for the run
  FdbFiles fdb;          // the file base's files it appends to, kept open
  int forwarded_files = 0, forwarded_links = 0;
  // Each area tag's settings and hub area as `ini` gives them, worked out
  // once a run: the INI a run holds never changes (a grown one is another).
  struct AreaSettings {
    DefaultTICSettings ts;
    HubArea hub;
  };
  IniRef settings_of;
  std::map<std::string, AreaSettings> area_settings;
};


}  // namespace mr

#endif
