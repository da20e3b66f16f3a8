// RAUtilConfig, the run's global settings: filled once at start-up from the
// RA variable, mossrake.ini and CONFIG.RA, read-only afterwards.
#ifndef MOSSRAKE_COMMON_CONFIG_H
#define MOSSRAKE_COMMON_CONFIG_H

#include <cstdint>

namespace mr {

struct RAUtilConfig {
  char RAPath[60];           // at most 59 characters
  char FileBasePath[60];     // from CONFIG.RA
  char MessageBasePath[60];  // from CONFIG.RA
  int32_t FileTimeOut;       // seconds; 0 or less waits without end
  char TempDir[255];         // at most 254 characters
};

extern RAUtilConfig config;

// For commands that need CONFIG.RA's file base: false (one line printed)
// when it is empty, so nothing is built at a drive's root.
bool NeedFileBase();

}  // namespace mr

#endif
