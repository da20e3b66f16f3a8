// ProcessTIC: one TIC file from its announcement to its log block: read,
// settings, checks (CRC-32, upload processor, duplicates) with their
// actions, placement, database entry, REPLACES, clean-up.
#ifndef MOSSRAKE_TIC_PROCESS_H
#define MOSSRAKE_TIC_PROCESS_H

#include <string>

#include "platform/env.h"
#include "tic/ticfile.h"

namespace mr {

struct TicRunState;

// The TIC as the run read it at its start.
void ProcessTIC(TicRunState& run, const std::string& inbound, const TicFile& tic, File* file_areas);

}  // namespace mr

#endif
