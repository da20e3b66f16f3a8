// MDELETE: message areas named in a list of tags removed with their JAM
// bases.
#ifndef MOSSRAKE_AREAS_MDELETE_H
#define MOSSRAKE_AREAS_MDELETE_H

#include <cstdint>
#include <string>

namespace mr {

void mdelete(const std::string& file, int16_t offset);

// The tag of an MDELETE list line: the text before the first space (a tab
// does not end it); without a space, the line end is removed.
std::string DeleteTag(const char* line);

// Deletes the four files of a JAM base (missing ones are gone already);
// empty when all are gone, else the files that stay, with the causes.
std::string RemoveJamBase(const std::string& base);

}  // namespace mr

#endif
