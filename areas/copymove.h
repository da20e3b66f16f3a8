// FCOPY, MCOPY, FMOVE, MMOVE: an area's whole record copied over a run of
// areas or moved to another number (FMOVE takes FDBn.HDR/TXT/IDX along).
#ifndef MOSSRAKE_AREAS_COPYMOVE_H
#define MOSSRAKE_AREAS_COPYMOVE_H

#include <cstdint>

namespace mr {

void fcopy(uint16_t source, uint16_t range_start, uint16_t range_end);
void mcopy(uint16_t source, uint16_t range_start, uint16_t range_end);
void fmove(uint16_t source, uint16_t destination);
void mmove(uint16_t source, uint16_t destination);

}  // namespace mr

#endif
