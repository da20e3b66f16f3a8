/*
 * Gathers a TIC file's log lines in memory and appends them to the log in larger writes, while the
 * report functions also send each line to the console. Those free functions reach the log through
 * a file-wide pointer set by the living TicLog. Open starts a block and End closes it, but the
 * handle outlives End so that the next Open can reuse it.
 */
#include "tic/ticlog.h"

#include <cerrno>
#include <cstdio>

#include "common/gopen.h"
#include "platform/console.h"
#include "platform/error.h"

namespace mr {

namespace {

TicLog* in_use = nullptr;  // the run's log, while it lives

}  // namespace

// Logs nest, so they must be destroyed in reverse order of construction, or in_use is left
// pointing at a dead one.
TicLog::TicLog() : before_(in_use) { in_use = this; }

TicLog::~TicLog() {
  End(false);
  Close();
  in_use = before_;
}

std::string LogStamp() {
  struct tm t;
  env().LocalNow(&t);
  char buf[40];
  // tm_mon counts from 0 and tm_year from 1900: 0 and 124 print as 01 and 2024.
  snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday,
           t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

void TicLog::Write(const std::string& raw) {
  if (!file_ || !logging_) return;
  AppendDroppingControls(&pending_, raw);  // a sender's escape codes stay out, a TAB stays
  if (pending_.size() >= 16384) Flush();
}

bool TicLog::Flush() {
  if (!file_ || pending_.empty()) return true;
  const bool ok = file_->Write(pending_) == pending_.size() && file_->Flush();
  pending_.clear();
  if (ok) return true;
  const std::string why = ErrorText(errno);
  // With file_ gone, later Write calls return at once; the next Open tries the file afresh.
  file_.reset();
  logging_ = false;
  console().Problem("  Could not write MOSSFERN.LOG (" + why + "); no more is logged for this TIC file.\n");
  return false;
}

void TicLog::Close() {
  // A failed Flush has already reported and reset file_, so the && keeps Close off a null pointer.
  if (file_ && Flush() && !file_->Close())
    console().Problem(std::string("  Could not write MOSSFERN.LOG (") + ErrorText(errno) + ").\n");
  file_.reset();
  logging_ = false;
  pending_.clear();
}

void TicLog::Open(const IniFile& ini) {
  pending_.clear();
  logging_ = false;
  int32_t state = 0;
  if (IniLong(ini, "Options", "LogState", &state) != 1 || state != 1) {
    Close();
    return;
  }
  // [Options] LogFile names the log; MOSSFERN.LOG here by default.
  std::string path;
  if (IniText(ini, "Options", "LogFile", &path, 254) != 1 || path.empty()) path = "MOSSFERN.LOG";
  // The log of the last TIC file, while its name still names it.
  if (file_ && (path != file_->path() || !StillNames(path, *file_))) Close();
  if (!file_) {
    file_ = OpenShared(path, "a+t");
    if (!file_) {
      console().Problem(std::string("  Could not open MOSSFERN.LOG (") + ErrorText(errno) + "); this TIC file is not logged.\n");
      return;
    }
  }
  // Must precede the Started line, since Write drops lines while logging_ is false.
  logging_ = true;
  Write("\nStarted processing at: " + LogStamp() + "\n");
}

void TicLog::End(bool regular) {
  if (regular && file_ && logging_) {
    Write("\nFinished processing at: " + LogStamp() + "\n");
    Write("\n" + std::string(80, '\xC4') + "\n");
  }
  if (logging_) Flush();
  logging_ = false;
  pending_.clear();
}

void LogOnly(const std::string& line) {
  if (in_use) in_use->Write(line);
}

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

}  // namespace mr
