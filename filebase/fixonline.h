// FIXONLINE: a node's USERON.BBS record gets status 255 and the description
// that [FixOnlineDescription] of mossrake.ini gives for a program name.
#ifndef MOSSRAKE_FILEBASE_FIXONLINE_H
#define MOSSRAKE_FILEBASE_FIXONLINE_H

#include <cstdint>
#include <string>

#include "common/records.h"

namespace mr {

void fix_online(int16_t node, const std::string& prog_name);
// Status 255 and the description: up to 10 characters zero-padded in
// StatDesc, a longer one (at most 108) running on into FreeSpace.
void SetOnlineDescription(USERONrecord* r, const std::string& desc);

}  // namespace mr

#endif
