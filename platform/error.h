// The text of an operating-system error number, the one place that asks the
// C library for it, so every message says a failure the same way.
#ifndef MOSSRAKE_PLATFORM_ERROR_H
#define MOSSRAKE_PLATFORM_ERROR_H

#include <string>

namespace mr {

std::string ErrorText(int err);

}  // namespace mr

#endif
