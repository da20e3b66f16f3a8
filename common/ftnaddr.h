// FidoNet addresses: "z:n/f" (3D), "z:n/f.p" (4D), with "@domain" (5D) or
// as "domain#z:n/f.p", after an optional "Name, " as TIC FROM lines write
// them. Parts are 0-65535; ".0" is no point. Two addresses are the same when
// zone, net, node and point are, and their domains too when both name one.
#ifndef MOSSRAKE_COMMON_FTNADDR_H
#define MOSSRAKE_COMMON_FTNADDR_H

#include <cstdint>
#include <string>

namespace mr {

struct FtnAddress {
  uint16_t zone = 0, net = 0, node = 0, point = 0;
  std::string domain;  // empty when none was given
};

// False for anything that is no such address (nothing is guessed). A bare
// "n/f" takes default_zone when it is not 0.
bool ParseFtnAddress(const std::string& text, FtnAddress* out, uint16_t default_zone = 0);
bool SameAddress(const FtnAddress& a, const FtnAddress& b);
// "z:n/f" or "z:n/f.p": no ".0", no domain.
std::string FormatFtnAddress(const FtnAddress& a);

}  // namespace mr

#endif
