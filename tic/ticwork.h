// The TIC in hand: the file as the run read it, the settings and hub data
// of its area, and where its file is and goes, shared by the steps of its
// processing (process.cc) and its checks (checks.cc). What it is in the
// run is kept in the run's state; nothing here outlives the TIC.
#ifndef MOSSRAKE_TIC_TICWORK_H
#define MOSSRAKE_TIC_TICWORK_H

#include <cstdint>
#include <memory>
#include <string>

#include "common/ftnaddr.h"
#include "common/records.h"
#include "tic/hub.h"
#include "tic/placement.h"
#include "tic/settings.h"
#include "tic/ticfile.h"
#include "tic/ticrun_state.h"

namespace mr {

struct Tic {
  Tic(TicRunState& r, const TicFile& f) : run(r), file(f), path(f.path) {}
  TicRunState& run;     // the run it is part of
  const TicFile& file;  // as read: its keywords' values
  std::string path;     // the TIC's own DOS path
  std::string key;      // TicKey: what MOSSFERN.JNL knows it by
  // What it names.
  std::string file_name;  // the name in the file base: File as received, or the 8.3 name of a long one
  std::string long_name;  // File when it is no 8.3 name, else Lfile; empty: none
  bool arrived_long = false;  // the file came under its long name
  std::string desc;           // the description's lines, each ended by "\n"
  std::string first_desc;
  std::string from_address;  // FROM without a name before it
  FtnAddress sender;         // FROM parsed, when sender_ok
  bool sender_ok = false;
  // Its area.
  DefaultTICSettings TS;
  HubArea hub_area;        // the area's links, passthrough
  FILESrecord record;
  bool area_made = false;  // record set by an auto-create
  int32_t record_area = 0;  // its number
  // Where its file is and goes.
  std::string incoming, destination;
  bool in_place = false;   // the area directory is the inbound directory
  bool moved_in = false;   // the incoming file was renamed into its area by this run
  std::string crc_read;    // the incoming path whose CRC-32 is in incoming_crc
  uint32_t incoming_crc = 0;
  std::unique_ptr<StagedCopy> staged;  // the copy made in the CRC's pass
  // What became of it.
  bool resumed = false;  // a killed run forwarded it already
  bool forward_noted = false;  // its flow entries are in the journal: cleared when it is done
  bool bad = false;      // failed the size or CRC check: never passed on
  bool dupe = false;     // judged a duplicate: never passed on
  bool ulp_ran = false;  // the upload processor may have changed the file
};

}  // namespace mr

#endif
