// DOS wildcard matching for find-first: case-insensitive, name and extension
// matched apart, "*.*" matching names without an extension too, "?" matching
// one character or none at the end of a name part.
#ifndef MOSSRAKE_PLATFORM_WILDCARD_H
#define MOSSRAKE_PLATFORM_WILDCARD_H

#include <string>

namespace mr {

bool DosMatch(const std::string& pattern, const std::string& name);

}  // namespace mr

#endif
