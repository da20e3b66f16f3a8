// LOG: every RA.LOG below a directory cut to about a size, keeping its
// newest whole lines. The kept tail is found by seeking near the end and
// the trimmed copy replaces the log in one rename.
#ifndef MOSSRAKE_FILEBASE_LOGTRIM_H
#define MOSSRAKE_FILEBASE_LOGTRIM_H

#include <cstdint>
#include <string>

#include "platform/env.h"

namespace mr {

void log(const std::string& path, const std::string& file_name, int32_t size);
void trim_file(const std::string& file_name, int64_t file_size, int32_t size);

// Where the kept tail starts: pieces (a line up to its line feed, or 254
// bytes of a longer one) are kept when they end less than size bytes before
// file_size. Reads only near the tail.
int64_t KeptTailStart(File* f, int64_t file_size, int64_t size);

}  // namespace mr

#endif
