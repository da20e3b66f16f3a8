/*
 * Words an error number, catching the program's own before strerror.
 */
#include "platform/error.h"

#include <cstring>

namespace mr {

std::string ErrorText(int err) {
  if (err == kNotPlainFile) return "not a plain file: a FIFO, a device or a socket";
  return strerror(err);
}

}  // namespace mr
