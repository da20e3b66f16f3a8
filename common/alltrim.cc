/*
 * Strips blanks and tabs from both ends, in place for a char buffer and as a new string for
 * std::string; line ends and other control characters stay.
 */
#include "common/alltrim.h"

#include <cstring>

namespace mr {

void alltrim(char* string) {
  size_t n = strlen(string);
  if (n == 0) return;
  size_t lead = 0;
  while (lead < n && (string[lead] == ' ' || string[lead] == '\t')) ++lead;
  if (lead) {
    // The + 1 carries the terminating zero along; the two ranges overlap, which memmove allows.
    memmove(string, string + lead, n - lead + 1);
    n -= lead;
  }
  while (n > 0 && (string[n - 1] == ' ' || string[n - 1] == '\t')) string[--n] = 0;
}

std::string alltrim(const std::string& s) {
  const char* p = s.c_str();
  size_t e = strlen(p);  // a NUL inside ends the text, as it always has
  size_t b = 0;
  while (b < e && (p[b] == ' ' || p[b] == '\t')) ++b;
  while (e > b && (p[e - 1] == ' ' || p[e - 1] == '\t')) --e;
  return std::string(p + b, e - b);
}

}  // namespace mr
