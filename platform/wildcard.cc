#include "platform/wildcard.h"

namespace mr {

static char Up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// One name part against one pattern part. "*" takes the rest of the part;
// "?" takes one character, or none when the name part has ended.
static bool MatchPart(const std::string& p, const std::string& n) {
  size_t i = 0, j = 0;
  for (; i < p.size(); ++i) {
    if (p[i] == '*') return true;
    if (p[i] == '?') {
      if (j < n.size()) ++j;
      continue;
    }
    if (j >= n.size() || Up(p[i]) != Up(n[j])) return false;
    ++j;
  }
  return j == n.size();
}

static void Split(const std::string& s, std::string* base, std::string* ext) {
  size_t dot = s.find_last_of('.');
  if (dot == std::string::npos || s == "." || s == "..") {
    *base = s;
    ext->clear();
  } else {
    *base = s.substr(0, dot);
    *ext = s.substr(dot + 1);
  }
}

bool DosMatch(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || pattern == "*") return pattern == "*.*" || name.find('.') == std::string::npos;
  std::string pb, pe, nb, ne;
  Split(pattern, &pb, &pe);
  Split(name, &nb, &ne);
  return MatchPart(pb, nb) && MatchPart(pe, ne);
}

}  // namespace mr
