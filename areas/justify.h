// FJUSTIFY, MJUSTIFY: area names trimmed and set left, right or centred in a
// field of a given width (at most the 40 characters of Name).
#ifndef MOSSRAKE_AREAS_JUSTIFY_H
#define MOSSRAKE_AREAS_JUSTIFY_H

#include <cstdint>
#include <string>

namespace mr {

void fjustify(uint16_t type, uint16_t length, uint16_t range_start, uint16_t range_end);
void mjustify(uint16_t type, uint16_t length, uint16_t range_start, uint16_t range_end);

// The justified text of one trimmed name; empty when it does not fit.
std::string JustifyName(uint16_t type, uint16_t length, const std::string& trimmed);

}  // namespace mr

#endif
