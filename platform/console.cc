/*
 * Writes the program's CP437 messages to standard output or standard error and holds the text
 * conversions for screen and logs. The public calls differ in stream, in counting and in whether
 * -q silences them, and they meet in Emit, which chooses the form the terminal can take. Problem
 * builds on Warn and Warn on End, so the counters and the heading shown under -q are handled in
 * one place each. Line position is tracked from the text before conversion.
 */
#include "platform/console.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "platform/env.h"
#include "platform/syscalls.h"

namespace mr {

Console& console() { return env().console(); }

void Console::Emit(const std::string& cp437, bool to_stderr) {
  // Below 0 means not asked yet; the answer is then kept. Without the setlocale call nl_langinfo
  // would describe the "C" locale a program starts in, not the user's.
  if (utf8_ < 0) {
    setlocale(LC_CTYPE, "");
    const char* cs = nl_langinfo(CODESET);
    utf8_ = (cs && (strcmp(cs, "UTF-8") == 0 || strcmp(cs, "utf8") == 0)) ? 1 : 0;
  }
  // The counter's own backspaces (a piece of nothing else) go out as they
  // are; so does plain ASCII, the same in every charset (most lines).
  const bool counter = !cp437.empty() && cp437.find_first_not_of('\b') == std::string::npos;
  const bool as_is = counter || PlainAscii(cp437);
  std::string converted;
  if (!as_is) {
    // Controls are replaced while the text is still CP437. ShowC1 must not run on UTF-8, whose
    // continuation bytes can lie in 0x80-0x9F. Byte 0x82 goes out as C3 A9 on a UTF-8 terminal and
    // as <82> elsewhere.
    const std::string shown = ShowControls(cp437);
    converted = utf8_ ? Cp437ToUtf8(shown) : ShowC1(shown);
  }
  const std::string& s = as_is ? cp437 : converted;
  const Syscalls& sys = Sys();
  if (to_stderr) {
    sys.fflush(stdout);
    sys.fwrite(s.data(), 1, s.size(), stderr);
    sys.fflush(stderr);
  } else {
    sys.fwrite(s.data(), 1, s.size(), stdout);
  }
}

void Console::Track(const std::string& cp437) {
  // Empty text moves nothing, so the earlier position stands.
  if (!cp437.empty()) at_line_start_ = cp437.back() == '\n';
}

void Console::Out(const std::string& cp437) {
  // Tracked even under -q, so AtLineStart gives the same answer whether or not the text is shown.
  Track(cp437);
  if (!quiet_) Emit(cp437, false);
}

void Console::Problem(const std::string& cp437) {
  // Warn raises reported_ too, so one problem counts in both counters and a warning in reported_
  // alone.
  ++problems_;
  Warn(cp437);
}

void Console::Warn(const std::string& cp437) {
  ++reported_;
  End(cp437);
}

void Console::End(const std::string& cp437) {
  // Under -q the heading was not shown: it goes first, once.
  if (quiet_ && !context_.empty()) {
    Emit(context_, true);
    context_.clear();
  }
  Track(cp437);
  // Kept apart from at_line_start_, which text for standard output moves as well; EndLines needs
  // to know about standard error only.
  if (!cp437.empty()) err_at_line_start_ = cp437.back() == '\n';
  Emit(cp437, true);
}

void Console::EndLines() {
  if (!err_at_line_start_) Emit("\n", true);
  err_at_line_start_ = true;
}

void Console::OutCounter(size_t back, const std::string& cp437) {
  Track(cp437);
  if (quiet_) return;
  // The backspaces need a call of their own: Emit passes them raw only in a piece made of nothing
  // else, and joined to the text they would be shown as ^H.
  Emit(std::string(back, '\b'), false);
  Emit(cp437, false);
}

void Console::Summary(const std::string& cp437) {
  Track(cp437);
  Emit(cp437, false);
}

bool Console::StdoutIsTerminal() {
  if (stdout_tty_ < 0) stdout_tty_ = Sys().isatty(1) == 1;
  return stdout_tty_ == 1;
}
bool Console::StderrIsTerminal() {
  if (stderr_tty_ < 0) stderr_tty_ = Sys().isatty(2) == 1;
  return stderr_tty_ == 1;
}

void Console::FlushOut() { Sys().fflush(stdout); }

// Unicode code points of CP437 bytes 0x80 to 0xFF.
static const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// A control character other than CR, LF and tab: what the screen shows
// as ^X and the log drops.
static bool Control(unsigned char c) { return (c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7F; }

bool PlainAscii(const std::string& s) {
  // The loop variable is unsigned on purpose: as a signed char, bytes from 0x80 up would be
  // negative and count as below 0x20.
  for (unsigned char c : s)
    if (Control(c) || c >= 0x80) return false;
  return true;
}

std::string ShowControls(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (Control(c)) {
      out.push_back('^');
      // Adding 0x40 gives the letter of the key: 0x1B becomes '[', shown as ^[. DEL would land on
      // 0xBF, outside ASCII, so it gets '?'.
      out.push_back(c == 0x7F ? '?' : static_cast<char>(c + 0x40));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string ShowC1(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // Bytes from 0xA0 up are left as they are.
    if (c >= 0x80 && c <= 0x9F) {
      out += '<';
      out += kHex[c >> 4];
      out += kHex[c & 15];
      out += '>';
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

void AppendDroppingControls(std::string* out, const std::string& s) {
  size_t run = 0;  // the kept bytes go in by runs: a line has none to drop
  for (size_t i = 0; i < s.size(); ++i) {
    if (!Control(static_cast<unsigned char>(s[i]))) continue;
    // The bytes from run up to i are kept but not yet copied. With ESC as the third byte of five,
    // the first two are appended here, run becomes 3, and the last two follow after the loop.
    out->append(s, run, i - run);
    run = i + 1;
  }
  // When the last byte was dropped, run equals the size, which append accepts as a start and adds
  // nothing.
  out->append(s, run, std::string::npos);
}

std::string DropControls(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  AppendDroppingControls(&out, s);
  return out;
}

std::string Cp437ToUtf8(const std::string& in) {
  std::string out;
  // A guess at the growth, not a limit: a high byte can become three bytes, and the string then
  // grows by itself.
  out.reserve(in.size() + in.size() / 4);
  for (unsigned char c : in) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    unsigned cp = kCp437High[c - 0x80];
    // Two bytes hold code points below 0x800, and three hold the rest of the 16-bit table. 0xC4
    // maps to 0x2500 and becomes E2 94 80.
    if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace mr
