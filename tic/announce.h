// Announcements of the files a TIC run (or HATCH) added, listed per area
// (name, size, first description line): AnnounceFile appends one block to
// a text file (CP437, CR LF); AnnounceArea posts them into a JAM message
// area of MESSAGES.RA as one message (jam/post), in numbered parts when
// they are long.
#ifndef MOSSRAKE_TIC_ANNOUNCE_H
#define MOSSRAKE_TIC_ANNOUNCE_H

#include <string>
#include <vector>

#include "common/ini.h"
#include "tic/ticrun_state.h"

namespace mr {

std::string AnnouncementBlock(const std::vector<AddedFile>& added, const std::string& stamp);
// Appends the block; false (and said) when the file cannot take it.
bool Announce(const std::string& path, const std::vector<AddedFile>& added);

// The message's parts: lines of at most part_bytes in all each (an area's
// heading comes again at the top of a part it runs on into).
constexpr size_t kAnnouncePartBytes = 12 * 1024;
std::vector<std::vector<std::string>> AnnouncementParts(const std::vector<AddedFile>& added, const std::string& stamp,
                                                        size_t part_bytes = kAnnouncePartBytes);
// With [Options] AnnounceArea= of MOSSFERN.INI: posts what was added
// (AnnounceFrom=, AnnounceTo=, AnnounceSubject=; the second part on with
// " #2", " #3" after the subject). Nothing when nothing was added; a dry
// run says what it would post. False (and said) when it could not post.
bool PostAnnouncement(const IniFile& ini, const std::vector<AddedFile>& added, bool dry_run);

}  // namespace mr

#endif
