// The usage texts: one screen per command word (DESC too) and the general
// usage screen, printed exactly as they have always read.
#ifndef MOSSRAKE_SHELL_HELP_H
#define MOSSRAKE_SHELL_HELP_H

#include <string>

namespace mr {

void help(const std::string& command);
// Whether a command word has a help screen of its own.
bool HasScreen(const std::string& command);

}  // namespace mr

#endif
