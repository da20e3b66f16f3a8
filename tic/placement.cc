#include "tic/placement.h"

#include <cerrno>
#include <cstring>

#include "common/gopen.h"
#include "common/tempfile.h"
#include "platform/dostime.h"
#include "platform/error.h"
#include "tic/ticlog.h"
#include "tic/ticrun_state.h"
#include "platform/dospath.h"

namespace mr {

Placed CopyTICFile(const std::string& source, const std::string& destination,
                   const DefaultTICSettings& TS) {
  if (env().SameFile(source, destination)) {
    Report("    The file is already in place.\n");
    return Placed::kInPlace;
  }
  if (DryRun()) {
    FindEntry dir;
    SplitPath sp = FnSplit(destination);
    const std::string where = sp.drive + sp.dir;
    std::string key = UpperAscii(where);
    for (size_t k; (k = key.find("\\\\")) != std::string::npos;) key.erase(k, 1);
    const bool made = g_tic_run && g_tic_run->dry_dirs.count(key);
    if (!where.empty() && !made && (!env().Stat(where, &dir) || !(dir.attrib & kAttrDirectory))) {
      Report("    Would fail: the directory of " + destination + " is not there.\n");
      return Placed::kFailed;
    }
    Report("    Would copy " + source + " to " + destination + ".\n");
    return Placed::kCopied;
  }
  FindEntry src_entry;
  std::unique_ptr<File> in = OpenShared(source, "rbn");
  if (!in || !env().Stat(source, &src_entry)) {
    Report("  Could not open " + source + "; the TIC and the file are kept.\n");
    return Placed::kFailed;
  }
  std::string temp;
  std::unique_ptr<File> out = CreateTempBeside(destination, &temp);
  if (!out) {
    Report("  Could not write to the directory of " + destination + " (" + ErrorText(errno) +
           "); the TIC and the file are kept.\n");
    return Placed::kFailed;
  }
  bool ok = out->CopyFrom(in.get());
  uint16_t date = src_entry.date, time = src_entry.time;
  if (ok && TS.TouchIncoming != 0) {
    Report("    Touching file date on incoming file.\n");
    struct tm now;
    env().LocalNow(&now);
    date = PackDosDate(now);
    time = PackDosTime(now);
  }
  int err = 0;
  if (ok && !out->SetDosDateTime(date, time)) ok = false;
  if (!ok) err = errno;
  if (!out->Close() && ok) {
    ok = false;
    err = errno;
  }
  if (ok && (err = ReplaceFile(temp, destination)) != 0) ok = false;
  if (!ok) {
    env().Remove(temp);
    Report("  Could not copy the file to " + destination + " (" + ErrorText(err) +
           "); the TIC and the file are kept.\n");
    return Placed::kFailed;
  }
  return Placed::kCopied;
}

}  // namespace mr
