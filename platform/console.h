// Console text: the program's messages are CP437 bytes; a UTF-8 terminal
// gets them converted, anything else gets the bytes as they are.
#ifndef MOSSRAKE_PLATFORM_CONSOLE_H
#define MOSSRAKE_PLATFORM_CONSOLE_H

#include <cstdint>
#include <string>

namespace mr {

std::string Cp437ToUtf8(const std::string& cp437);

}  // namespace mr

#endif
