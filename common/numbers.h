// Number conversion as the DOS run-time library did it: a 32-bit atol that
// wraps (glibc's is 64-bit and saturates), and the 32-bit strtoul of CRC lines.
#ifndef MOSSRAKE_COMMON_NUMBERS_H
#define MOSSRAKE_COMMON_NUMBERS_H

#include <cstdint>
#include <string>

namespace mr {

// Leading white space, an optional sign, decimal digits up to the first other
// character; no digits gives 0. Arithmetic wraps in 32 bits.
int32_t Atol32(const char* s);
inline int32_t Atol32(const std::string& s) { return Atol32(s.c_str()); }
// Base 16 as strtoul(s, 0, 16) on a 32-bit system: optional 0x, saturating.
uint32_t StrToUl16(const char* s);
// printf("%i") / ("%li") helpers for the 16- and 32-bit values of the messages.
std::string Dec(long v);

}  // namespace mr

#endif
