/*
 * Parses, compares and formats FidoNet addresses. ParseFtnAddress first cuts off a name up to the
 * last comma and a domain before '#' or after '@', then reads the numbers from left to right with
 * Part, which moves a shared index. The result grows in a local and reaches *out once the whole
 * text is used up, so a failure leaves *out alone.
 */
#include "common/ftnaddr.h"

#include "common/alltrim.h"
#include "platform/dospath.h"

namespace mr {

namespace {

// A decimal part 0-65535 at s[*i]; moves *i past it.
bool Part(const std::string& s, size_t* i, uint16_t* out) {
  uint32_t v = 0;
  size_t start = *i;
  while (*i < s.size() && s[*i] >= '0' && s[*i] <= '9') {
    v = v * 10 + static_cast<uint32_t>(s[*i] - '0');
    // Checked after each digit, so v is at most 655359 here and cannot overflow, however many
    // digits follow.
    if (v > 65535) return false;
    ++*i;
  }
  // No digit at all, as after the slash in "2:280/" or at the minus in "2:-1/4".
  if (*i == start) return false;
  *out = static_cast<uint16_t>(v);
  return true;
}

bool Domain(const std::string& d) {
  if (d.empty() || d.size() > 64) return false;
  for (char c : d)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'))
      return false;
  return true;
}

}  // namespace

bool ParseFtnAddress(const std::string& text, FtnAddress* out, uint16_t default_zone) {
  std::string s = alltrim(text);
  // The last comma counts, so the name may hold commas itself.
  const size_t comma = s.rfind(',');
  if (comma != std::string::npos) s = alltrim(s.substr(comma + 1));  // "Sysop Name, 2:280/464"
  FtnAddress a;
  const size_t hash = s.find('#');
  if (hash != std::string::npos) {
    a.domain = s.substr(0, hash);
    if (!Domain(a.domain)) return false;
    s = s.substr(hash + 1);
  }
  const size_t at = s.find('@');
  if (at != std::string::npos) {
    // A domain in both places is refused, even when the two agree.
    if (!a.domain.empty()) return false;
    a.domain = s.substr(at + 1);
    if (!Domain(a.domain)) return false;
    s = s.substr(0, at);
  }
  size_t i = 0;
  if (s.find(':') != std::string::npos) {
    if (!Part(s, &i, &a.zone) || i >= s.size() || s[i] != ':') return false;
    ++i;
  } else if (default_zone != 0) {
    a.zone = default_zone;
  } else {
    return false;
  }
  if (!Part(s, &i, &a.net) || i >= s.size() || s[i] != '/') return false;
  ++i;
  if (!Part(s, &i, &a.node)) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!Part(s, &i, &a.point)) return false;
  }
  // Text left over fails the whole address: in "2:280/464x" the index stops at the x.
  if (i != s.size()) return false;
  *out = a;
  return true;
}

bool SameAddress(const FtnAddress& a, const FtnAddress& b) {
  if (a.zone != b.zone || a.net != b.net || a.node != b.node || a.point != b.point) return false;
  // Not transitive: 2:1/1@a and 2:1/1@b both match a bare 2:1/1 but not each other, so this cannot
  // serve as a key for sorting or lookup.
  return a.domain.empty() || b.domain.empty() || EqualNoCase(a.domain, b.domain);
}

std::string FormatFtnAddress(const FtnAddress& a) {
  std::string s = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) s += "." + std::to_string(a.point);
  return s;
}

}  // namespace mr
