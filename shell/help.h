// The usage texts: one screen per command word (DESC too) and the general
// usage screen, printed exactly as they have always read. Which screen a
// command has is its row's in the command table (dispatch.h).
#ifndef MOSSRAKE_SHELL_HELP_H
#define MOSSRAKE_SHELL_HELP_H

#include <string>

namespace mr {

// The screens, each a list of lines ending in nullptr.
namespace screens {
extern const char* const kFcopy[];
extern const char* const kMcopy[];
extern const char* const kFmove[];
extern const char* const kMmove[];
extern const char* const kFset[];
extern const char* const kFjustify[];
extern const char* const kMjustify[];
extern const char* const kGif[];
extern const char* const kDesc[];
extern const char* const kLog[];
extern const char* const kFixonline[];
extern const char* const kArccomment[];
extern const char* const kDupesearch[];
extern const char* const kMimport[];
extern const char* const kFimport[];
extern const char* const kAreasbbs[];
extern const char* const kTic[];
extern const char* const kHatch[];
extern const char* const kPost[];
extern const char* const kFilefix[];
extern const char* const kMdelete[];
extern const char* const kMcompress[];
extern const char* const kGeneral[];
}  // namespace screens

void help(const std::string& command);
// Whether a command word has a help screen of its own.
bool HasScreen(const std::string& command);

}  // namespace mr

#endif
