// The text of an operating-system error number, the one place that asks the
// C library for it, so every message says a failure the same way.
#ifndef MOSSRAKE_PLATFORM_ERROR_H
#define MOSSRAKE_PLATFORM_ERROR_H

#include <string>

namespace mr {

// The program's own error number (beyond the system's): a path that names a
// FIFO, a device or a socket where a plain file must be. Nothing opens one.
constexpr int kNotPlainFile = 0x10001;

std::string ErrorText(int err);

}  // namespace mr

#endif
