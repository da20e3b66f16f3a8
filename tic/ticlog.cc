#include "tic/ticlog.h"

#include <cstdio>
#include <ctime>

#include "common/gopen.h"
#include "common/ini.h"

namespace mr {

std::unique_ptr<File> log_file;

static bool LogWanted() {
  int32_t state = 0;
  return GetConfigLong("Options", "LogState", &state) == 1 && state == 1;
}

std::string LogStamp() {
  struct tm t;
  env().LocalNow(&t);
  char buf[40];
  snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday,
           t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

void OpenTicLog() {
  log_file.reset();
  if (!LogWanted()) return;
  log_file = OpenShared("MOSSFERN.LOG", "a+t");
  if (log_file) log_file->Write("\nStarted processing at: " + LogStamp() + "\n");
}

void LogOnly(const std::string& line) {
  if (log_file) log_file->Write(line);
}

void ScreenOnly(const std::string& line) { env().Out(line); }

void Report(const std::string& line) {
  LogOnly(line);
  ScreenOnly(line);
}

void EndTicLog(bool regular) {
  if (regular && log_file && LogWanted()) {
    log_file->Write("\nFinished processing at: " + LogStamp() + "\n");
    log_file->Write("\n" + std::string(80, '\xC4') + "\n");
  }
  if (log_file) log_file->Close();
  log_file.reset();
}

}  // namespace mr
