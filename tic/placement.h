// CopyTICFile: an announced file copied out of the inbound directory with
// its date and time (or the current ones with TouchIncoming). The copy is
// written as a temporary file beside the destination and renamed into place,
// so a failed copy never leaves a half file or costs an older one.
#ifndef MOSSRAKE_TIC_PLACEMENT_H
#define MOSSRAKE_TIC_PLACEMENT_H

#include <string>

#include "tic/settings.h"
#include "tic/ticjournal.h"

namespace mr {

enum class Placed { kFailed, kCopied, kInPlace };

// Reports its own failure line; kInPlace when destination is the source.
Placed CopyTICFile(const std::string& source, const std::string& destination,
                   const DefaultTICSettings& TS);

// The same result by a rename when the incoming file is to go anyway
// (DeleteIncoming): renamed to a temporary name beside the destination,
// given the mode, owner and date a copy would have, renamed into place.
// MOSSFERN.JNL says "placed" first (see ticjournal.h), and *moved tells
// what was moved; on another file system or any failure it copies instead
// (moved left empty).
Placed MoveTICFile(const std::string& source, const std::string& destination, const DefaultTICSettings& TS,
                   const std::string& tic_key, const std::string& tic_path, MovedFile* moved);

}  // namespace mr

#endif
