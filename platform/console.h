// Console text: the program's messages are CP437 bytes; a UTF-8 terminal
// gets them converted, anything else gets the bytes as they are.
#ifndef MOSSRAKE_PLATFORM_CONSOLE_H
#define MOSSRAKE_PLATFORM_CONSOLE_H

#include <cstdint>
#include <string>

namespace mr {

// The mark that opens the program's own message lines, "\xFE " (a small
// square in CP437), put before text.
inline std::string Bullet(const std::string& text) { return "\xFE " + text; }

std::string Cp437ToUtf8(const std::string& cp437);
// For the screen: control characters other than CR, LF and tab shown as ^X
// (a backspace too: the counter writes its own apart), so text from outside
// (a TIC's lines, a file's description) can never send escape codes to the
// terminal.
std::string ShowControls(const std::string& s);
// The same for a terminal that takes bytes as they are (no UTF-8 locale):
// the bytes 0x80-0x9F are C1 controls there (0x9B opens a control sequence
// as ESC [ does), shown as <9B>.
std::string ShowC1(const std::string& s);
// For logs and announcements: the bytes as they are, less ESC, DEL and
// every other C0 control but CR, LF and TAB (a TAB as read keeps a line's
// width).
std::string DropControls(const std::string& s);

}  // namespace mr

#endif
