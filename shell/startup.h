// Start-up: banner, mossrake.ini ([Defaults], [Drives]), the RemoteAccess
// system directory, CONFIG.RA and the global config record; then dispatch.
#ifndef MOSSRAKE_SHELL_STARTUP_H
#define MOSSRAKE_SHELL_STARTUP_H

#include <string>
#include <vector>

#include "shell/dispatch.h"

namespace mr {

extern const std::string kBanner;

// Steps 2 to 11 of start-up; 0 when config is filled, else the exit code.
int StartUp();
// The whole run after the program name: banner, start-up, dispatch.
int RunMossrake(const std::vector<std::string>& words, const Routines& r);
// The Linux-style --version and --help, answered without any BBS tree.
bool LinuxOption(const std::vector<std::string>& words, int* exit_code);
// The options before the command word: -c DIR (or MOSSRAKE_HOME) names the
// directory of mossrake.ini and MOSSFERN.INI, -q prints only problems and
// the summary. Removes them from words; false (*exit_code set, one line
// printed) when the directory cannot be used.
bool RunOptions(std::vector<std::string>* words, int* exit_code);

}  // namespace mr

#endif
