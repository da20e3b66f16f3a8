#include "tic/hatch.h"

#include <cerrno>
#include <cstring>

#include "common/gopen.h"
#include "common/ini.h"
#include "common/ranames.h"
#include "common/record_io.h"
#include "common/records.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/wildcard.h"
#include "tic/crc32.h"
#include "tic/dupehistory.h"
#include "tic/fdbentry.h"
#include "tic/forward.h"
#include "tic/hub.h"
#include "tic/placement.h"
#include "tic/process.h"
#include "tic/replaces.h"
#include "tic/settings.h"
#include "tic/ticjournal.h"
#include "tic/ticlog.h"

namespace mr {

namespace {

bool Fail(const std::string& why) {
  env().Out(Bullet("Error - ") + why + "; nothing was hatched.\n");
  return false;
}

// Where the file goes: the area's directory, or the passthrough directory.
bool Destination(const Hub& hub, const HubArea& ha, const DefaultTICSettings& TS, const std::string& name,
                 std::string* out) {
  if (ha.passthrough) {
    if (hub.passthrough_dir.empty()) return Fail("the area is a passthrough area and [Options] has no PassthroughDirectory");
    *out = hub.passthrough_dir + "\\" + name;
    return true;
  }
  std::unique_ptr<File> areas = OpenShared(FilesRaPath(), "rb");
  FILESrecord r;
  if (!areas) return Fail("could not open " + FilesRaPath() + " (" + ErrorText(errno) + ")");
  if (TS.RAArea < 1 || !ReadRecordAt(areas.get(), static_cast<uint32_t>(TS.RAArea), &r) || r.Name.len == 0 ||
      r.FilePath.len == 0)
    return Fail("there is no usable file area " + std::to_string(TS.RAArea) + " for the echo");
  *out = r.FilePath.str() + "\\" + name;
  return true;
}

bool HatchLoaded(const std::string& area, const std::string& file, const std::string& replaces_name,
                 const std::string& description) {
  Hub hub = LoadHub();
  for (const std::string& p : hub.problems) env().Out(Bullet("Error - ") + p + ".\n");
  if (!hub.on()) return Fail("[Options] of MOSSFERN.INI has no Address=");
  if (!HasConfigGroup(area)) return Fail("MOSSFERN.INI has no section [" + area + "]");
  const HubArea ha = LoadHubArea(area);
  DefaultTICSettings TS;
  ResolveTICSettings(area, &TS);
  const std::string name = UpperAscii(BaseName(file));
  FindEntry src;
  if (!env().Stat(file, &src)) return Fail(file + " is not there");
  if (!env().IsPlainFile(file)) return Fail(file + " is not a plain file");
  if (!SafeTicFileName(name) || DosMatch("*.TIC", name)) return Fail(name + " is no DOS file name a TIC can carry");
  if (src.size > INT32_MAX) return Fail(file + " is 2 GiB or larger");
  if (!replaces_name.empty() && (replaces_name.find_first_of("/\\:") != std::string::npos))
    return Fail("REPLACES takes a file name, not " + replaces_name);
  uint32_t crc = 0;
  if (crc32file(file, &crc) != 0) return Fail("could not read " + file + " (" + ErrorText(errno) + ")");
  DupeHistory history;
  if (!hub.dupe_history.empty() && !history.Load(hub.dupe_history))
    return Fail("could not read " + hub.dupe_history);
  const std::string key = DupeKey(area, name, crc);
  if (history.Has(key)) return Fail(name + " with this CRC-32 went through " + area + " already");
  Queue queue;
  if (!ReadQueue(&queue)) return Fail("could not read " + std::string(kQueueFile));
  std::string destination;
  if (!Destination(hub, ha, TS, name, &destination)) return false;

  OpenTicLog();
  Report("\n" + Bullet("Hatching: ") + name + " into " + area + "...\n");
  Report("  Copying file to " + destination + "...\n");
  if (CopyTICFile(file, destination, TS, false) == Placed::kFailed) {
    EndTicLog(false);
    return false;
  }
  if (!ha.passthrough && TS.AddFileToDataBase == 1) {
    AddedEntry added;
    Report("  Adding description to RA file data base...\n");
    if (!AddTICFileDesc(TS, destination, name, crc, area, description + "\n", "HATCH " + name, &added)) {
      EndTicJournal();  // kept only when an entry is still to be taken back
      EndTicLog(false);
      return false;
    }
    if (TS.AllowReplaces == 1 && !replaces_name.empty()) replaces(replaces_name, TS, added);
    DropTicJournal();
    EndTicJournal();
  }
  FindEntry placed;
  env().Stat(destination, &placed);
  Outgoing o;
  o.area = area;
  o.file_name = name;
  o.send_path = destination;
  o.size = placed.size;
  o.crc = crc;
  const std::string us = FormatFtnAddress(hub.akas[0]);
  o.lines.push_back("Area " + area);
  if (!ha.description.empty()) o.lines.push_back("Areadesc " + ha.description);
  o.lines.push_back("File " + name);
  o.lines.push_back("Desc " + description);
  if (!replaces_name.empty()) o.lines.push_back("Replaces " + replaces_name);
  o.lines.push_back("Origin " + us);
  o.lines.push_back("From " + us);
  o.lines.push_back("Size " + std::to_string(o.size));
  o.lines.push_back("Date " + std::to_string(src.mtime_ns / 1000000000LL));
  o.lines.push_back("Crc " + CrcHex(crc));
  const Forwarded f = Forward(hub, ha, o, false, &queue);
  if (history.loaded() && !history.Add(key))
    Report("  Could not write " + hub.dupe_history + " (" + ErrorText(errno) + ").\n");
  Report("  finished hatching " + name + ".\n");
  EndTicLog(f.ok);
  env().Summary(Bullet("HATCH: ") + name + " into " + area + ", sent to " + std::to_string(f.links) + " links.\n");
  return f.ok;
}

}  // namespace

bool Hatch(const std::string& area, const std::string& file, const std::string& replaces_name,
           const std::string& description) {
  const int r = OpenConfigFile("MOSSFERN.INI");
  if (r != 1) {
    env().Out(Bullet("Could not access MOSSFERN.INI.\n"));
    return false;
  }
  const bool ok = HatchLoaded(area, file, replaces_name, description);
  CloseConfigFile();
  return ok;
}

}  // namespace mr
