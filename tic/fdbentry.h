// AddTICFileDesc: one entry appended to an area's FDBn.HDR, FDBn.IDX and
// FDBn.TXT, all or nothing; the description from a file inside the archive
// ([CommentFiles] of mossrake.ini, extracted by the archiver's uncompress
// template in TempDirectory) or from the TIC's DESC lines.
#ifndef MOSSRAKE_TIC_FDBENTRY_H
#define MOSSRAKE_TIC_FDBENTRY_H

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"
#include "tic/settings.h"
#include "tic/ticjournal.h"
#include "tic/ticrun_state.h"

namespace mr {

constexpr size_t kMaxDescBytes = 64 * 1024;
// The FDBn.TXT bytes (without the closing NUL) of description lines, each
// ended by "\n", as a description file written and read back in DOS text
// mode gives them.
std::string DescriptionText(const std::string& lines);

struct AddedEntry {
  int32_t area = 0;
  int64_t index = -1;  // record number of the new header in FDBn.HDR, from 0
};

// False (a line reported) when nothing was added. The entry goes through
// the run's journal (ticjournal.h), which says "entered" for tic_key when it
// returns true.
// moved: the file was renamed out of the inbound for it (noted in the
// entry's journal, so a take-back puts the file back).
// desc_lines: the TIC's description (see DescriptionText). ra_ini:
// mossrake.ini, for the archivers and [CommentFiles].
bool AddTICFileDesc(const DefaultTICSettings& TS, const IniFile& ra_ini, const std::string& file_name,
                    const std::string& name, uint32_t CRC, const std::string& TICArea,
                    const std::string& desc_lines, const std::string& tic_key, AddedEntry* added,
                    TicJournal* journal, const MovedFile* moved = nullptr, TicRunState* run = nullptr);

// UploaderName with its "%s" replaced (as text) by the area tag, cut to 35.
std::string UploaderText(const std::string& uploader_name, const std::string& tic_area);

}  // namespace mr

#endif
