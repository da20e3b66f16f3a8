#include "tic/fdbentry.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/config.h"
#include "common/gopen.h"
#include "common/ini.h"
#include "common/ranames.h"
#include "common/records.h"
#include "filebase/archive.h"
#include "platform/dospath.h"
#include "platform/dostime.h"
#include "tic/ticlog.h"
#include "tic/ticrun_state.h"

namespace mr {

std::string TempDesc() {
  char buf[16];
  snprintf(buf, sizeof buf, "MR%06X.DSC", static_cast<unsigned>(env().Pid()) & 0xFFFFFFu);
  return buf;
}

std::unique_ptr<File> CreateTempDesc() {
  env().Remove(TempDesc());  // only ever this run's own, left by a failed step
  return env().CreateNew(TempDesc(), true);
}

std::string UploaderText(const std::string& uploader_name, const std::string& tic_area) {
  std::string s = uploader_name;
  size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, tic_area);
  return s.substr(0, 35);
}

namespace {

// Runs the archiver in TempDirectory for each [CommentFiles] name; the
// first extracted plain file is the description. Empty when none.
std::string DescriptionFromArchive(const std::string& archive) {
  Report("    Finding description in archive...\n");
  const std::string temp = config.TempDir;
  FindEntry fe;
  if (temp.empty() || !env().Stat(temp, &fe) || !(fe.attrib & kAttrDirectory)) {
    Report("    No usable TempDirectory in mossrake.ini; the TIC's description is used.\n");
    return "";
  }
  std::string archiver, tpl;
  check_file_type(archive, &archiver);
  if (archiver.empty() || GetConfigText(archiver, "uncompress", &tpl, 255) != 1) return "";
  const std::string archive_path = ShellPath(archive);
  for (int k = 1;; ++k) {
    std::string name;
    if (GetConfigText("CommentFiles", std::to_string(k), &name, 255) != 1 || name.empty()) break;
    std::string command;
    if (!FillTemplate(tpl, name, archive_path, &command)) break;
    {
      SavedDir saved;
      if (!saved.ok() || env().ChangeDir(temp) != 0) break;
      env().Remove(name);
      env().System(command);
    }
    std::vector<FindEntry> found = env().Find(temp + "\\" + name, 0);
    if (found.empty()) continue;
    const std::string path = temp + "\\" + found[0].name;
    if (!env().IsPlainFile(path)) continue;  // never follow a link out of TempDirectory
    Report("    Found description file: " + found[0].name + ".\n");
    return path;
  }
  return "";
}

// A journal that cannot be removed is emptied, so no later run cuts back an
// entry that was completed.
void DropJournal() {
  if (env().Remove(kFdbJournal) == 0) return;
  std::unique_ptr<File> j = env().Open(kFdbJournal, "wb");
}

struct Opened {
  std::unique_ptr<File> f;
  int64_t length = 0;
};

bool AppendAll(const DefaultTICSettings& TS, const std::string& file_name, const std::string& name,
               uint32_t CRC, const std::string& TICArea, const std::string& desc_file,
               AddedEntry* added) {
  FindEntry placed;
  if (!env().Stat(file_name, &placed)) {
    Report("    Could not find " + file_name + "; nothing was added.\n");
    return false;
  }
  struct tm now;
  env().LocalNow(&now);
  const int32_t stamp = static_cast<int32_t>(DosStamp(PackDosDate(now), PackDosTime(now)));
  const std::string upper = UpperAscii(name);

  const uint32_t area = static_cast<uint32_t>(TS.RAArea);
  const std::string paths[3] = {FdbDirect(Fdb::kIdx, area), FdbDirect(Fdb::kHdr, area),
                                FdbDirect(Fdb::kTxt, area)};
  std::unique_ptr<File> desc = OpenShared(desc_file.empty() ? TempDesc() : desc_file,
                                          desc_file.empty() ? "rt" : "rb");
  if (!desc) {
    Report("    Could not open the description; nothing was added.\n");
    return false;
  }
  Opened db[3];
  for (int i = 0; i < 3; ++i) {
    db[i].f = OpenShared(paths[i], "a+b");
    if (!db[i].f || (db[i].length = db[i].f->Size()) < 0) {
      Report("    Could not open " + paths[i] + " (" + strerror(errno) + "); nothing was added.\n");
      return false;
    }
  }

  FILESIDXrecord idx;
  idx.Name.set(upper);
  idx.UploadDate = stamp;
  idx.LongDescPtr = static_cast<int32_t>(db[2].length);
  FILESHDRrecord hdr;
  hdr.Name.set(upper);
  hdr.Size = static_cast<int32_t>(placed.size);
  hdr.CRC32 = static_cast<int32_t>(CRC);
  hdr.Uploader.set(UploaderText(TS.UploaderName, TICArea));
  hdr.UploadDate = hdr.LastDL = stamp;
  hdr.FileDate = static_cast<int32_t>(DosStamp(placed.date, placed.time));
  hdr.Attrib = TS.FileAttributes;
  hdr.PassWord.set(TS.PassWord);
  hdr.KeyWord1.set(TS.KeyWord1);
  hdr.KeyWord2.set(TS.KeyWord2);
  hdr.KeyWord3.set(TS.KeyWord3);
  hdr.KeyWord4.set(TS.KeyWord4);
  hdr.KeyWord5.set(TS.KeyWord5);
  hdr.Cost = static_cast<uint16_t>(TS.Cost);
  hdr.LongDescPtr = idx.LongDescPtr;

  // The lengths before the entry go to a journal first: a run that is killed
  // half-way is cut back by the next one (RecoverFdbJournal).
  std::string journal;
  for (int i = 0; i < 3; ++i) journal += std::to_string(db[i].length) + " " + paths[i] + "\n";
  {
    std::unique_ptr<File> j = env().Open(kFdbJournal, "wb");
    if (!j || j->Write(journal) != journal.size() || !j->Close()) {
      if (j) j.reset();
      env().Remove(kFdbJournal);
      Report("    Could not write " + std::string(kFdbJournal) + "; nothing was added.\n");
      return false;
    }
  }
  // A description file from an archive is the sender's to choose: only its
  // first 64 KiB are used, cut back to a line end.
  std::string archive_desc;
  if (!desc_file.empty()) {
    archive_desc.resize(kMaxDescBytes);
    archive_desc.resize(desc->Read(&archive_desc[0], archive_desc.size()));
    if (desc->error()) {
      Report("    Could not read " + desc_file + "; nothing was added.\n");
      return false;
    }
    char more;
    if (desc->Read(&more, 1) == 1) {
      size_t nl = archive_desc.rfind('\n');
      archive_desc.resize(nl == std::string::npos ? archive_desc.size() : nl + 1);
    }
  }
  // LongDescPtr is a signed 32-bit offset: FDBn.TXT may never pass 2 GiB.
  const int64_t desc_bytes = desc_file.empty() ? desc->Size() : static_cast<int64_t>(archive_desc.size());
  if (desc_bytes < 0 || db[2].length + desc_bytes + 1 > INT32_MAX) {
    Report("    " + paths[2] + " would grow past 2 GiB; nothing was added, the TIC is kept.\n");
    return false;
  }
  bool ok = WriteRecord(db[1].f.get(), hdr) && WriteRecord(db[0].f.get(), idx);
  if (ok && desc_file.empty()) {
    char line[1024];
    while (ok && desc->ReadLine(line, sizeof line)) {
      std::string s = line;
      if (!s.empty() && s.back() == '\n') s.pop_back();
      s += "\r\n";
      ok = db[2].f->Write(s) == s.size();
    }
    ok = ok && !desc->error();
  } else if (ok) {
    ok = db[2].f->Write(archive_desc) == archive_desc.size();
  }
  ok = ok && db[2].f->Write("", 1) == 1;
  for (Opened& o : db) ok = o.f->Flush() && ok;
  if (!ok) {
    // All or nothing: every file goes back to its length before the entry.
    int e = errno;
    for (Opened& o : db) o.f->Truncate(o.length);
    Report("    Could not write the file data base (" + std::string(strerror(e)) +
           "); nothing was added.\n");
    DropJournal();
    return false;
  }
  for (Opened& o : db) o.f->Close();
  DropJournal();
  added->area = TS.RAArea;
  added->index = db[1].length / static_cast<int64_t>(FILESHDRrecord::kSize);
  return true;
}

}  // namespace

