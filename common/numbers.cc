/*
 * Turns text into 32-bit numbers and longs into decimal text; the sums are done in unsigned types,
 * where overflow wraps instead of being undefined.
 */
#include "common/numbers.h"

namespace mr {

static bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int32_t Atol32(const char* s) {
  while (IsSpace(*s)) ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  uint32_t v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10u + static_cast<uint32_t>(*s++ - '0');
  // Negated while unsigned, so "-2147483648" needs no special case.
  if (neg) v = 0u - v;
  return static_cast<int32_t>(v);
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t StrToUl16(const char* s) {
  while (IsSpace(*s)) ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  // Skipped only before a hex digit: "0x" alone reads as the digit 0 and stops at the x.
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && HexDigit(s[2]) >= 0) s += 2;
  uint64_t v = 0;
  bool over = false;
  for (int d; (d = HexDigit(*s)) >= 0; ++s) {
    v = v * 16 + static_cast<uint64_t>(d);
    // Stays set, so the answer holds even when a very long input wraps v itself; the sign is then
    // ignored.
    if (v > 0xFFFFFFFFull) over = true;
  }
  if (over) return 0xFFFFFFFFu;
  uint32_t r = static_cast<uint32_t>(v);
  return neg ? 0u - r : r;
}

std::string Dec(long v) { return std::to_string(v); }

}  // namespace mr
