// CopyTICFile: an announced file copied out of the inbound directory with
// its date and time (or the current ones with TouchIncoming). The copy is
// written as a temporary file beside the destination and renamed into place,
// so a failed copy never leaves a half file or costs an older one.
#ifndef MOSSRAKE_TIC_PLACEMENT_H
#define MOSSRAKE_TIC_PLACEMENT_H

#include <string>

#include "tic/settings.h"

namespace mr {

enum class Placed { kFailed, kCopied, kInPlace };

// Reports its own failure line; kInPlace when destination is the source.
Placed CopyTICFile(const std::string& source, const std::string& destination,
                   const DefaultTICSettings& TS);

}  // namespace mr

#endif
