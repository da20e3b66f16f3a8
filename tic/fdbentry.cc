#include "tic/fdbentry.h"

#include <algorithm>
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
#include "common/tempfile.h"
#include "filebase/archive.h"
#include "filebase/members.h"
#include "platform/dospath.h"
#include "platform/dostime.h"
#include "platform/error.h"
#include "tic/ticjournal.h"
#include "tic/ticlog.h"
#include "tic/ticrun_state.h"

namespace mr {

std::string DescriptionText(const std::string& lines) {
  // As a DOS text read gives them back: a ^Z ends the text, a line reads
  // up to 1,023 bytes at a time and ends at its first NUL.
  std::string text;
  const size_t end = std::min(lines.find('\x1A'), lines.size());
  size_t at = 0;
  while (at < end) {
    size_t stop = std::min(lines.find('\n', at), end);
    const bool whole = stop < end;
    if (stop - at > 1022 + (whole ? 0 : 1)) {
      stop = at + 1023;
    } else if (whole) {
      ++stop;  // the line end is part of the piece
    }
    std::string piece = lines.substr(at, stop - at);
    at = stop;
    piece.resize(strnlen(piece.c_str(), piece.size()));
    if (!piece.empty() && piece.back() == '\n') piece.pop_back();
    text += piece + "\r\n";
  }
  return text;
}

std::string UploaderText(const std::string& uploader_name, const std::string& tic_area) {
  std::string s = uploader_name;
  size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, tic_area);
  return s.substr(0, 35);
}

