#include "platform/error.h"

#include <cstring>

namespace mr {

std::string ErrorText(int err) { return strerror(err); }

}  // namespace mr
