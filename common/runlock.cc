#include "common/runlock.h"

#include <cerrno>
#include <cstring>

#include "common/config.h"
#include "common/gopen.h"
#include "platform/console.h"
#include "platform/error.h"

namespace mr {

std::string RunLockPath() { return std::string(config.RAPath) + "\\MOSSRAKE.LCK"; }

// The pid the holder wrote, or 0.
static long Holder(File* f) {
  char buf[32] = {0};
  if (!f->Seek(0)) return 0;
  f->Read(buf, sizeof buf - 1);
  return strtol(buf, nullptr, 10);
}

int RunLock::Take(LockKind kind, int32_t time_out) {
  if (kind == LockKind::kNone) return 0;
  const std::string path = RunLockPath();
  int err = 0;
  f_ = env().Open(path, kind == LockKind::kExclusive ? "a+b" : "rb", &err);
  // flock needs no write access: a lock file another user (root) made, or a
  // read-only tree, still locks through a read-only open.
  if (!f_ && kind == LockKind::kExclusive && (err == EACCES || err == EPERM || err == EROFS))
    f_ = env().Open(path, "rb", &err);
  if (!f_) {
    // A look that writes nothing needs no lock file of its own.
    if (kind == LockKind::kShared) return 0;
    console().Problem(Bullet("Error - could not open the run lock ") + path + " (" + ErrorText(err) +
                  "); nothing was changed.\n");
    return 4;
  }
  const int64_t start = env().MonotonicMs();
  bool said = false;
  for (;;) {
    int e = f_->TryLock(kind == LockKind::kExclusive);
    if (e == 0) break;
    if (e != EWOULDBLOCK && e != EINTR) {
      console().Problem(Bullet("Error - could not lock ") + path + " (" + ErrorText(e) + "); nothing was changed.\n");
      f_.reset();
      return 4;
    }
    const int64_t waited = env().MonotonicMs() - start;
    long pid = Holder(f_.get());
    const std::string who = pid > 0 ? " (pid " + std::to_string(pid) + ")" : std::string();
    if (time_out > 0 && waited >= int64_t{time_out} * 1000) {
      console().End(Bullet("Another MOSSRAKE run") + who + " is working on this BBS tree; waited " +
                std::to_string(waited / 1000) + " seconds, nothing was changed.\n");
      f_.reset();
      return 5;
    }
    // Someone at a terminal learns once what the run waits for.
    if (!said && waited >= 1000 && console().StderrIsTerminal()) {
      said = true;
      console().Err(Bullet("Waiting for the run lock") + (pid > 0 ? " held by pid " + std::to_string(pid) : "") +
                " (up to " + std::to_string(time_out) + " seconds)...\n");
    }
    env().SleepMs(kPollMs);
  }
  if (kind == LockKind::kExclusive) {
    const std::string pid = std::to_string(env().Pid()) + "\n";
    if (!(f_->Truncate(0) && f_->Write(pid) == pid.size() && f_->Flush())) {
      // The lock holds all the same; only the name of its holder is missing.
    }
  }
  return 0;
}

}  // namespace mr
