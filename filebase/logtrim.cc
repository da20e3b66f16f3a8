#include "filebase/logtrim.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/coding.h"
#include "common/config.h"
#include "common/gopen.h"
#include "common/tempfile.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/error.h"
#include "platform/page_buffer.h"

namespace mr {

int64_t KeptTailStart(File* f, int64_t file_size, int64_t size) {
  const int64_t threshold = file_size - size;  // pieces ending after it are kept
  if (threshold <= 0) return 0;
  const int64_t now = f->Size();
  if (threshold >= now) return now;  // nothing ends after it
  // The line holding the threshold starts after the last line feed before it.
  int64_t line_start = 0;
  std::vector<char> buf(64 * 1024);
  for (int64_t end = threshold; end > 0;) {
    int64_t begin = end > static_cast<int64_t>(buf.size()) ? end - static_cast<int64_t>(buf.size()) : 0;
    size_t want = static_cast<size_t>(end - begin);
    if (!f->Seek(begin) || f->Read(buf.data(), want) != want) return 0;
    const void* nl = nullptr;
    for (size_t i = want; i > 0; --i) {
      if (buf[i - 1] == '\n') {
        nl = &buf[i - 1];
        line_start = begin + static_cast<int64_t>(i);
        break;
      }
    }
    if (nl) break;
    end = begin;
  }
  // Cut that line into its 254-byte pieces from its start.
  if (!f->Seek(line_start)) return 0;
  int64_t pos = line_start;
  for (;;) {
    size_t want = 254;
    std::vector<char> piece(want);
    size_t got = f->Read(piece.data(), want);
    const void* nl = memchr(piece.data(), '\n', got);
    size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - piece.data()) + 1 : got;
    if (len == 0) return pos;
    if (pos + static_cast<int64_t>(len) > threshold) return pos;
    pos += static_cast<int64_t>(len);
    if (!f->Seek(pos)) return pos;
    if (nl) return pos;  // the next line ends after the threshold
  }
}

// ---------------------------------------------------------------- the journal
//
// A trim is done in place, so the nodes' handles on the log stay good: the
// kept tail is saved to MRTRIM.JNL beside the log (and put on disk), written
// over the start of the log, the log is cut to it, and the journal goes.
// A run that finds a journal finishes that trim first, so a crash at any
// point leaves the old log or the trimmed one, whole.
//
// Layout: "MRTRIM1\0", u16 name length, name, u64 S (the log's size when
// the trim began), u64 L (tail length), u16 k, k bytes of the old log at
// offset L (never overwritten before the cut, so they tell a log not cut
// yet from one cut and grown again), L tail bytes, "MRTRIMOK" (complete).

