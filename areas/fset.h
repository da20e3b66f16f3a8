// FSET: sets or clears one attribute bit on every entry of FDBn.HDR for a
// run of file areas.
#ifndef MOSSRAKE_AREAS_FSET_H
#define MOSSRAKE_AREAS_FSET_H

#include <cstdint>

namespace mr {

void fset(uint16_t flag, uint16_t state, uint16_t range_start, uint16_t range_end);

}  // namespace mr

#endif
