// RemoteAccess 2.50 area numbers: the first 16 bits of every FILES.RA and
// MESSAGES.RA record hold the area's own number (AreaNum), and FILES.RDX /
// MESSAGES.RDX beside them index the records: entry k-1, a little-endian
// 16-bit value, is the 1-based record of area k, 0 for none. A 2.0x tree has
// neither; there the area number is the position.
#ifndef MOSSRAKE_AREAS_RDX_H
#define MOSSRAKE_AREAS_RDX_H

#include <cstdint>
#include <string>

#include "platform/env.h"

namespace mr {

struct ListNumbering {
  bool ra250 = false;
  uint32_t first_misnumbered = 0;  // an area in use whose AreaNum is not its position
  uint16_t its_number = 0;
};

// Reads the whole list (records of rec_size, Name_len at byte 4, AreaNum at
// byte 0); ra250 when the RDX exists or any area in use carries a number.
ListNumbering ExamineList(File* list, size_t rec_size, const std::string& rdx_path);

// RemoteAccess 2.50 is a property of the tree: the other list (its RDX, or
// any of its areas in use carrying a number) makes this one 2.50 too.
bool OtherListIs250(const std::string& other_list, size_t rec_size, const std::string& other_rdx);

// Writes the RDX of a list: one value per record, its position when the area
// is in use, else 0; through a temporary file renamed into place.
bool RewriteRdx(const std::string& list_path, size_t rec_size, const std::string& rdx_path);

}  // namespace mr

#endif