namespace {

const char kMagic[8] = {'M', 'R', 'T', 'R', 'I', 'M', '1', 0};
const char kDone[8] = {'M', 'R', 'T', 'R', 'I', 'M', 'O', 'K'};
constexpr size_t kChunk = 256 * 1024;
constexpr int64_t kSample = 512;

std::string JournalPath(const std::string& dir) { return dir + "\\MRTRIM.JNL"; }

struct Journal {
  std::string name;
  int64_t old_size = 0, tail_len = 0, tail_at = 0;  // tail_at: offset of the tail in the journal
  std::string sample;
};

bool ReadExact(File* f, void* buf, size_t n) { return f->Read(buf, n) == n; }

bool ReadAt(File* f, int64_t at, std::string* out, size_t n) {
  out->assign(n, '\0');
  return f->Seek(at) && (n == 0 || ReadExact(f, &(*out)[0], n));
}

// Copies n bytes from src at src_at to dst at dst_at, in ascending chunks
// (safe when dst_at <= src_at in one file).
bool CopyRange(File* src, int64_t src_at, File* dst, int64_t dst_at, int64_t n) {
  PageBuffer buf(kChunk);
  while (n > 0) {
    size_t want = static_cast<size_t>(n < static_cast<int64_t>(kChunk) ? n : static_cast<int64_t>(kChunk));
    if (!src->Seek(src_at) || !ReadExact(src, buf.data(), want)) return false;
    if (!dst->Seek(dst_at) || dst->Write(buf.data(), want) != want) return false;
    src_at += static_cast<int64_t>(want);
    dst_at += static_cast<int64_t>(want);
    n -= static_cast<int64_t>(want);
  }
  return true;
}

// A complete journal read back; false for an incomplete or foreign one.
bool LoadJournal(File* j, Journal* out) {
  uint8_t head[8 + 2];
  if (!j->Seek(0) || !ReadExact(j, head, sizeof head) || memcmp(head, kMagic, 8) != 0) return false;
  uint16_t name_len = GetU16(head + 8);
  std::string name;
  if (!ReadAt(j, 10, &name, name_len)) return false;
  uint8_t nums[8 + 8 + 2];
  if (!ReadExact(j, nums, sizeof nums)) return false;
  out->name = name;
  out->old_size = static_cast<int64_t>(GetU64(nums));
  out->tail_len = static_cast<int64_t>(GetU64(nums + 8));
  uint16_t k = GetU16(nums + 16);
  const int64_t sample_at = 10 + name_len + 18;
  if (!ReadAt(j, sample_at, &out->sample, k)) return false;
  out->tail_at = sample_at + k;
  if (out->tail_len < 0 || out->old_size < out->tail_len) return false;
  std::string done;
  const int64_t size = j->Size();
  return size == out->tail_at + out->tail_len + 8 && ReadAt(j, out->tail_at + out->tail_len, &done, 8) &&
         memcmp(done.data(), kDone, 8) == 0;
}

// Writes a complete journal for the log's bytes [start, size) and puts it on disk.
bool WriteJournal(const std::string& path, const std::string& name, File* log, int64_t start, int64_t size) {
  env().Remove(path);  // an incomplete one only
  std::unique_ptr<File> j = env().CreateNew(path);
  if (!j) return false;
  const int64_t tail_len = size - start;
  std::string sample;
  const int64_t k = start < kSample ? start : kSample;
  if (!ReadAt(log, tail_len, &sample, static_cast<size_t>(k))) return false;
  std::string head(kMagic, 8);
  uint8_t b[8];
  PutU16(b, static_cast<uint16_t>(name.size()));
  head.append(reinterpret_cast<char*>(b), 2);
  head += name;
  for (int64_t v : {size, tail_len}) {
    PutU64(b, static_cast<uint64_t>(v));
    head.append(reinterpret_cast<char*>(b), 8);
  }
  PutU16(b, static_cast<uint16_t>(k));
  head.append(reinterpret_cast<char*>(b), 2);
  head += sample;
  bool ok = j->Write(head) == head.size() && CopyRange(log, start, j.get(), static_cast<int64_t>(head.size()), tail_len);
  // The tail is on disk before the mark that says the journal is whole.
  ok = ok && j->Sync() && j->Seek(0, SEEK_END) && j->Write(kDone, 8) == 8 && j->Sync();
  ok = j->Close() && ok;
  if (!ok) RemoveAfterFailure(path);
  return ok;
}

// Whether the log is still as it was before its cut.
bool NotCutYet(File* log, const Journal& jn) {
  if (log->Size() < jn.old_size) return false;
  std::string now;
  return ReadAt(log, jn.tail_len, &now, jn.sample.size()) && now == jn.sample;
}

// Writes the journal's tail over the start of the log and cuts the log.
// Lines a node appended after a crash (beyond the old size) are moved down
// behind the tail, so nothing a node wrote is lost.
bool ApplyJournal(File* j, const Journal& jn, File* log) {
  const int64_t now = log->Size();
  const int64_t grown = now > jn.old_size ? now - jn.old_size : 0;
  if (!CopyRange(j, jn.tail_at, log, 0, jn.tail_len)) return false;
  if (grown > 0 && !CopyRange(log, jn.old_size, log, jn.tail_len, grown)) return false;
  return log->Truncate(jn.tail_len + grown) && log->Sync();
}

}  // namespace

