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

}  // namespace mr

#endif
