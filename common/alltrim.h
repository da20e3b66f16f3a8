// alltrim: removes leading and trailing blanks and tabs of a zero-terminated
// text in place.
#ifndef MOSSRAKE_COMMON_ALLTRIM_H
#define MOSSRAKE_COMMON_ALLTRIM_H

#include <string>

namespace mr {

void alltrim(char* string);
std::string alltrim(const std::string& s);

}  // namespace mr

#endif