// Shared by the walk: whether the note about leases was given.
struct LogWalk {
  bool lease_note = false;
};

// Opens the log for the trim and takes the lease; nullptr (one line said)
// when it stays as it is. Without a lease a node's append during the cut
// is lost: a new trim is then not made (need_lease), and only a trim a
// killed run left half done is finished without one.
static std::unique_ptr<File> OpenForTrim(const std::string& file_name, LogWalk* walk, bool need_lease) {
  std::unique_ptr<File> f;
  for (int attempt = 0; attempt < 20 && !f; ++attempt) {
    f = OpenShared(file_name, "r+b");
    if (!f) env().SleepMs(kPollMs);
  }
  if (!f) {
    console().Problem(std::string("could not open it (") + ErrorText(errno) + "); the log is unchanged.");
    return nullptr;
  }
  const int64_t start = env().Now();
  for (;;) {
    int e = f->TakeWriteLease();
    if (e == 0) break;
    if (e != EAGAIN && need_lease) {
      console().Problem(std::string("no write lease is to be had (") + ErrorText(e) +
                "), so a node's lines written during the cut would be lost; left as it is. Run LOG as the "
                "log's owner or as root.");
      return nullptr;
    }
    if (e != EAGAIN) {
      if (!walk->lease_note) {
        walk->lease_note = true;
        console().Out(std::string("\n" + Bullet("A write lease is not to be had here (")) + ErrorText(e) +
                  "); the interrupted trim is finished without one.\n");
      }
      break;
    }
    if (config.FileTimeOut <= 0 || env().Now() - start >= config.FileTimeOut) {
      console().Problem("\n" + Bullet(file_name + " is open by a running node; left as it is."));
      return nullptr;
    }
    env().SleepMs(kPollMs);
  }
  return f;
}

// Finishes a trim that a journal in dir stands for; false when it must wait.
static bool RecoverTrim(const std::string& dir, LogWalk* walk) {
  const std::string jpath = JournalPath(dir);
  FindEntry je;
  int err = 0;
  if (!env().Stat(jpath, &je, &err)) {
    if (err == ENOENT) return true;
    // A journal that may be there is work half done: the logs wait for it.
    console().Problem("\n" + Bullet("Could not look for ") + jpath + " (" + ErrorText(err) +
                      "); the logs beside it are left as they are.");
    return false;
  }
  std::unique_ptr<File> j = env().Open(jpath, "rb");
  if (!j) return true;
  Journal jn;
  if (!LoadJournal(j.get(), &jn) || jn.name.find_first_of("\\/:") != std::string::npos) {
    // Written only partly: the log was not touched yet. A file of that name
    // that is not ours at all stays.
    char magic[8] = {0};
    const bool ours = je.size == 0 || (j->Seek(0) && j->Read(magic, 8) == 8 && memcmp(magic, kMagic, 8) == 0);
    j.reset();
    if (!ours) {
      console().Problem("\n" + Bullet(jpath + " is not MOSSRAKE's; the logs beside it are left as they are."));
      return false;
    }
    env().Remove(jpath);
    return true;
  }
  const std::string log_name = dir + "\\" + jn.name;
  FindEntry fe;
  if (!env().Stat(log_name, &fe)) {
    j.reset();
    env().Remove(jpath);
    return true;
  }
  console().Out("\nFinishing an interrupted trim of " + log_name + "...");
  console().SetContext("\nFinishing an interrupted trim of " + log_name + "...");
  std::unique_ptr<File> log = OpenForTrim(log_name, walk, false);
  if (!log) return false;
  bool ok = !NotCutYet(log.get(), jn) || ApplyJournal(j.get(), jn, log.get());
  log->ReleaseLease();
  j.reset();
  if (!ok || env().Remove(jpath) != 0) {
    console().Problem(std::string("failed (") + ErrorText(errno) + "); it is finished by the next run.");
    return false;
  }
  console().Out("done.");
  return true;
}

