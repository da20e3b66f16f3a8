#include "tic/ticlog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/gopen.h"
#include "common/ini.h"
#include "platform/console.h"
#include "platform/error.h"
#include "tic/ticrun_state.h"

namespace mr {

// The log of the TIC file in hand; closed between TIC files.
static std::unique_ptr<File> log_file;

bool TicLogOpen() { return log_file != nullptr; }

std::string LogStamp() {
  struct tm t;
  env().LocalNow(&t);
  char buf[40];
  snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday,
           t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

// A line the log cannot take is said on the screen, and logging stops for
// this TIC file rather than leaving a log with holes in it.
static void LogWrite(const std::string& raw) {
  if (!log_file) return;
  const std::string text = DropControls(raw);  // a sender's escape codes stay out, a TAB stays
  if (log_file->Write(text) == text.size() && log_file->Flush()) return;
  const std::string why = ErrorText(errno);
  log_file.reset();
  console().Problem("  Could not write MOSSFERN.LOG (" + why + "); no more is logged for this TIC file.\n");
}

void OpenTicLog(const IniFile& ini) {
  log_file.reset();
  int32_t state = 0;
  if (IniLong(ini, "Options", "LogState", &state) != 1 || state != 1) return;
  // [Options] LogFile names the log; MOSSFERN.LOG here by default.
  std::string path;
  if (IniText(ini, "Options", "LogFile", &path, 254) != 1 || path.empty()) path = "MOSSFERN.LOG";
  log_file = OpenShared(path, "a+t");
  if (!log_file) {
    console().Problem(std::string("  Could not open MOSSFERN.LOG (") + ErrorText(errno) + "); this TIC file is not logged.\n");
    return;
  }
  LogWrite("\nStarted processing at: " + LogStamp() + "\n");
}

void LogOnly(const std::string& line) { LogWrite(line); }

void ScreenOnly(const std::string& line) { console().Out(line); }

void Report(const std::string& line) {
  LogOnly(line);
  ScreenOnly(line);
}

void ReportProblem(const std::string& line) {
  LogOnly(line);
  console().Problem(line);
}

void ReportWarning(const std::string& line) {
  LogOnly(line);
  console().Warn(line);
}

void EndTicLog(bool regular) {
  if (regular && log_file) {
    LogWrite("\nFinished processing at: " + LogStamp() + "\n");
    LogWrite("\n" + std::string(80, '\xC4') + "\n");
  }
  if (log_file && !log_file->Close())
    console().Problem(std::string("  Could not write MOSSFERN.LOG (") + ErrorText(errno) + ").\n");
  log_file.reset();
}

}  // namespace mr
