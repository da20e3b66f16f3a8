#include "tic/hatch.h"

#include <cerrno>
#include <cstring>

#include "common/fieldcode.h"
#include "common/command.h"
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
#include "tic/announce.h"
#include "tic/crc32.h"
#include "tic/dupehistory.h"
#include "tic/fdbentry.h"
#include "tic/forward.h"
#include "tic/hub.h"
#include "tic/longname.h"
#include "tic/placement.h"
#include "tic/ticfile.h"
#include "tic/replaces.h"
#include "tic/settings.h"
#include "tic/ticjournal.h"
#include "tic/ticlog.h"

namespace mr {

namespace {

bool Fail(const std::string& why) {
  console().Problem(Bullet("Error - ") + why + "; nothing was hatched.\n");
  return false;
}

// Where the file goes: the area's directory; a passthrough area's file is
// sent from where it is.
bool Destination(const HubArea& ha, const DefaultTICSettings& TS, const std::string& file, const std::string& name,
                 std::string* out) {
  if (ha.passthrough) {
    *out = file;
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

// The record number of the area's entry of name with this CRC-32 that is
// not marked deleted (a hatch run before, or killed after its entry); -1.
int64_t EntryOf(int32_t area, const std::string& name, uint32_t crc) {
  std::unique_ptr<File> h = OpenShared(FdbDirect(Fdb::kHdr, static_cast<uint16_t>(area)), "rb");
  if (!h) return -1;
  int64_t at = -1, n = 0;
  ScanRecords(h.get(), FILESHDRrecord::kSize, [&](const uint8_t* rec) {
    FILESHDRrecord r;
    Decode(rec, &r);
    if (EqualNoCase(r.Name.str(), name) && static_cast<uint32_t>(r.CRC32) == crc && !(r.Attrib & kFileDeleted))
      at = n;
    ++n;
    return true;
  });
  return at;
}

// Words a TIC line or a description takes: no control character.
bool PlainText(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

bool HatchLoaded(const HatchOrder& order, const IniFile& ini, const IniFile& ra_ini) {
  const int reported_before = console().reported();
  const std::string& area = order.area;
  const std::string& file = order.file;
  Hub hub = LoadHub(ini);
  for (const std::string& p : hub.problems) console().Problem(Bullet("Error - ") + p + ".\n");
  if (!hub.on()) return Fail("[Options] of MOSSFERN.INI has no Address=");
  if (!IniHasGroup(ini, area)) return Fail("MOSSFERN.INI has no section [" + area + "]");
  const HubArea ha = LoadHubArea(ini, area);
  DefaultTICSettings TS;
  ResolveTICSettings(ini, area, &TS);
  // A long name stays the file's name out; a file-base area keeps it under
  // the 8.3 name of its map.
  const std::string base = BaseName(file);
  const std::string long_name = IsDosName(base) ? "" : base;
  if (!long_name.empty() && !SafeLongName(long_name))
    return Fail(long_name + " is no name a file echo can carry (a control or shell character, or over 255 bytes)");
  std::string name = long_name.empty() ? UpperAscii(base) : "";
  FindEntry src;
  if (!env().Stat(file, &src)) return Fail(file + " is not there");
  if (!env().IsPlainFile(file)) return Fail(file + " is not a plain file");
  if (long_name.empty() && (!SafeTicFileName(name) || DosMatch("*.TIC", name)))
    return Fail(name + " is no DOS file name a TIC can carry");
  if (!long_name.empty() && DosMatch("*.TIC", long_name)) return Fail(long_name + " is a TIC file itself");

  if (src.size > INT32_MAX) return Fail(file + " is 2 GiB or larger");
  if (!order.replaces.empty() && (order.replaces.find_first_of("/\\:") != std::string::npos))
    return Fail("REPLACES takes a file name, not " + order.replaces);
  // A line end in a word would add lines of the sender's choosing to every TIC.
  for (const std::string& w : [&] {
         std::vector<std::string> v = order.ldesc;
         v.push_back(order.desc);
         v.push_back(order.replaces);
         return v;
       }())
    if (!PlainText(w)) return Fail("DESC, LDESC and REPLACES take no control characters");
  // Work an interrupted TIC run left is that run's to finish.
  TicJournal journal;
  const TicProgress left = journal.Recover(false);
  if (left.step != TicStep::kNone && left.key.compare(0, 6, "HATCH ") != 0)
    return Fail("an interrupted TIC run left work in " + std::string(kFdbJournal) + "; run MOSSRAKE TIC first");
  Queue queue;
  if (!ReadQueue(&queue)) return Fail("could not read " + std::string(kQueueFile));
  BusyFlags flags;
  // What waits for a link (this file's own lines among them, after a kill)
  // goes first, as at the start of a TIC run.
  if (!left.forwarded.empty()) {
    ResumeForwarding(hub, left, &queue, &flags);
  } else if (!queue.entries.empty() && !queue.Drain(hub, &flags)) {
    console().Problem(Bullet("Could not write ") + std::string(kQueueFile) + " (" + ErrorText(errno) + ").\n");
  }
  if (left.step != TicStep::kNone && journal.Clear()) journal.End();
  uint32_t crc = 0;
  if (crc32file(file, &crc) != 0) return Fail("could not read " + file + " (" + ErrorText(errno) + ")");
  DupeHistory history;
  const std::string history_file = hub.dupe_history.empty() ? std::string(kHatchHistory) : hub.dupe_history;
  if (!history.Load(history_file)) return Fail("could not read " + history_file + " (" + ErrorText(errno) + ")");
  const std::string dupe_key = DupeKey(area, long_name.empty() ? name : long_name, crc);
  if (history.Has(dupe_key))
    return Fail(name + " with this CRC-32 went through " + area + " already (" + history_file + " says so)");
  // Three words, as the journal's keys are (name, size, time of a TIC).
  const std::string key = "HATCH " + EncodeField(dupe_key) + " 0";
  std::string destination;
  if (long_name.empty() && !Destination(ha, TS, file, name, &destination)) return false;
  if (!long_name.empty()) {
    // The area's directory first, then the 8.3 name the map gives.
    if (!Destination(ha, TS, file, "", &destination)) return false;
    if (!ha.passthrough) {
      std::string why;
      name = ShortNameInArea(TS.RAArea, destination, long_name, false, &why);
      if (name.empty()) return Fail(why);
      destination += name;
    } else {
      name = long_name;
    }
  }
  if (TS.FindAndUseDescInArchive == 1 && TS.AddFileToDataBase == 1 && !ha.passthrough && !ShellPlainName(name))
    return Fail(name + " holds a character a shell reads (" + std::string(kShellSpecial) +
                "), and the archiver would be given it");

  TicLog log;
  log.Open(ini);
  Report("\n" + Bullet("Hatching: ") + (long_name.empty() ? name : long_name) + " into " + area + "...\n");
  const bool enter = !ha.passthrough && TS.AddFileToDataBase == 1;
  const int64_t entered = enter ? EntryOf(TS.RAArea, name, crc) : -1;
  if (!ha.passthrough && entered < 0) {
    Report("  Copying file to " + destination + "...\n");
    if (CopyTICFile(file, destination, TS, false) == Placed::kFailed) {
      log.End(false);
      return false;
    }
  }
  if (enter) {
    AddedEntry added;
    if (entered >= 0) {
      Report("  " + name + " is in the file base already (an earlier HATCH); it is not entered again.\n");
      added.area = TS.RAArea;
      added.index = entered;
    } else {
      Report("  Adding description to RA file data base...\n");
      std::string lines = order.desc + "\n";
      if (TS.UseLDesc == 1 && !order.ldesc.empty()) {
        lines.clear();
        for (const std::string& l : order.ldesc) lines += l + "\n";
      }
      if (!long_name.empty() && TS.LongNameInDescription != 0) lines = long_name + "\n" + lines;
      if (!AddTICFileDesc(TS, ra_ini, destination, name, crc, area, lines, key, &added, &journal)) {
        journal.End();  // kept only when an entry is still to be taken back
        log.End(false);
        return false;
      }
    }
    if (TS.AllowReplaces == 1 && !order.replaces.empty()) replaces(order.replaces, TS, added);
    journal.Clear();
    journal.End();
  }
  FindEntry placed;
  env().Stat(destination, &placed);
  Outgoing o = OwnOutgoing(hub, area, long_name.empty() ? name : long_name, destination, placed.size,
                           src.mtime_ns / 1000000000LL, crc, key, order.desc, order.ldesc, order.replaces);
  o.long_name = long_name;
  Forwarded f;
  if (queue.forwarded.count(key)) {
    Report("  An earlier HATCH sent " + name + " to the links already.\n");
    f.links = static_cast<int>(Recipients(hub, ha, o).size());
  } else {
    SpoolNames names;
    f = Forward(hub, ha, o, false, &queue, &names, &flags, &journal);
  }
  // Let go before anything else: a kill from here on leaves no flag.
  flags.Release();
  bool ok = f.ok;
  if (ok) {
    // Only now is it hatched: a run that failed before can be run again.
    if (!history.Add(dupe_key)) {
      ReportProblem("  Could not write " + history_file + " (" + ErrorText(errno) + ").\n");
      ok = false;
    } else if (!queue.Forget(key)) {
      ReportProblem("  Could not write " + std::string(kQueueFile) + " (" + ErrorText(errno) + ").\n");
    }
  }
  // The noted entries stay while the history misses the file: a HATCH run
  // again finds it forwarded.
  if (ok && f.noted) journal.Clear();
  journal.End();
  Report("  finished hatching " + name + ".\n");
  log.End(ok);
  // A file entered into the file base is announced, as a TIC run's are.
  if (ok && enter && entered < 0) {
    AddedFile a;
    a.area = TS.RAArea;
    std::unique_ptr<File> areas = OpenShared(FilesRaPath(), "rb");
    FILESrecord r;
    a.area_name = areas && ReadRecordAt(areas.get(), static_cast<uint32_t>(TS.RAArea), &r) ? r.Name.str() : area;
    a.name = UpperAscii(name);
    a.size = placed.size;
    a.first_line = order.desc;
    if (!PostAnnouncement(ini, {a}, false)) ok = false;
  }
  const std::string summary =
      Bullet("HATCH: ") + name + " into " + area + ", sent to " + std::to_string(f.links) + " links.\n";
  if (console().reported() > reported_before)
    console().Summary(summary);
  else
    console().Out(summary);
  return ok;
}

}  // namespace

bool Hatch(const HatchOrder& order) {
  const IniRef ini = LoadIni("MOSSFERN.INI");
  if (!ini) {
    console().Problem(Bullet("Could not access MOSSFERN.INI.\n"));
    return false;
  }
  const IniRef ra_ini = LoadIni("mossrake.ini");
  return HatchLoaded(order, *ini, ra_ini ? *ra_ini : IniFile());
}

}  // namespace mr
