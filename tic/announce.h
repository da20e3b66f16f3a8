// AnnounceFile: after a TIC run that added files, one block listing them
// per area (name, size, first description line), CP437 text with CR LF,
// appended for the sysop's message poster.
#ifndef MOSSRAKE_TIC_ANNOUNCE_H
#define MOSSRAKE_TIC_ANNOUNCE_H

#include <string>
#include <vector>

#include "tic/ticrun_state.h"

namespace mr {

std::string AnnouncementBlock(const std::vector<AddedFile>& added, const std::string& stamp);
// Appends the block; false (and said) when the file cannot take it.
bool Announce(const std::string& path, const std::vector<AddedFile>& added);

}  // namespace mr

#endif
