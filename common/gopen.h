// The shared opener: every RemoteAccess file is opened through g_open, which
// waits (polling every 50 ms, up to time_out seconds; 0 or less is no limit)
// while the DOS access check for the open's kind fails for a reason other
// than a missing file or directory, and then opens with deny-none sharing.
#ifndef MOSSRAKE_COMMON_GOPEN_H
#define MOSSRAKE_COMMON_GOPEN_H

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"

namespace mr {

enum { kDenyNone = 64 };
constexpr int kPollMs = 50;

std::unique_ptr<File> g_open(const std::string& file_name, const char* open_mode,
                             int access_mode, int32_t time_out);

// g_open's wait alone: 0 when the access check passes, 2 when the file or
// its directory is missing, 1 after the time-out (*last_err: the last check's errno).
int WaitForAccess(const std::string& file_name, int mode, int32_t time_out, int* last_err);

// The usual call: deny none with config.FileTimeOut.
std::unique_ptr<File> OpenShared(const std::string& file_name, const char* open_mode);

}  // namespace mr

#endif
