#include "platform/dospath.h"

namespace mr {

SplitPath FnSplit(const std::string& path) {
  SplitPath sp;
  std::string rest = path;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    sp.drive = rest.substr(0, 2);
    rest = rest.substr(2);
  }
  size_t slash = rest.find_last_of("\\/");
  if (slash != std::string::npos) {
    sp.dir = rest.substr(0, slash + 1);
    rest = rest.substr(slash + 1);
  }
  size_t dot = rest.find_last_of('.');
  if (dot != std::string::npos && rest != "." && rest != "..") {
    sp.name = rest.substr(0, dot);
    sp.ext = rest.substr(dot);
  } else {
    sp.name = rest;
  }
  return sp;
}

std::string BaseName(const std::string& path) {
  SplitPath sp = FnSplit(path);
  return sp.name + sp.ext;
}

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
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  *rest = out;
}

static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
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
