/*
 * Defines the global config and a guard that prints one line and fails while FileBasePath is
 * empty.
 */
#include "common/config.h"

#include "platform/console.h"
#include "platform/env.h"

namespace mr {

RAUtilConfig config;

bool NeedFileBase() {
  if (config.FileBasePath[0]) return true;
  console().Problem(Bullet("Error - CONFIG.RA names no file base directory; nothing was changed.\n"));
  return false;
}

}  // namespace mr
