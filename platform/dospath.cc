/*
 * Splits and rewrites DOS paths purely as text, without asking the file system. FnSplit and
 * BaseName take their cut points from the same two helpers, so they agree on where the file name
 * starts. The case functions change ASCII letters only.
 */
#include "platform/dospath.h"

namespace mr {

// Where the drive of a DOS path ends ("X:" first: 2, else 0).
static size_t DriveEnd(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
                 ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))
             ? 2
             : 0;
}

// Where the name of a DOS path starts: after the drive and the last slash.
static size_t NameStart(const std::string& path) {
  const size_t drive = DriveEnd(path);
  const size_t slash = path.find_last_of("\\/");
  // With no slash the name starts right after the drive: "C:NEWS.TXT" gives 2.
  return slash != std::string::npos && slash >= drive ? slash + 1 : drive;
}

SplitPath FnSplit(const std::string& path) {
  SplitPath sp;
  const size_t drive = DriveEnd(path), name = NameStart(path);
  sp.drive.assign(path, 0, drive);
  sp.dir.assign(path, drive, name - drive);
  const size_t dot = path.find_last_of('.');
  const size_t rest = path.size() - name;
  // "." and ".." are whole names; without this test ".." would split into name "." and extension
  // ".".
  const bool dots = (rest == 1 && path[name] == '.') || (rest == 2 && path.compare(name, 2, "..") == 0);
  // A dot before the name belongs to a directory: in "C:\A.B\FILE" it is at 4 and the name starts
  // at 7, so there is no extension.
  if (dot != std::string::npos && dot >= name && !dots) {
    sp.name.assign(path, name, dot - name);
    sp.ext.assign(path, dot, std::string::npos);
  } else {
    sp.name.assign(path, name, std::string::npos);
  }
  return sp;
}

std::string BaseName(const std::string& path) { return path.substr(NameStart(path)); }

void NormalizeDosPath(const std::string& dos, char* drive, std::string* rest) {
  std::string s = dos;
  *drive = 0;
  if (s.size() >= 2 && s[1] == ':' &&
      ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
    *drive = static_cast<char>(s[0] >= 'a' ? s[0] - 32 : s[0]);
    s = s.substr(2);
  }
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\\') c = '/';
    // Runs after the backslash was turned, so mixed pairs collapse too: "C:\RA\/MSG" gives 'C' and
    // "/RA/MSG".
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  *rest = out;
}

static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  // Equal sizes also keep b[i] within range in the loop.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

}  // namespace mr
