// CopyTICFile: an announced file copied out of the inbound directory with
// its date and time (or the current ones with TouchIncoming). The copy is
// written as a temporary file beside the destination and renamed into place,
// so a failed copy never leaves a half file or costs an older one. The copy
// can be made beside the CRC check, in one pass with it (StageTICCopy).
#ifndef MOSSRAKE_TIC_PLACEMENT_H
#define MOSSRAKE_TIC_PLACEMENT_H

#include <memory>
#include <string>

#include "platform/env.h"
#include "tic/settings.h"
#include "tic/ticjournal.h"

namespace mr {

enum class Placed { kFailed, kCopied, kInPlace };

// A copy of source made while its CRC-32 is read (the CRC check's own pass),
// in a temporary file beside destination; the temporary file is removed
// when it is not taken.
struct StagedCopy {
  std::string source, destination, temp;
  FindEntry source_entry;
  std::unique_ptr<File> out;
  int error = 0;  // the copy failed (errno): said when the copy is due
  StagedCopy() = default;
  StagedCopy(const StagedCopy&) = delete;
  StagedCopy& operator=(const StagedCopy&) = delete;
  ~StagedCopy();
};

// The copy and the CRC-32 of source in one pass; null (nothing left behind)
// when the CRC could not be read so, and the caller reads it itself. A file
// that is to go anyway, an upload processor between the check and the copy,
// or a dry run never stage: the caller decides.
std::unique_ptr<StagedCopy> StageTICCopy(const std::string& source, const std::string& destination,
                                         uint32_t* crc);

// Reports its own failure line; kInPlace when destination is the source.
// A staged copy of the same source and destination is taken instead of
// copying again.
// dry_run: says what it would do and does nothing.
Placed CopyTICFile(const std::string& source, const std::string& destination,
                   const DefaultTICSettings& TS, bool dry_run, StagedCopy* staged = nullptr);

// The same result by a rename when the incoming file is to go anyway
// (DeleteIncoming): renamed to a temporary name beside the destination,
// given the mode, owner and date a copy would have, renamed into place.
// MOSSFERN.JNL says "placed" first (see ticjournal.h), and *moved tells
// what was moved; on another file system or any failure it copies instead
// (moved left empty).
Placed MoveTICFile(const std::string& source, const std::string& destination, const DefaultTICSettings& TS,
                   bool dry_run, const std::string& tic_key, const std::string& tic_path, TicJournal* journal,
                   MovedFile* moved);

}  // namespace mr

#endif