namespace {

// The description an archive carries: a member read in this process, or a
// file its archiver extracted into TempDirectory.
struct ArchiveDesc {
  bool in_process = false;  // bytes holds it (more: the member is longer)
  std::string bytes;
  bool more = false;
  std::string path;  // the extracted file
  bool found() const { return in_process || !path.empty(); }
};

// The [CommentFiles] names in key order.
std::vector<std::string> CommentNames(const IniFile& ra_ini) {
  std::vector<std::string> names;
  for (int k = 1;; ++k) {
    std::string name;
    if (IniText(ra_ini, "CommentFiles", std::to_string(k), &name, 255) != 1 || name.empty()) break;
    names.push_back(name);
  }
  return names;
}

// For each [CommentFiles] name, the first plain member of that name: read
// in this process when the archive's format is one read here (and its
// archiver's section does not say InProcess=0), else extracted by the
// archiver's uncompress template in TempDirectory. Nothing found: none.
ArchiveDesc DescriptionFromArchive(const IniFile& ra_ini, const std::string& archive) {
  Report("    Finding description in archive...\n");
  // The file is opened once: its first bytes say the archiver, and the
  // member is read from it.
  std::string archiver, head(kArchiveHead, '\0');
  std::unique_ptr<File> f = OpenShared(archive, "rb");
  head.resize(f ? f->ReadAt(0, &head[0], head.size()) : 0);
  if (f && !f->error()) ArchiverOfBytes(ra_ini, reinterpret_cast<const uint8_t*>(head.data()), head.size(), &archiver);
  int32_t in_process = 1;
  IniLong(ra_ini, archiver, "InProcess", &in_process);
  if (!archiver.empty() && InProcessArchives() && in_process != 0) {
    ArchiveDesc d;
    bool read = true;
    for (const std::string& name : CommentNames(ra_ini)) {
      std::string stored;
      const Member m = ReadMember(f.get(), head, name, kMaxDescBytes, &d.bytes, &d.more, &stored);
      if (m == Member::kFound) {
        Report("    Found description file: " + stored + ".\n");
        d.in_process = true;
        return d;
      }
      if (m == Member::kCannot) {
        read = false;  // ARJ, or a damaged archive: its archiver may do better
        break;
      }
    }
    if (read) return ArchiveDesc();
  }
  f.reset();
  const std::string temp = config.TempDir;
  if (!IsDirectory(temp)) {
    ReportProblem("    No usable TempDirectory in mossrake.ini; the TIC's description is used.\n");
    return ArchiveDesc();
  }
  std::string tpl;
  if (archiver.empty() || IniText(ra_ini, archiver, "uncompress", &tpl, 255) != 1) return ArchiveDesc();
  const std::string archive_path = ShellPath(archive);
  for (const std::string& name : CommentNames(ra_ini)) {
    std::string command;
    if (!FillTemplate(tpl, name, archive_path, &command)) break;
    int rc = 0;
    {
      SavedDir saved;
      if (!saved.ok() || env().ChangeDir(temp) != 0) break;
      env().Remove(name);
      // Only what the description can hold is ever written: a member of a
      // gigabyte stops at the limit (the archiver's write fails there).
      rc = env().System(command, static_cast<int64_t>(kMaxDescBytes) + 4096);
    }
    std::vector<FindEntry> found = env().Find(temp + "\\" + name, 0);
    if (found.empty()) {
      // On the screen only: the log of a run keeps its lines as they were.
      if (rc != 0) ScreenOnly("    No " + name + " came out (the archiver's exit status was " + std::to_string(rc) + ").\n");
      continue;
    }
    const std::string path = temp + "\\" + found[0].name;
    if (!env().IsPlainFile(path)) continue;  // never follow a link out of TempDirectory
    Report("    Found description file: " + found[0].name + ".\n");
    ArchiveDesc d;
    d.path = path;
    return d;
  }
  return ArchiveDesc();
}

struct Opened {
  std::unique_ptr<File> f;
  int64_t length = 0;
};

bool AppendAll(const DefaultTICSettings& TS, const std::string& file_name, const std::string& name,
               uint32_t CRC, const std::string& TICArea, const std::string& desc_lines,
               const ArchiveDesc& from_archive, const std::string& tic_key, AddedEntry* added,
               TicJournal* journal, const MovedFile* moved, TicRunState* run) {
  FindEntry placed;
  if (!env().Stat(file_name, &placed)) {
    ReportProblem("    Could not find " + file_name + "; nothing was added.\n");
    return false;
  }
  struct tm now;
  env().LocalNow(&now);
  const int32_t stamp = static_cast<int32_t>(DosStamp(PackDosDate(now), PackDosTime(now)));
  const std::string upper = UpperAscii(name);

  const uint32_t area = static_cast<uint32_t>(TS.RAArea);
  const std::string paths[3] = {FdbDirect(Fdb::kIdx, area), FdbDirect(Fdb::kHdr, area),
                                FdbDirect(Fdb::kTxt, area)};
  std::unique_ptr<File> desc;
  if (!from_archive.path.empty() && !(desc = OpenShared(from_archive.path, "rb"))) {
    ReportProblem("    Could not open the description (" + ErrorText(errno) + "); nothing was added.\n");
    return false;
  }
  Opened db[3];
  for (int i = 0; i < 3; ++i) {
    if (run) db[i].f = run->fdb.Take(paths[i]);
    if (!db[i].f) db[i].f = OpenShared(paths[i], "a+b");
    if (!db[i].f || (db[i].length = db[i].f->Size()) < 0) {
      ReportProblem("    Could not open " + paths[i] + " (" + ErrorText(errno) + "); nothing was added.\n");
      return false;
    }
  }

  // Whatever of the entry gets written, the duplicate search looks again.
  if (run) run->names.Wrote(TS.RAArea);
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

  // The description's bytes: the TIC's lines (CR LF) or the first 64 KiB of
  // a description file from the archive (the sender's to choose), cut back
  // to a line end.
  std::string text;
  if (from_archive.in_process) {
    text = from_archive.bytes;
    if (from_archive.more) {
      size_t nl = text.rfind('\n');
      text.resize(nl == std::string::npos ? text.size() : nl + 1);
    }
  } else if (!desc) {
    text = DescriptionText(desc_lines);
  } else {
    text.resize(kMaxDescBytes);
    text.resize(desc->Read(&text[0], text.size()));
    char more;
    if (!desc->error() && desc->Read(&more, 1) == 1) {
      size_t nl = text.rfind('\n');
      text.resize(nl == std::string::npos ? text.size() : nl + 1);
    }
  }
  if (desc && desc->error()) {
    ReportProblem("    Could not read the description (" + std::string(ErrorText(errno)) + "); nothing was added.\n");
    return false;
  }
  text.push_back('\0');
  // LongDescPtr is a signed 32-bit offset: FDBn.TXT may never pass 2 GiB.
  if (db[2].length + static_cast<int64_t>(text.size()) > INT32_MAX) {
    ReportProblem("    " + paths[2] + " would grow past 2 GiB; nothing was added, the TIC is kept.\n");
    return false;
  }

  // The entry's lengths and bytes go to the journal first: a run that is
  // killed half-way is taken back exactly by the next one.
  PendingEntry pe;
  pe.key = tic_key;
  pe.idx.assign(FILESIDXrecord::kSize, '\0');
  pe.hdr.assign(FILESHDRrecord::kSize, '\0');
  Encode(idx, reinterpret_cast<uint8_t*>(&pe.idx[0]));
  Encode(hdr, reinterpret_cast<uint8_t*>(&pe.hdr[0]));
  pe.text_length = static_cast<int64_t>(text.size());
  for (int i = 0; i < 3; ++i) {
    pe.paths[i] = paths[i];
    pe.lengths[i] = db[i].length;
  }
  if (!journal->Entering(pe, moved)) {
    ReportProblem("    Could not write " + std::string(kFdbJournal) + " (" + ErrorText(errno) + "); nothing was added.\n");
    return false;
  }
  bool ok = db[2].f->Write(text) == text.size() && db[2].f->Flush();
  ok = ok && db[1].f->Write(pe.hdr) == pe.hdr.size() && db[1].f->Flush();
  ok = ok && db[0].f->Write(pe.idx) == pe.idx.size() && db[0].f->Flush();
  // Written out, the files stay open for the run's next entry; the index
  // as it is now tells the duplicate search what it gained.
  FindEntry idx_now;
  if (ok && run && db[0].f->Look(&idx_now)) {
    run->names.Appended(TS.RAArea, pe.idx, db[0].length, idx_now);
    for (int i = 0; i < 3; ++i) run->fdb.Keep(paths[i], std::move(db[i].f));
  }
  for (Opened& o : db)
    if (o.f) ok = o.f->Close() && ok;
  const int e = errno;
  if (!ok) {
    // All or nothing: exactly this entry's records go again; when even that
    // fails, the journal stays and the next run takes it back.
    const bool back = TakeBackEntry(pe) && journal->Clear();
    ReportProblem("    Could not write the file data base (" + std::string(ErrorText(e)) + "); nothing was added" +
           (back ? "" : ", and the next run takes back what was written") + ".\n");
    return false;
  }
  added->area = TS.RAArea;
  added->index = db[1].length / static_cast<int64_t>(FILESHDRrecord::kSize);
  // Complete: the next run is to finish REPLACES and the deletions, not to take it back.
  if (!journal->Entered(tic_key, added->area, added->index)) {
    ReportProblem("    Could not write " + std::string(kFdbJournal) + " (" + ErrorText(errno) + ").\n");
    if (!journal->Clear()) return true;
  }
  return true;
}

}  // namespace

bool AddTICFileDesc(const DefaultTICSettings& TS, const IniFile& ra_ini, const std::string& file_name,
                    const std::string& name, uint32_t CRC, const std::string& TICArea,
                    const std::string& desc_lines, const std::string& tic_key, AddedEntry* added,
                    TicJournal* journal, const MovedFile* moved, TicRunState* run) {
  if (run && run->dry_run) {
    Report("    Would add " + UpperAscii(name) + " to FDB" + std::to_string(TS.RAArea) + ".HDR/.IDX/.TXT, uploader \"" +
           UploaderText(TS.UploaderName, TICArea) + "\"" +
           (TS.FindAndUseDescInArchive == 1 ? ", description from the archive when it has one" : "") + ".\n");
    return true;
  }
  ArchiveDesc from_archive;
  if (TS.FindAndUseDescInArchive == 1) from_archive = DescriptionFromArchive(ra_ini, file_name);
  bool ok = AppendAll(TS, file_name, name, CRC, TICArea, desc_lines, from_archive, tic_key, added, journal, moved, run);
  if (ok && !from_archive.path.empty()) env().Remove(from_archive.path);
  return ok;
}

}  // namespace mr
