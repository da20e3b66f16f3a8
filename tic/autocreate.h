// AutoCreate: a new FILES.RA area for an echo tag an uplink sends first,
// made from the template area as FIMPORT makes one (the first free record,
// RemoteAccess 2.50 numbering and the RDX kept right), with its directory
// under a base directory, and its section appended to MOSSFERN.INI.
#ifndef MOSSRAKE_TIC_AUTOCREATE_H
#define MOSSRAKE_TIC_AUTOCREATE_H

#include <cstdint>
#include <string>

#include "common/ftnaddr.h"
#include "common/records.h"
#include "tic/hub.h"

namespace mr {

// A tag that can name a section and an area: no blank, control character,
// path separator or INI punctuation, at most 40 characters.
bool AutoCreateTagSafe(const std::string& tag);

// Makes the area (or takes an area already named tag, left by a run killed
// before the section was written) and the section, in MOSSFERN.INI and in
// *ini. False (said) when nothing usable was made. *area and *record tell
// the new area.
bool AutoCreateArea(const Hub& hub, IniRef* ini, const std::string& tag, const std::string& description,
                    const FtnAddress& sender, int32_t* area, FILESrecord* record, bool dry_run);

}  // namespace mr

#endif
