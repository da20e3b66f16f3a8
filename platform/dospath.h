// DOS path text: splitting a DOS path into drive, directory and name as the
// DOS fnsplit does, and turning one into a slash path with its drive apart.
#ifndef MOSSRAKE_PLATFORM_DOSPATH_H
#define MOSSRAKE_PLATFORM_DOSPATH_H

#include <string>

namespace mr {

struct SplitPath {
  std::string drive;  // "C:" or empty
  std::string dir;    // directory with its trailing separator, or empty
  std::string name;   // name part without extension
  std::string ext;    // extension with its dot, or empty
};

// fnsplit: the last component after a "\", "/" or drive colon is the file name.
SplitPath FnSplit(const std::string& path);

// Name and extension of a path (its last component).
std::string BaseName(const std::string& path);

// Backslashes become slashes and doubled separators collapse. A leading
// drive letter is returned apart (0 when none) and removed from *rest.
void NormalizeDosPath(const std::string& dos, char* drive, std::string* rest);

// ASCII-only, locale-free case-insensitive comparison.
bool EqualNoCase(const std::string& a, const std::string& b);
std::string UpperAscii(std::string s);
std::string LowerAscii(std::string s);

}  // namespace mr

#endif
