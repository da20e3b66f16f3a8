// MOSSFERN.LOG and the report convention of the TIC processor: most lines go
// first to the log (when open) and then to the screen. One block per TIC
// file: Started line, the lines of its processing, Finished lines at a
// regular end only.
#ifndef MOSSRAKE_TIC_TICLOG_H
#define MOSSRAKE_TIC_TICLOG_H

#include <memory>
#include <string>

#include "common/ini.h"
#include "platform/env.h"

namespace mr {

// The log of the TIC file in hand. A TIC run (or HATCH) owns one, and while
// it lives the Report lines below go to it. It stays open from one TIC file
// to the next while its name still names the same file (a log trimmed or
// moved away meanwhile is opened afresh), and is closed when the owner ends.
// A TIC's lines are written together when its block ends (or they pass
// 16 KiB): a write for every line was a tenth of a TIC's cost. A run
// killed half-way through a TIC loses that TIC's lines; the next run's
// say what it found and finished.
class TicLog {
 public:
  TicLog();
  ~TicLog();
  TicLog(const TicLog&) = delete;
  TicLog& operator=(const TicLog&) = delete;

  // Reads [Options] LogState of MOSSFERN.INI; when it is 1, opens the log
  // ([Options] LogFile, MOSSFERN.LOG by default) and writes the Started line.
  void Open(const IniFile& ini);
  // Regular end: the Finished lines. Either way what waits is written.
  void End(bool regular);
  // A line the log cannot take is said on the screen, and logging stops for
  // this TIC file rather than leaving a log with holes in it.
  void Write(const std::string& raw);

 private:
  // Writes what waits; false (said, logging stopped) when the log refuses.
  bool Flush();
  // Closes the log (said when what waited could not be written).
  void Close();
  std::unique_ptr<File> file_;
  bool logging_ = false;  // this TIC file is logged
  std::string pending_;  // lines not written yet
  TicLog* before_;  // the log that was in use before this one
};

void Report(const std::string& line);   // log, then screen
void ReportProblem(const std::string& line);  // log, then the screen's problem stream
void ReportWarning(const std::string& line);  // log, then a warning (Console::Warn)
void LogOnly(const std::string& line);
void ScreenOnly(const std::string& line);

// "%02d-%02d-%04d %02d:%02d:%02d" of the local clock: month, day, year, time.
std::string LogStamp();

}  // namespace mr

#endif
