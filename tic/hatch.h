// HATCH: a local file sent into a file echo: copied into the area (or the
// passthrough directory), entered in the file base as a TIC import enters
// one, and sent to every link of the area with a TIC that starts here
// (Origin and From our AKA, one Path line, Seenby us and the recipients).
#ifndef MOSSRAKE_TIC_HATCH_H
#define MOSSRAKE_TIC_HATCH_H

#include <string>

namespace mr {

// replaces: empty for none. False when nothing was hatched (said why).
bool Hatch(const std::string& area, const std::string& file, const std::string& replaces,
           const std::string& description);

}  // namespace mr

#endif
