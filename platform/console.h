// The console: the program's messages, CP437 bytes, each written by its
// call site as one of a few kinds (nothing looks at its words) and shown on
// standard output or standard error; a UTF-8 terminal gets them converted,
// anything else gets the bytes as they are. Also the text conversions the
// logs and the screen share.
#ifndef MOSSRAKE_PLATFORM_CONSOLE_H
#define MOSSRAKE_PLATFORM_CONSOLE_H

#include <cstdint>
#include <string>

namespace mr {

// A message of several lines is one call, written whole on its stream;
// stdout is flushed before stderr is written, so a terminal shows both in
// order.
class Console {
 public:
  virtual ~Console() = default;
  // Progress, echo lines, screens and notes: standard output, left out by -q.
  void Out(const std::string& cp437);
  // A problem, work that could not be done: standard error, shown with -q,
  // and counted (a run that wrote one exits 4 unless it has a stronger code).
  void Problem(const std::string& cp437);
  // A check that refused work its configured action then handled (a
  // damaged file moved or skipped): the work is done as set up, so the run
  // exits 0, but the sysop is told: standard error, shown with -q.
  void Warn(const std::string& cp437);
  // The end of a run with a code of its own (1, 2, 5, 6): standard error,
  // shown with -q, not counted.
  void End(const std::string& cp437);
  // The heading of the item in hand (a TIC's "Processing" line, a log
  // being trimmed): with -q it is written before the item's first problem,
  // so a problem always says whose it is. Empty: none.
  void SetContext(const std::string& cp437) { context_ = cp437; }
  // At the end of a run: a problem stream left inside a line gets its end.
  void EndLines();
  // The in-place counter: back raw backspaces over what it showed, then the
  // text (every backspace in text itself is shown as ^H, as in Out).
  void OutCounter(size_t back, const std::string& cp437);
  // A line shown even with -q (the run's summary).
  void Summary(const std::string& cp437);
  // A line for standard error outside the kinds above (a wait said at a
  // terminal, an unmapped drive): not counted, shown with -q.
  void Err(const std::string& text) { Emit(text, true); }
  // Whether the console is at the start of a line (the last text ended one).
  bool AtLineStart() const { return at_line_start_; }
  // How many problems the run wrote; how many problems and warnings.
  int problems() const { return problems_; }
  int reported() const { return reported_; }
  // -q: only problems, ends (and Summary) are printed.
  void set_quiet(bool q) { quiet_ = q; }
  bool quiet() const { return quiet_; }
  // Asked of the system once: a run's output does not move meanwhile.
  virtual bool StdoutIsTerminal();
  virtual bool StderrIsTerminal();
  void FlushOut();

 protected:
  // Where every kind of message goes: shown on the terminal. A test's
  // console takes it instead.
  virtual void Emit(const std::string& cp437, bool to_stderr);

 private:
  void Track(const std::string& cp437);
  int utf8_ = -1;
  int stdout_tty_ = -1, stderr_tty_ = -1;  // not asked yet
  bool quiet_ = false;
  int problems_ = 0;
  int reported_ = 0;
  bool at_line_start_ = true;
  bool err_at_line_start_ = true;
  std::string context_;
};

// The installed Env's console.
Console& console();

// The mark that opens the program's own message lines, "\xFE " (a small
// square in CP437), put before text.
inline std::string Bullet(const std::string& text) { return "\xFE " + text; }

std::string Cp437ToUtf8(const std::string& cp437);
// Printable ASCII, tabs and line ends only: the same text in every charset,
// on every screen and in every log.
bool PlainAscii(const std::string& s);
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
// The same, put at the end of *out.
void AppendDroppingControls(std::string* out, const std::string& s);

}  // namespace mr

#endif
