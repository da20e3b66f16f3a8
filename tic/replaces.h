// REPLACES: entries of the replaced name marked DELETED in the header files
// of the areas ReplacesAreas chooses (ALL, or area numbers). A name with "*"
// or "?" matches by DOS wildcard rules, when its name before the dot holds
// at least three characters that are no wildcard: "*.ZIP" matches nothing.
#ifndef MOSSRAKE_TIC_REPLACES_H
#define MOSSRAKE_TIC_REPLACES_H

#include <cstdint>
#include <string>

#include "tic/fdbentry.h"
#include "tic/settings.h"

namespace mr {

// just_added: the entry this run appended, which is never marked.
void replaces(const std::string& TICReplaces, const DefaultTICSettings& TS,
              const AddedEntry& just_added);
int replace_area(uint16_t area, const std::string& TICReplaces, const AddedEntry& just_added);

}  // namespace mr

#endif
