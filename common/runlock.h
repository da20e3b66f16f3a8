// One writing run per BBS tree: an flock on MOSSRAKE.LCK in the RemoteAccess
// system directory. The holder writes its pid into the file so a second run
// can say whom it waited for; the kernel drops the lock with the process,
// so a killed run never leaves a stale one. The nodes never see it.
#ifndef MOSSRAKE_COMMON_RUNLOCK_H
#define MOSSRAKE_COMMON_RUNLOCK_H

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"

namespace mr {

enum class LockKind { kNone, kShared, kExclusive };

std::string RunLockPath();  // RAPath + "\MOSSRAKE.LCK"

class RunLock {
 public:
  // Waits up to time_out seconds (0 or less: no limit). 0 when held, else
  // the exit code: 5 when another run kept the tree, 4 when the lock file
  // could not be opened (one line printed either way).
  int Take(LockKind kind, int32_t time_out);

 private:
  std::unique_ptr<File> f_;
};

}  // namespace mr

#endif
