/*
 * Turns names into text without blanks or control bytes and back, and bytes into plain hexadecimal
 * and back. Both encoders take their digits from one upper-case table, while both decoders accept
 * either case. The decoders build a local string and assign *out at the very end, so a failure
 * leaves it alone.
 */
#include "common/fieldcode.h"

namespace mr {

static const char kHex[] = "0123456789ABCDEF";  // an escape's digits and the bytes'

std::string EncodeField(const std::string& raw) {
  std::string s;
  s.reserve(raw.size());
  size_t run = 0;  // what needs no escape goes in by runs: a path has none
  for (size_t i = 0; i < raw.size(); ++i) {
    // Unsigned, or bytes from 0x80 up would count as below 0x20 where char is signed, and be
    // escaped.
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c > 0x20 && c != 0x7F && c != '%') continue;
    s.append(raw, run, i - run);
    // The high half comes first: a blank, 0x20, gives 2 and 0, so "%20".
    const char esc[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    s.append(esc, 3);
    run = i + 1;
  }
  s.append(raw, run, std::string::npos);
  return s;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool DecodeField(const std::string& coded, std::string* out) {
  std::string s;
  s.reserve(coded.size());
  for (size_t i = 0; i < coded.size(); ++i) {
    if (coded[i] != '%') {
      s.push_back(coded[i]);
      continue;
    }
    // A digit past the end counts as -1, so a text cut off after "%4" fails instead of being read
    // beyond its end.
    const int hi = i + 1 < coded.size() ? HexDigit(coded[i + 1]) : -1;
    const int lo = i + 2 < coded.size() ? HexDigit(coded[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    s.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  *out = s;
  return true;
}

std::string HexBytes(const std::string& bytes) {
  std::string s(2 * bytes.size(), '\0');
  size_t at = 0;
  for (unsigned char c : bytes) {
    s[at++] = kHex[c >> 4];
    s[at++] = kHex[c & 15];
  }
  return s;
}

bool UnhexBytes(const std::string& hex, std::string* out) {
  // An odd count makes no whole bytes; this check also keeps hex[i + k] inside the text.
  if (hex.size() % 2) return false;
  std::string r;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = hex[i + k];
      const int n = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (n < 0) return false;
      v = v * 16 + n;
    }
    r.push_back(static_cast<char>(v));
  }
  *out = r;
  return true;
}

}  // namespace mr
