// AREASBBS: writes AREAS.BBS in the current directory for an echomail
// tosser, one line per message area in use: JAM base, tag, hub address.
#ifndef MOSSRAKE_AREAS_AREASBBS_H
#define MOSSRAKE_AREAS_AREASBBS_H

#include <cstdint>
#include <string>

namespace mr {

void AreaBBS(int16_t range_start, int16_t range_end, const std::string& aka_address, int16_t start);

// One area line: "!%-39s %-20s %s\n".
std::string AreaLine(const std::string& jam, const std::string& tag, const std::string& aka);

}  // namespace mr

#endif
