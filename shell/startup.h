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
// The options before the command word, as getopt_long takes them: -c DIR,
// -cDIR, --config DIR, --config=DIR (or MOSSRAKE_HOME) name the directory
// of mossrake.ini and MOSSFERN.INI; -q/--quiet, -h/--help, -V/--version;
// short ones bundle (-qc DIR); -- ends them. Removes them from words; false
// (*exit_code set, one line printed) when the run ends here: an unknown
// option or -c without a directory (2), help or version (0).
struct Options {
  bool quiet = false, help = false, version = false;
  std::string home;
};
bool ParseOptions(std::vector<std::string>* words, Options* o, int* exit_code);
// ParseOptions, then -q set, help or the version printed, the directory entered.
bool RunOptions(std::vector<std::string>* words, int* exit_code);

}  // namespace mr

#endif
