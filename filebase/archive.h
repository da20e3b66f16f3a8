// Archives: the type of a file from the signatures in mossrake.ini
// ([Archivers] and one section per archiver with AS1..AS4), command
// templates with their placeholders filled in safely, and ARCCOMMENT.
#ifndef MOSSRAKE_FILEBASE_ARCHIVE_H
#define MOSSRAKE_FILEBASE_ARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/ini.h"

namespace mr {

// Names the first archiver of mossrake.ini whose signature matches the
// file; empty when the file cannot be opened or none matches.
void check_file_type(const IniFile& ra_ini, const std::string& file_name, std::string* archiver_name);
// The same for the file's first bytes (have of them).
void ArchiverOfBytes(const IniFile& ra_ini, const uint8_t* bytes, size_t have, std::string* archiver_name);
void arc_comment(const std::string& comment_name, const std::string& path);

// Fills the first "^d" and the first "^s" of a template in one pass, each
// value one shell word wherever the template put it (FillCommand). False
// when either is missing.
bool FillTemplate(const std::string& tpl, const std::string& d_value, const std::string& s_value,
                  std::string* out);
// A DOS path as the Linux program sees it: mapped and made absolute.
std::string ShellPath(const std::string& dos_path);

}  // namespace mr

#endif
