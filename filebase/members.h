// Archive members read in this process (libarchive), for the description a
// received archive carries: ZIP, 7-Zip, RAR, LHA/LZH, CAB and tar with its
// compressions. The archive is read through the Env, so the fault and kill
// tables reach it; nothing is written. A build without libarchive reads no
// archive here (the archivers' templates serve).
#ifndef MOSSRAKE_FILEBASE_MEMBERS_H
#define MOSSRAKE_FILEBASE_MEMBERS_H

#include <cstddef>
#include <string>

#include "platform/env.h"

namespace mr {

// Whether this build reads archives in process.
bool InProcessArchives();

enum class Member {
  kFound,      // *bytes holds it (up to max bytes; *more when it is longer)
  kNotThere,   // the archive was read and has no such plain member
  kCannot,     // not a format read here, or the archive could not be read
};

// The first bytes looked at to know an archive's format.
constexpr size_t kArchiveHead = 512;

// The first plain member whose stored name is `name` (any case, as an
// archiver's case-insensitive extraction takes it) of the archive open as
// file, whose first bytes are head; read up to max bytes, nothing after
// them decompressed. *stored: its name as stored.
Member ReadMember(File* file, const std::string& head, const std::string& name, size_t max, std::string* bytes,
                  bool* more, std::string* stored);

}  // namespace mr

#endif
