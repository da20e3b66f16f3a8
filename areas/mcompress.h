// MCOMPRESS: the areas of MESSAGES.RA in a range moved down over its
// unused records, in order, so the free records gather at its end.
#ifndef MOSSRAKE_AREAS_MCOMPRESS_H
#define MOSSRAKE_AREAS_MCOMPRESS_H

#include <cstdint>

namespace mr {

// range_end 0: to the end of the file.
void mcompress(int16_t range_start, int16_t range_end);

}  // namespace mr

#endif
