// MOSSFERN.LOG and the report convention of the TIC processor: most lines go
// first to the log (when open) and then to the screen. One block per TIC
// file: Started line, the lines of its processing, Finished lines at a
// regular end only.
#ifndef MOSSRAKE_TIC_TICLOG_H
#define MOSSRAKE_TIC_TICLOG_H

#include <memory>
#include <string>

#include "platform/env.h"

namespace mr {

// Whether the log of a TIC file is open now.
bool TicLogOpen();

// Reads [Options] LogState of the loaded MOSSFERN.INI; when it is 1, opens
// MOSSFERN.LOG and writes the Started line.
void OpenTicLog();
void Report(const std::string& line);   // log, then screen
void ReportProblem(const std::string& line);  // log, then the screen's problem stream
void ReportWarning(const std::string& line);  // log, then a warning (Env::Warn)
void LogOnly(const std::string& line);
void ScreenOnly(const std::string& line);
// Regular end: the Finished lines when LogState still reads 1. Either way
// the log is closed.
void EndTicLog(bool regular);

// MOSSFERN.INI loaded again after mossrake.ini was needed (parsed again only
// when the file changed meanwhile); false (and said) when it cannot be read:
// no later TIC of the run can then be handled right (the caller ends it).
bool ReloadTicSettings();

// "%02d-%02d-%04d %02d:%02d:%02d" of the local clock: month, day, year, time.
std::string LogStamp();

}  // namespace mr

#endif