static void TrimFile(const std::string& file_name, int64_t file_size, int32_t size, LogWalk* walk) {
  if (file_size < static_cast<int64_t>(size) + 255) return;
  console().Out("\nTriming log " + file_name + "...");
  console().SetContext("\nTriming log " + file_name + "...");
  // A read-only log stays as it is.
  if (env().Access(file_name, kAccessWrite) == EACCES) {
    console().Out("done.");
    return;
  }
  std::unique_ptr<File> log = OpenForTrim(file_name, walk, true);
  if (!log) return;
  const int64_t now = log->Size();
  const int64_t start = KeptTailStart(log.get(), file_size, size);
  if (start <= 0 || start >= now || log->error()) {
    log->ReleaseLease();
    if (log->error()) {
      console().Problem(std::string("could not read it (") + ErrorText(errno) + "); the log is unchanged.");
    } else {
      console().Out("done.");
    }
    return;
  }
  SplitPath sp = FnSplit(file_name);
  std::string dir = sp.drive + sp.dir;
  if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  if (dir.empty()) dir = ".";
  const std::string jpath = JournalPath(dir);
  if (!WriteJournal(jpath, sp.name + sp.ext, log.get(), start, now)) {
    log->ReleaseLease();
    console().Problem(std::string("could not write ") + jpath + " (" + ErrorText(errno) + "); the log is unchanged.");
    return;
  }
  std::unique_ptr<File> j = env().Open(jpath, "rb");
  Journal jn;
  bool ok = j && LoadJournal(j.get(), &jn);
  // One more try after a failed write: the journal keeps the tail either way.
  ok = ok && (ApplyJournal(j.get(), jn, log.get()) || ApplyJournal(j.get(), jn, log.get()));
  log->ReleaseLease();
  log.reset();
  j.reset();
  if (!ok) {
    console().Problem(std::string("failed (") + ErrorText(errno) + "); the next LOG run finishes it from " + jpath + ".");
    return;
  }
  if (env().Remove(jpath) != 0 && env().Remove(jpath) != 0) {
    // A journal left behind is harmless: the next run sees the log is cut.
  }
  console().Out("done.");
}

void trim_file(const std::string& file_name, int64_t file_size, int32_t size) {
  LogWalk walk;
  TrimFile(file_name, file_size, size, &walk);
}

// A directory the walk could not read whole is said: its logs may not all
// have been trimmed.
static void SayUnlisted(const std::string& path, int err) {
  if (err != 0)
    console().Problem("\n" + Bullet("Could not read the directory ") + path + " (" + ErrorText(err) +
                      "); what it holds may not all have been trimmed.");
}

static void Walk(const std::string& path, const std::string& file_name, int32_t size, LogWalk* walk) {
  int err = 0;
  if (RecoverTrim(path, walk)) {
    for (const FindEntry& e : env().Find(path + "\\" + file_name, 0, &err))
      TrimFile(path + "\\" + e.name, e.size, size, walk);
    SayUnlisted(path, err);
  }
  // DOS has no linked directories: the walk stays in its tree and never loops.
  const std::vector<FindEntry> dirs = env().Find(path + "\\*.*", kAttrDirectory, &err);
  SayUnlisted(path, err);
  for (const FindEntry& e : dirs) {
    if (e.name[0] == '.' || e.attrib != kAttrDirectory || e.link) continue;
    Walk(path + "\\" + e.name, file_name, size, walk);
  }
  console().Out("\n");
}

void log(const std::string& path, const std::string& file_name, int32_t size) {
  if (!IsDirectory(path)) {
    // A mistyped start path trims nothing: said, not taken for success.
    console().Problem(Bullet("Error - ") + path + " is no directory; no log was trimmed.\n");
    return;
  }
  LogWalk walk;
  Walk(path, file_name, size, &walk);
}

}  // namespace mr
