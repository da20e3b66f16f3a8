// Fields of the program's own line-based files (journals, the queue, the
// done list) that hold names: any byte a Linux name can hold goes in, and
// no blank, tab, line end or other control byte comes out, so a field never
// runs into the next one or the next line. "%" and the bytes 0x00-0x20 and
// 0x7F are written as "%" and two upper-case hexadecimal digits.
#ifndef MOSSRAKE_COMMON_FIELDCODE_H
#define MOSSRAKE_COMMON_FIELDCODE_H

#include <string>

namespace mr {

std::string EncodeField(const std::string& raw);
// False (out unchanged) for a "%" that is not followed by two hex digits.
bool DecodeField(const std::string& coded, std::string* out);

// Bytes as upper-case hexadecimal digits, two a byte, and back (false for
// anything else).
std::string HexBytes(const std::string& bytes);
bool UnhexBytes(const std::string& hex, std::string* out);

}  // namespace mr

#endif
