#include "common/gopen.h"

#include <cerrno>
#include <cstring>

#include "common/config.h"
#include "platform/console.h"
#include "platform/error.h"

namespace mr {

std::unique_ptr<File> g_open(const std::string& file_name, const char* open_mode,
                             int access_mode, int32_t time_out) {
  (void)access_mode;  // deny none is an ordinary open here
  LooksHold hold;  // the check's look serves the open
  int mode = 0;
  bool create = false;
  if (strstr(open_mode, "r+") || strstr(open_mode, "R+")) {
    mode = kAccessReadWrite;
  } else if (strchr(open_mode, 'r') || strchr(open_mode, 'R')) {
    mode = kAccessRead;
  } else if (strchr(open_mode, 'w') || strchr(open_mode, 'W')) {
    mode = kAccessWrite;
    create = true;
  } else if (strchr(open_mode, 'a') || strchr(open_mode, 'A')) {
    mode = kAccessWrite;
    create = true;
  }
  // A read is let through whenever the file is there, which its open says
  // as well: no check first (the check and its waits follow a failed open).
  if (mode == kAccessRead)
    if (std::unique_ptr<File> f = env().Open(file_name, open_mode)) return f;
  int last_err = 0;
  int stay_here = WaitForAccess(file_name, mode, time_out, &last_err);
  if (stay_here == 0 || (stay_here == 2 && create)) return env().Open(file_name, open_mode);
  // The cause the caller reports is the last check's, not a stale errno.
  errno = last_err != 0 ? last_err : ENOENT;
  return nullptr;
}

int WaitForAccess(const std::string& file_name, int mode, int32_t time_out, int* last_err) {
  const int64_t start_time = env().Now();
  const int64_t start_ms = env().MonotonicMs();
  bool said = false;
  int stay_here;
  for (;;) {
    int err = env().Access(file_name, mode);
    if (last_err) *last_err = err;
    stay_here = err == 0 ? 0 : -1;
    if (time_out > 0 && env().Now() - start_time > time_out) stay_here = 1;
    // A missing directory on the path (ENOTDIR) can no more appear by
    // waiting than a missing file can.
    if (stay_here == -1 && (err == ENOENT || err == ENOTDIR)) stay_here = 2;
    if (stay_here >= 0) break;
    // Someone at a terminal learns once what the run waits for.
    if (!said && env().MonotonicMs() - start_ms >= 1000 && console().StderrIsTerminal()) {
      said = true;
      console().Err(Bullet("Waiting for ") + file_name + " (" + ErrorText(err) + ", held by a node or read-only; up to " +
                std::to_string(time_out) + " seconds)...\n");
    }
    env().SleepMs(kPollMs);
    LookAgain();
  }
  return stay_here;
}

std::unique_ptr<File> OpenShared(const std::string& file_name, const char* open_mode) {
  return g_open(file_name, open_mode, kDenyNone, config.FileTimeOut);
}

}  // namespace mr