void RecoverFdbJournal() {
  std::unique_ptr<File> j = env().Open(kFdbJournal, "rb");
  if (!j) return;
  std::vector<std::pair<int64_t, std::string>> files;
  char line[512];
  while (j->ReadLine(line, sizeof line)) {
    std::string s = line;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    size_t sp = s.find(' ');
    if (sp == std::string::npos) break;
    files.push_back({std::atoll(s.substr(0, sp).c_str()), s.substr(sp + 1)});
  }
  j.reset();
  if (files.empty()) {  // emptied after a completed entry
    env().Remove(kFdbJournal);
    return;
  }
  // Only what one entry can add is cut: the index and header files may have
  // grown by at most one record each since the journal was written.
  const int64_t most[3] = {FILESIDXrecord::kSize, FILESHDRrecord::kSize, INT64_MAX};
  bool fits = files.size() == 3;
  for (size_t i = 0; fits && i < 3; ++i) {
    FindEntry fe;
    int64_t now = env().Stat(files[i].second, &fe) ? fe.size : files[i].first;
    fits = now >= files[i].first && now - files[i].first <= most[i];
  }
  if (fits) {
    for (const auto& f : files) {
      std::unique_ptr<File> db = env().Open(f.second, "r+b");
      if (db) db->Truncate(f.first);
    }
    env().Out("\xFE An interrupted file data base entry was taken back (" + files[1].second + ").\n");
  } else {
    env().Out("\xFE " + std::string(kFdbJournal) + " does not match the file data base; it was left alone.\n");
    return;
  }
  env().Remove(kFdbJournal);
}

bool AddTICFileDesc(const DefaultTICSettings& TS, const std::string& file_name,
                    const std::string& name, uint32_t CRC, const std::string& TICArea,
                    AddedEntry* added) {
  if (DryRun()) {
    Report("    Would add " + UpperAscii(name) + " to FDB" + std::to_string(TS.RAArea) + ".HDR/.IDX/.TXT, uploader \"" +
           UploaderText(TS.UploaderName, TICArea) + "\"" +
           (TS.FindAndUseDescInArchive == 1 ? ", description from the archive when it has one" : "") + ".\n");
    return true;
  }
  CloseConfigFile();
  OpenConfigFile("mossrake.ini");
  std::string desc_file;
  if (TS.FindAndUseDescInArchive == 1) desc_file = DescriptionFromArchive(file_name);
  bool ok = AppendAll(TS, file_name, name, CRC, TICArea, desc_file, added);
  if (ok) {
    if (!desc_file.empty()) env().Remove(desc_file);
    env().Remove(TempDesc());
  }
  ReloadTicSettings();
  return ok;
}

}  // namespace mr
