#include "tic/ticrun.h"

#include "common/gopen.h"
#include "common/ini.h"
#include "common/ranames.h"
#include "filebase/dupeindex.h"
#include "platform/env.h"
#include "shell/startup.h"
#include "tic/fdbentry.h"
#include "tic/process.h"

namespace mr {

void TIC() {
  std::unique_ptr<File> file_areas = OpenShared(FilesRaPath(), "rb");
  if (!file_areas) {
    env().Out("\xFE Could not access the file base list.\n");
    return;
  }
  int r = OpenConfigFile("MOSSFERN.INI");
  if (r == -3) {
    env().Out("\xFE Too many file areas, either reduce number of file areas\n"
              "  or increase avaiable memory.\n");
    return;
  }
  if (r != 1) {
    env().Out("\xFE Could not access MOSSFERN.INI.\n");
    return;
  }
  RecoverFdbJournal();
  std::string inbound;
  FindEntry fe;
  if (GetConfigText("Options", "IncomingDir", &inbound, 255) != 1 || inbound.empty()) {
    env().Out("\xFE Error - MOSSFERN.INI has no IncomingDir in [Options]; nothing was done.\n");
  } else if (!env().Stat(inbound, &fe) || !(fe.attrib & kAttrDirectory)) {
    env().Out("\xFE Error - the inbound directory " + inbound + " does not exist; nothing was done.\n");
  } else if (NeedFileBase()) {
    // The listing is taken once, so files that come and go meanwhile do not
    // disturb the run.
    std::vector<FindEntry> tics = env().Find(inbound + "\\*.TIC", 0);
    RunDupeIndex names;  // one name set for the whole run
    if (tics.empty()) env().Out("\xFE No TIC files found!\n");
    for (const FindEntry& ff : tics) ProcessTIC(inbound, ff, file_areas.get());
  }
  CloseConfigFile();
}

}  // namespace mr
