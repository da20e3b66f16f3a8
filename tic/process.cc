#include "tic/process.h"

#include <cerrno>
#include <cstring>

#include "areas/alltrim.h"
#include "common/config.h"
#include "common/gopen.h"
#include "common/ini.h"
#include "common/numbers.h"
#include "common/records.h"
#include "filebase/archive.h"
#include "filebase/dupes.h"
#include "platform/dospath.h"
#include "tic/crc32.h"
#include "tic/fdbentry.h"
#include "tic/placement.h"
#include "tic/replaces.h"
#include "tic/settings.h"
#include "tic/ticlog.h"

namespace mr {

std::vector<std::string> ReadTicLines(File* f) {
  std::vector<std::string> lines;
  std::string cur;
  bool have = false;
  char buf[8192];
  bool cr = false;
  for (;;) {
    size_t got = f->Read(buf, sizeof buf);
    if (got == 0) break;
    bool stop = false;
    for (size_t i = 0; i < got; ++i) {
      char c = buf[i];
      if (cr && c == '\n') {
        cr = false;
        continue;
      }
      cr = false;
      if (c == 0x1A) {
        stop = true;
        break;
      }
      if (c == '\r' || c == '\n') {
        lines.push_back(cur);
        cur.clear();
        have = false;
        cr = c == '\r';
        continue;
      }
      cur.push_back(c);
      have = true;
      if (cur.size() == 254) {
        lines.push_back(cur);
        cur.clear();
        have = false;
      }
    }
    if (stop) break;
  }
  if (have) lines.push_back(cur);
  return lines;
}

bool SafeTicFileName(const std::string& name) {
  if (name.empty() || name.size() > 12 || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || strchr(":\\/*?\"<>|", c)) return false;
  return true;
}

namespace {

struct Tic {
  std::string path, incoming, destination;
  std::string area, file_name, replaces;
  uint32_t crc = 0;
  FILESrecord record;
  DefaultTICSettings TS;
  bool in_place = false;  // the area directory is the inbound directory
};

enum class Next { kGoOn, kEnd };

bool ReadArea(File* file_areas, Tic* t) {
  if (t->TS.RAArea < 1 || !ReadRecordAt(file_areas, static_cast<uint32_t>(t->TS.RAArea), &t->record)) {
    Report("  There is no file area " + std::to_string(t->TS.RAArea) + " for " +
           (t->area.empty() ? std::string("this TIC") : t->area) + "; the TIC is kept.\n");
    return false;
  }
  if (t->record.Name.len == 0) {
    Report("  File area " + std::to_string(t->TS.RAArea) + " is not in use; the TIC is kept.\n");
    return false;
  }
  if (t->record.FilePath.len == 0) {
    Report("  File area " + std::to_string(t->TS.RAArea) + " has no directory; the TIC is kept.\n");
    return false;
  }
  t->destination = t->record.FilePath.str() + "\\" + t->file_name;
  return true;
}

// The action table of a failed check; kGoOn when processing continues.
Next Act(int code, const std::string& dir, int16_t area, File* file_areas, Tic* t) {
  switch (code) {
    case 0:
      Report("deleting file & TIC.\n");
      env().Remove(t->incoming);
      env().Remove(t->path);
      return Next::kEnd;
    case 1:
      Report("deleting TIC.\n");
      env().Remove(t->path);
      return Next::kEnd;
    case 2:
      if (area != 0) {
        Report("changing destination area.\n");
        t->TS.RAArea = area;
        return ReadArea(file_areas, t) ? Next::kGoOn : Next::kEnd;
      }
      if (dir.empty()) {
        Report("skiping.\n");
        Report("  No directory is set to move it to, so it stays in the inbound directory.\n");
        return Next::kEnd;
      }
      Report("moving to " + dir + ".\n");
      {
        Placed p = CopyTICFile(t->incoming, dir + "\\" + t->file_name, t->TS);
        if (p == Placed::kFailed) return Next::kEnd;
        if (p == Placed::kCopied) env().Remove(t->incoming);
        env().Remove(t->path);
      }
      return Next::kEnd;
    case 3:
      Report("skiping.\n");
      return Next::kEnd;
    default:
      return Next::kGoOn;
  }
}

// Reads the TIC's lines into t and its DESC lines into tempdesc.tmp.
bool ReadTic(Tic* t) {
  std::unique_ptr<File> f = OpenShared(t->path, "rt");
  if (!f) {
    Report("  Could not open " + t->path + " (" + strerror(errno) + "); it is kept.\n");
    return false;
  }
  std::unique_ptr<File> desc = OpenShared(kTempDesc, "wt");
  if (!desc) {
    Report("  Could not create tempdesc.tmp; the TIC is kept.\n");
    return false;
  }
  const std::vector<std::string> lines = ReadTicLines(f.get());
  if (f->error()) {
    Report("  Could not read " + t->path + " (" + strerror(errno) + "); it is kept.\n");
    return false;
  }
  for (const std::string& raw : lines) {
    std::string line = alltrim(raw);
    size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    const std::string key = line.substr(0, sp), value = line.substr(sp + 1);
    if (EqualNoCase(key, "AREA")) {
      t->area = value;
      Report("  File Area: " + value + "\n");
    } else if (EqualNoCase(key, "FILE")) {
      t->file_name = value;
      Report("  File Name: " + value + "\n");
    } else if (EqualNoCase(key, "REPLACES")) {
      t->replaces = value;
      Report("  File Replaces: " + value + "\n");
    } else if (EqualNoCase(key, "DESC")) {
      desc->Write(value + "\n");
      std::string shown = value;
      if (shown.size() < 55) shown += std::string(55 - shown.size(), ' ');
      Report("  File Desription: " + shown + "\n");
    } else if (EqualNoCase(key, "CRC")) {
      t->crc = StrToUl16(("0x0" + value).c_str());
      LogOnly("  File CRC: " + std::to_string(static_cast<int32_t>(t->crc)) + "\n");
      ScreenOnly("  File CRC: " + std::to_string(t->crc) + "\n");
    }
  }
  bool ok = desc->Flush() && !desc->error();
  ok = desc->Close() && ok;
  if (!ok) {
    Report("  Could not write tempdesc.tmp; the TIC is kept.\n");
    return false;
  }
  return true;
}

// The upload processor's command with the incoming path, quoted, put in
// place of its "%s" as text.
std::string UploadCommand(const std::string& tpl, const std::string& incoming) {
  std::string s = tpl;
  size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, QuotedPath(incoming));
  return s;
}

// Everything after the TIC has been read; false at an early end.
bool Process(const std::string& inbound, File* file_areas, Tic* t) {
  if (t->file_name.empty()) {
    Report("  This TIC names no file; it is kept for the sysop.\n");
    return false;
  }
  if (!SafeTicFileName(t->file_name)) {
    Report("  " + t->file_name + " is not a plain DOS file name; the TIC is kept for the sysop.\n");
    return false;
  }
  t->incoming = inbound + "\\" + t->file_name;
  ResolveTICSettings(t->area, &t->TS);
  if (!ReadArea(file_areas, t)) return false;
  FindEntry fe;
  if (!env().Stat(t->incoming, &fe)) {
    Report("  " + t->file_name + " has not arrived yet; the TIC is kept for the next run.\n");
    return false;
  }
  DefaultTICSettings& TS = t->TS;
  if (TS.CheckCRCValueInTIC == 1) {
    Report("  Checking CRC...\n");
    uint32_t crc = 0;
    if (crc32file(t->incoming, &crc) != 0 && env().Stat(t->incoming, &fe)) {
      Report("  Could not read " + t->incoming + " (" + strerror(errno) + "); the TIC and the file are kept.\n");
      return false;
    }
    Report("  Calculated CRC: " + std::to_string(static_cast<int32_t>(crc)) + "\n");
    if (crc != t->crc) {
      Report("  Invalide CRC, ");
      if (Act(TS.WhatToDoWithBadCRCs, TS.BadCRCDirectory, TS.BadCRCArea, file_areas, t) == Next::kEnd)
        return false;
    }
  }
  if (TS.RunULP == 1) {
    Report("  Running upload processor...\n");
    int rc = env().System(UploadCommand(TS.ULPCommand, t->incoming));
    if (TS.ULPFail != TS.ULPPass && (rc & 0xFF) == TS.ULPFail) {
      Report("  The upload processor failed the file; the TIC and the file are kept.\n");
      return false;
    }
  }
  if (TS.DupeSearch == 1) {
    Report("  Checking for Duplicates...\n");
    CloseConfigFile();
    int r = dupe_search(t->destination, 0, TS.UseExcludeList);
    if (!ReloadTicSettings()) return false;
    if (r == kDuplicate) {
      Report("  Found a duplicate,");
      if (Act(TS.WhatToDoWithDupes, TS.DupeDirectory, TS.DupeArea, file_areas, t) == Next::kEnd)
        return false;
    }
  }
  Report("  Copying file to " + t->destination + "...\n");
  Placed placed = CopyTICFile(t->incoming, t->destination, TS);
  if (placed == Placed::kFailed) return false;
  t->in_place = placed == Placed::kInPlace;
  AddedEntry added;
  if (TS.AddFileToDataBase == 1) {
    Report("  Adding description to RA file data base...\n");
    if (!AddTICFileDesc(TS, t->destination, t->file_name, t->crc, t->area, &added)) return false;
  }
  if (TS.AllowReplaces == 1 && !t->replaces.empty()) replaces(t->replaces, TS, added);
  if (TS.DeleteTIC == 1) {
    Report("  Deleting TIC file...\n");
    // A TIC left behind is processed again by the next run: say so.
    if (int e = env().Remove(t->path); e != 0 && e != ENOENT)
      Report("  Could not delete " + t->path + ": " + strerror(e) + ".\n");
  }
  if (TS.DeleteIncoming == 1 && !t->in_place) {
    Report("  Deleting incoming file...\n");
    if (int e = env().Remove(t->incoming); e != 0 && e != ENOENT)
      Report("  Could not delete " + t->incoming + ": " + strerror(e) + ".\n");
  }
  return true;
}

}  // namespace

void ProcessTIC(const std::string& inbound, const FindEntry& ff, File* file_areas) {
  log_file.reset();
  OpenTicLog();
  Tic t;
  t.path = inbound + "\\" + ff.name;
  Report("\n\xFE Processing: " + ff.name + "...\n");
  if (!ReadTic(&t) || !Process(inbound, file_areas, &t)) {
    EndTicLog(false);
    return;
  }
  Report("  finished processing " + ff.name + ".\n");
  EndTicLog(true);
}

}  // namespace mr
