/*
 * Replaces whole files by writing a temporary file in the target's directory and then giving it
 * the target's name, so a failed write leaves the target as it was. Temporary names carry the
 * process id, which lets a later run recognise and remove those whose process is gone. That sweep
 * runs before the first temporary file is created in a directory.
 */
#include "common/tempfile.h"

#include <cerrno>
#include <cstdio>
#include <set>

#include "platform/console.h"
#include "platform/dospath.h"

namespace mr {

// The low 24 bits of the pid as six hex digits: pid 4660 with "000" gives M+001234.000. TempOwner
// parses this form, so the two must change together.
std::string OwnTempName(const std::string& ext) {
  char buf[16];
  snprintf(buf, sizeof buf, "M+%06X.", static_cast<unsigned>(env().Pid()) & 0xFFFFFFu);
  return buf + ext;
}

void SweepOnce(const std::string& dir) {
  static std::set<std::string> swept;
  static int swept_by = 0;
  if (swept_by != env().Pid()) {  // a forked process starts afresh
    swept.clear();
    swept_by = env().Pid();
  }
  // The directory counts as swept whatever the sweep achieves, so a failed removal is not retried
  // by this process.
  if (swept.insert(dir).second) RemoveStaleTemps(dir);
}

std::unique_ptr<File> CreateTempIn(const std::string& dir, std::string* temp_name, bool text) {
  // The leftovers of killed runs go the first time a run writes here.
  SweepOnce(dir);
  // Only a name already taken moves on to the next number; another error ends the search at once.
  // The bound also keeps n at three digits and its terminator.
  for (int i = 0; i < 1000; ++i) {
    char n[4];
    snprintf(n, sizeof n, "%03d", i);
    std::string t = dir + OwnTempName(n);
    int err = 0;
    std::unique_ptr<File> f = env().CreateNew(t, text, &err);
    if (f) {
      *temp_name = t;
      return f;
    }
    if (err != EEXIST) return nullptr;
  }
  errno = EEXIST;
  return nullptr;
}

std::unique_ptr<File> CreateTempBeside(const std::string& dos_path, std::string* temp_name, bool text) {
  // Links are followed first, so the temporary file lies beside the real file and not beside the
  // link.
  SplitPath sp = FnSplit(env().FollowLinks(dos_path));
  return CreateTempIn(sp.drive + sp.dir, temp_name, text);
}

static void SayOwnerLost(const std::string& target) {
  console().Out(Bullet("Note - the owner of ") + target + " could not be kept; it now belongs to this run's user.\n");
}

void RemoveAfterFailure(const std::string& path) {
  // Remove may change errno, and the caller still needs the cause of the first failure.
  const int e = errno;
  env().Remove(path);
  errno = e;
}

int ReplaceFile(const std::string& temp, const std::string& target, bool follow_links) {
  bool owner_kept = true;
  int e = env().Replace(temp, target, &owner_kept, follow_links);
  if (e != 0) {
    env().Remove(temp);
    return e;
  }
  if (!owner_kept) SayOwnerLost(target);
  return 0;
}

bool ReadWhole(const std::string& path, std::string* bytes, bool missing_ok) {
  bytes->clear();
  int err = 0;
  std::unique_ptr<File> f = env().Open(path, "rb", &err);
  if (!f) {
    errno = err;
    // With missing_ok a missing file counts as read and empty, though errno is still ENOENT.
    return missing_ok && err == ENOENT;
  }
  char buf[8192];
  for (size_t n; (n = f->Read(buf, sizeof buf)) > 0;) bytes->append(buf, n);
  return !f->error();
}

// A final newline adds no empty line: "a\r\n\nb\n" gives "a", "" and "b", and empty input gives
// none.
std::vector<std::string> TextLines(const std::string& bytes) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t j = bytes.find('\n', i);
    if (j == std::string::npos) j = bytes.size();
    std::string l = bytes.substr(i, j - i);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
    i = j + 1;
  }
  return out;
}

// ReplaceFile's result by an exchange of names, the old file removed after
// it (Env::Exchange), or ReplaceFile where names cannot be exchanged. A run
// killed between the two leaves the old file under a temporary name of its
// own, for the next run's sweep.
static int ExchangeFile(const std::string& temp, const std::string& target) {
  bool owner_kept = true;
  const int e = env().Exchange(temp, target, &owner_kept);
  // An exchange needs both names to exist, so a new target takes the plain way, where ReplaceFile
  // also removes temp on failure.
  if (e == ENOENT || e == ENOSYS) return ReplaceFile(temp, target);
  if (e != 0) {
    env().Remove(temp);
    return e;
  }
  if (!owner_kept) SayOwnerLost(target);
  env().Remove(temp);  // the old file; a failure leaves it to the sweep
  return 0;
}

static bool WriteWholeBy(const std::string& target, const std::string& bytes, bool text, bool often) {
  std::string temp;
  std::unique_ptr<File> out = CreateTempBeside(target, &temp, text);
  if (!out) return false;
  bool ok = out->Write(bytes) == bytes.size() && out->Flush();
  // Close comes first in the expression so that it runs even after a failed write.
  ok = out->Close() && ok;
  if (!ok) {
    RemoveAfterFailure(temp);
    return false;
  }
  const int e = often ? ExchangeFile(temp, target) : ReplaceFile(temp, target);
  if (e != 0) errno = e;
  return e == 0;
}

bool WriteWhole(const std::string& target, const std::string& bytes, bool text) {
  return WriteWholeBy(target, bytes, text, false);
}

bool WriteWholeOften(const std::string& target, const std::string& bytes) {
  return WriteWholeBy(target, bytes, false, true);
}

int TempOwner(const std::string& name) {
  if (name.size() != 12 || (name[0] != 'M' && name[0] != 'm') || name[1] != '+' || name[8] != '.')
    return 0;
  int pid = 0;
  for (int i = 2; i < 8; ++i) {
    char c = name[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return 0;
    pid = pid * 16 + d;
  }
  const std::string ext = name.substr(9);
  // Extensions other than DSC or dsc must be three digits, so M+001234.Dsc gives 0, meaning not a
  // temporary file of this program.
  if (ext != "DSC" && ext != "dsc")
    for (int i = 9; i < 12; ++i)
      if (name[i] < '0' || name[i] > '9') return 0;
  return pid;
}

int RemoveStaleTemps(const std::string& dir) {
  int removed = 0;
  for (const FindEntry& e : env().Find(dir + "M+??????.???", 0)) {
    int pid = TempOwner(e.name);
    // The own pid is masked because names hold only its low 24 bits; without that, a run with a
    // larger pid could miss its own files.
    if (pid == 0 || e.link || pid == (env().Pid() & 0xFFFFFF) || env().ProcessAlive(pid)) continue;
    if (env().Remove(dir + e.name) == 0) ++removed;
  }
  return removed;
}

}  // namespace mr
