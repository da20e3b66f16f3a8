// Command templates of the sysop's settings (archivers' Comment and
// uncompress, the upload processor): each placeholder is replaced by its
// value as exactly one shell word, wherever the template put it: bare, inside
// "...", or inside '...' (the quote is closed, the value put in single
// quotes, the quote opened again), so no file name can ever run a command.
#ifndef MOSSRAKE_COMMON_COMMAND_H
#define MOSSRAKE_COMMON_COMMAND_H

#include <string>
#include <utility>
#include <vector>

namespace mr {

// Fills the first occurrence of each placeholder ("^d", "%s", ...) with its
// value. False (and *out untouched) when one of them is not in tpl.
bool FillCommand(const std::string& tpl, const std::vector<std::pair<std::string, std::string>>& values,
                 std::string* out);

// Whether a name from outside (a TIC's file, a file found on disk) may go
// into a command at all: quoting holds for one shell, but a template that
// runs a shell itself (sh -c '... %s', eval) reads the name again. A name
// holding any of $ ` ( ) & ; | < > ! ' " \ * ? [ ] { }, a blank or a control
// character is never given to a command.
bool ShellPlainName(const std::string& name);
// The characters ShellPlainName refuses, as the messages list them.
constexpr char kShellSpecial[] = "$ ` ( ) & ; | < > ! ' \" \\ * ? [ ] { }";

}  // namespace mr

#endif
