#include "common/config.h"

namespace mr {

RAUtilConfig config;

}  // namespace mr
