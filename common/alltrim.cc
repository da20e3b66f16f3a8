#include "common/alltrim.h"

#include <cstring>

namespace mr {

void alltrim(char* string) {
  size_t n = strlen(string);
  if (n == 0) return;
  size_t lead = 0;
  while (lead < n && (string[lead] == ' ' || string[lead] == '\t')) ++lead;
  if (lead) {
    memmove(string, string + lead, n - lead + 1);
    n -= lead;
  }
  while (n > 0 && (string[n - 1] == ' ' || string[n - 1] == '\t')) string[--n] = 0;
}

std::string alltrim(const std::string& s) {
  std::string t(s.c_str());  // a NUL inside ends the text, as it always has
  size_t b = t.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = t.find_last_not_of(" \t");
  return t.substr(b, e - b + 1);
}

}  // namespace mr
