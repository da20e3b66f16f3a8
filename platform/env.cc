#include "platform/env.h"

#include <dirent.h>
#include <signal.h>
#include <sys/file.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/error.h"
#include "platform/dostime.h"
#include "platform/page_buffer.h"
#include "platform/syscalls.h"
#include "platform/wildcard.h"

namespace mr {

// ---------------------------------------------------------------- File

static constexpr size_t kStreamBuffer = 8192;

File::File(FILE* fp, bool text, std::string path)
    : fd_(fp ? fileno(fp) : -1), fp_(fp), text_(text), path_(std::move(path)) {
  if (fp_) GiveBuffer();
}

File::File(int fd, const char* mode, bool text, std::string path)
    : fd_(fd), stream_mode_(mode), text_(text), path_(std::move(path)) {}

File::~File() {
  if (wrote_) PathResolver::Changed(inode());  // its buffered data goes out
  if (fp_)
    Sys().fclose(fp_);
  else if (fd_ >= 0)
    Sys().close(fd_);
}

FILE* File::Stream() {
  if (fp_ || fd_ < 0) return fp_;
  fp_ = Sys().fdopen(fd_, stream_mode_);
  if (!fp_) {
    error_ = true;
    return nullptr;
  }
  GiveBuffer();
  return fp_;
}

void File::GiveBuffer() {
  buffer_.reset(new char[kStreamBuffer]);
  setvbuf(fp_, buffer_.get(), _IOFBF, kStreamBuffer);
}

size_t File::Read(void* buf, size_t n) {
  if (n == 0 || !Stream()) return 0;
  size_t got = 0;
  char* p = static_cast<char*>(buf);
  // What ReadLine read ahead comes first.
  if (ahead_at_ < ahead_.size()) {
    got = std::min(n, ahead_.size() - ahead_at_);
    memcpy(p, ahead_.data() + ahead_at_, got);
    ahead_at_ += got;
    if (got == n) return got;
  }
  // A short read is the end unless the stream or errno says it failed (the
  // caller's errno stays as it was when nothing failed).
  const int before = errno;
  errno = 0;
  const size_t more = Sys().fread(p + got, 1, n - got, fp_);
  if (more < n - got && (ferror(fp_) || errno != 0))
    error_ = true;
  else
    errno = before;
  return got + more;
}

size_t File::Write(const void* buf, size_t n) {
  Changing();
  if (!Stream()) return 0;
  if (discard_) return n;
  const Syscalls& sys = Sys();
  const char* p = static_cast<const char*>(buf);
  if (!text_) {
    size_t put = sys.fwrite(p, 1, n, fp_);
    if (put < n) error_ = true;
    return put;
  }
  std::string t;
  t.reserve(n + n / 16 + 2);
  const char* const end = p + n;
  for (const char* q = p; q < end;) {  // line by line, each LF put as CR LF
    const char* nl = static_cast<const char*>(memchr(q, '\n', static_cast<size_t>(end - q)));
    if (!nl) {
      t.append(q, end);
      break;
    }
    t.append(q, nl);
    t.append("\r\n", 2);
    q = nl + 1;
  }
  size_t put = sys.fwrite(t.data(), 1, t.size(), fp_);
  if (put < t.size()) {
    error_ = true;
    return 0;
  }
  return n;
}

bool File::WriteThrough(const void* buf, size_t n) {
  Changing();
  if (!Stream()) return false;
  if (discard_) return true;
  const Syscalls& sys = Sys();
  if (sys.fflush(fp_) != 0) {
    error_ = true;
    return false;
  }
  const off_t at = sys.ftello(fp_);
  if (at < 0) {
    error_ = true;
    return false;
  }
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t w = sys.pwrite(fd_, p + done, n - done, at + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error_ = true;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return sys.fseeko(fp_, at + static_cast<off_t>(n), SEEK_SET) == 0;
}

size_t File::ReadAt(int64_t offset, void* buf, size_t n) {
  if (fd_ < 0 || n == 0) return 0;
  const Syscalls& sys = Sys();
  // A plain file's size as its open saw it (-1: not known).
  const int64_t end = opened_ && S_ISREG(opened_st_.st_mode) ? static_cast<int64_t>(opened_st_.st_size) : -1;
  char* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    const size_t asked = n - done;
    const ssize_t r = sys.pread(fd_, p + done, asked, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) error_ = true;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
    // Its end, not one more call to be told so (a file system that reads
    // short before the end, as some FUSE ones may, is asked again).
    if (end >= 0 && static_cast<size_t>(r) < asked && offset + static_cast<int64_t>(done) >= end) break;
  }
  return done;
}

bool File::WriteAt(int64_t offset, const void* buf, size_t n) {
  Changing();
  if (fd_ < 0) return false;
  if (discard_) return true;
  const Syscalls& sys = Sys();
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t w = sys.pwrite(fd_, p + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error_ = true;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

bool File::PeekByte(char* c) {
  if (ahead_at_ == ahead_.size()) {
    ahead_.resize(8192);
    const int before = errno;
    errno = 0;
    const size_t got = Sys().fread(&ahead_[0], 1, ahead_.size(), fp_);
    ahead_.resize(got);
    ahead_at_ = 0;
    const bool failed = got < 8192 && (ferror(fp_) || errno != 0);
    if (failed)
      error_ = true;
    else
      errno = before;
    if (got == 0) return false;
  }
  *c = ahead_[ahead_at_];
  return true;
}

bool File::NextByte(char* c) {
  if (!PeekByte(c)) return false;
  ++ahead_at_;
  return true;
}

bool File::ReadLine(char* buf, int n) {
  if (n <= 1 || eof_ || !Stream()) return false;
  int i = 0;
  char c;
  while (i < n - 1 && NextByte(&c)) {
    if (text_) {
      if (c == 0x1A) {
        eof_ = true;
        break;
      }
      char d;
      if (c == '\r' && PeekByte(&d) && d == '\n') {
        ++ahead_at_;
        c = '\n';
      }
    }
    buf[i++] = c;
    if (c == '\n') break;
  }
  buf[i] = 0;
  return i > 0;
}

bool File::CopyFrom(File* src) { return Copy(src, -1); }

bool File::Copy(File* src, int64_t limit) {
  Changing();
  if (text_ || src->text_ || !Stream() || !src->Stream()) return false;
  if (discard_) return true;
  if (!Flush()) return false;
  const Syscalls& sys = Sys();
  // Line the descriptors up with the streams' positions.
  off_t in_at = sys.ftello(src->fp_), out_at = sys.ftello(fp_);
  int in = src->fd_, out = fd_;
  if (in_at < 0 || out_at < 0 || sys.lseek(in, in_at, SEEK_SET) < 0 || sys.lseek(out, out_at, SEEK_SET) < 0)
    return false;
  bool kernel = true;
  std::unique_ptr<PageBuffer> buf;
  int64_t left = limit;
  // A whole file into an empty one: a clone shares the blocks.
  struct stat st;
  if (in_at == 0 && out_at == 0 && sys.fstat(out, &st) == 0 && st.st_size == 0 && sys.ficlone(out, in) == 0) {
    if (limit >= 0 && sys.ftruncate(out, static_cast<off_t>(limit)) != 0) {
      error_ = true;
      return false;
    }
    left = 0;
  }
  for (;;) {
    if (left == 0) break;
    const size_t want = left < 0 || left > (1 << 30) ? (1 << 30) : static_cast<size_t>(left);
    ssize_t n = -1;
    if (kernel) {
      n = sys.copy_file_range(in, out, want);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        kernel = false;
        continue;
      }
    } else {
      if (!buf) buf.reset(new PageBuffer(1 << 20));
      n = sys.read(in, buf->data(), want < buf->size() ? want : buf->size());
      for (ssize_t done = 0; n > 0 && done < n;) {
        ssize_t w = sys.write(out, buf->data() + done, static_cast<size_t>(n - done));
        if (w <= 0) {
          error_ = true;
          return false;
        }
        done += w;
      }
    }
    if (n < 0) {
      error_ = true;
      return false;
    }
    if (n == 0) break;
    if (left > 0) left -= n;
  }
  // The streams follow the descriptors again.
  return sys.fseeko(src->fp_, 0, SEEK_END) == 0 && sys.fseeko(fp_, 0, SEEK_END) == 0;
}

// Folds [from, from + length) of fd through sum, by pread; false on a
// failed or short read.
static bool SumRange(int fd, File::SumFn sum, int64_t from, int64_t length, uint32_t* reg) {
  PageBuffer piece(256 << 10);
  for (int64_t done = 0; done < length;) {
    const size_t want =
        length - done < static_cast<int64_t>(piece.size()) ? static_cast<size_t>(length - done) : piece.size();
    ssize_t n = Sys().pread(fd, piece.data(), want, static_cast<off_t>(from + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // shorter than it was a moment ago
      return false;
    }
    *reg = sum(*reg, piece.data(), static_cast<size_t>(n));
    done += n;
  }
  return true;
}

bool File::CopyFromSummed(File* src, SumFn sum, uint32_t* state, bool* summed) {
  Changing();
  *summed = false;
  if (text_ || src->text_ || !Stream() || !src->Stream()) return false;
  struct stat st;
  const off_t from = Sys().ftello(src->fp_);
  if (from < 0 || Sys().fstat(src->fd_, &st) != 0) return false;
  const int64_t length = st.st_size > from ? static_cast<int64_t>(st.st_size - from) : 0;
  // The summing thread reads the very bytes the copy takes, by pread, so it
  // shares no file position.
  bool read_ok = true;
  uint32_t reg = *state;
  const int in = src->fd_;
  std::thread summer([&] { read_ok = SumRange(in, sum, from, length, &reg); });
  const bool copied = Copy(src, length);
  const int err = errno;
  summer.join();
  if (read_ok) *state = reg;
  *summed = read_ok;
  errno = err;
  return copied;
}

bool File::SumInTwo(SumFn sum, uint32_t init, uint32_t* first, uint32_t* second, int64_t* split, int64_t* size) {
  if (fd_ < 0) return false;
  struct stat st;
  const int fd = fd_;
  if (Sys().fstat(fd, &st) != 0) {
    error_ = true;
    return false;
  }
  *size = static_cast<int64_t>(st.st_size);
  // The halves meet on a page, so both threads read whole pages.
  *split = *size / 2 / PageBuffer::kPage * PageBuffer::kPage;
  uint32_t a = init, b = init;
  bool a_ok = true;
  int a_err = 0;
  std::thread one([&] {
    a_ok = SumRange(fd, sum, 0, *split, &a);
    if (!a_ok) a_err = errno;
  });
  const bool b_ok = SumRange(fd, sum, *split, *size - *split, &b);
  const int b_err = errno;
  one.join();
  if (!a_ok || !b_ok) {
    errno = a_ok ? b_err : a_err;
    error_ = true;
    return false;
  }
  *first = a;
  *second = b;
  return true;
}

bool File::Seek(int64_t offset, int whence) {
  eof_ = false;
  if (!Stream()) return false;
  // From where the reader stands, not where the read-ahead got to.
  if (whence == SEEK_CUR) offset -= static_cast<int64_t>(ahead_.size() - ahead_at_);
  ahead_.clear();
  ahead_at_ = 0;
  return Sys().fseeko(fp_, static_cast<off_t>(offset), whence) == 0;
}

int64_t File::Tell() {
  if (!Stream()) return -1;
  const off_t at = Sys().ftello(fp_);
  return at < 0 ? -1 : static_cast<int64_t>(at) - static_cast<int64_t>(ahead_.size() - ahead_at_);
}

void File::Opened(const struct stat& st) {
  opened_ = true;
  opened_st_ = st;
  known_size_ = static_cast<int64_t>(st.st_size);
}

static void FillEntry(const std::string& name, const struct stat& st, FindEntry* fe);

bool File::Look(FindEntry* out) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (fp_) Sys().fflush(fp_);
  struct stat st;
  if (Sys().fstat(fd_, &st) != 0) return false;
  FillEntry(path_, st, out);
  return true;
}

bool File::LookAtOpen(FindEntry* out) const {
  if (!opened_) return false;
  FillEntry(path_, opened_st_, out);
  return true;
}

void File::SizeSeen(int64_t size) {
  if (fd_ >= 0 && (!fp_ || __fpending(fp_) == 0)) known_size_ = size;
}

int64_t File::Size() {
  if (fd_ < 0) return -1;
  if (known_size_ >= 0) {
    const int64_t size = known_size_;
    known_size_ = -1;  // once: a later call looks again (has it grown?)
    return size;
  }
  if (fp_) Sys().fflush(fp_);
  struct stat st;
  if (Sys().fstat(fd_, &st) != 0) {
    error_ = true;  // a size not known is no size of 0 (error() says so)
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

bool File::Flush() {
  if (wrote_) PathResolver::Changed(inode());  // its buffered data goes out
  if (fd_ < 0) return false;
  if (discard_) return true;
  if (fp_ && Sys().fflush(fp_) != 0) {
    error_ = true;
    return false;
  }
  return true;
}

bool File::Sync() {
  if (wrote_) PathResolver::Changed(inode());  // its buffered data goes out
  if (discard_) return true;
  if (!Flush()) return false;
  return Sys().fsync(fd_) == 0;
}

bool File::Truncate(int64_t length) {
  Changing();
  if (fd_ < 0) return false;
  if (discard_) return true;
  if (fp_) Sys().fflush(fp_);
  return Sys().ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

bool File::SetDosDateTime(uint16_t date, uint16_t time) {
  Changing();
  if (discard_) return true;
  if (!Flush()) return false;
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = DosToTimeT(date, time);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  return Sys().futimens(fd_, ts) == 0;
}

int File::TryLock(bool exclusive) {
  PathResolver::Changed();  // what the other holder did is looked at afresh
  if (fd_ < 0) return EBADF;
  if (Sys().flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
  return errno;
}

int File::LockRange(int64_t start, int64_t len) {
  PathResolver::Changed();  // what the other holder did is looked at afresh
  if (fd_ < 0) return EBADF;
  if (discard_) return 0;
  if (Sys().lock_range(fd_, F_WRLCK, start, len) == 0) return 0;
  return errno;
}

void File::UnlockRange(int64_t start, int64_t len) {
  if (fd_ >= 0 && !discard_) Sys().lock_range(fd_, F_UNLCK, start, len);
}

int File::TakeWriteLease() {
  PathResolver::Changed();  // what the other holder did is looked at afresh
  if (fd_ < 0) return EBADF;
  if (discard_) return 0;
  // A node's open then sends us SIGIO, whose default would end the run; the
  // trim is short, and the node's open simply waits for the release.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  Sys().sigaction(SIGIO, &ignore, nullptr);
  if (Sys().fcntl(fd_, F_SETLEASE, F_WRLCK) == 0) return 0;
  return errno;
}

void File::ReleaseLease() {
  if (fd_ >= 0) Sys().fcntl(fd_, F_SETLEASE, F_UNLCK);
}

bool File::Close() {
  if (wrote_) PathResolver::Changed(inode());  // its buffered data goes out
  if (fd_ < 0) return !error_;
  bool ok = !error_;
  if (fp_ ? Sys().fclose(fp_) != 0 : Sys().close(fd_) != 0) ok = false;
  fp_ = nullptr;
  fd_ = -1;
  return ok;
}

// ---------------------------------------------------------------- Env

void PosixEnv::SetDrive(char letter, const std::string& dir) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  drives_[letter] = dir;
  mapped_.clear();
  for (DriveSeen& d : drive_seen_) d = DriveSeen();
}

void PosixEnv::ClearDrives() {
  drives_.clear();
  mapped_.clear();
  for (DriveSeen& d : drive_seen_) d = DriveSeen();
}

// Where a drive letter leads now: MOSSRAKE_DRIVE_x, else [Drives]; null
// when it is not mapped. Every path maps through it: within a hold it is
// asked once a drive.
const char* PosixEnv::DriveBase(char drive) {
  const uint64_t hold = PathResolver::Hold();
  DriveSeen& seen = drive_seen_[static_cast<unsigned char>(drive)];
  if (hold != 0 && seen.hold == hold) return seen.base;
  char var[] = "MOSSRAKE_DRIVE_?";
  var[sizeof var - 2] = drive;
  const char* base = Sys().getenv(var);
  if (!base || !*base) {
    auto it = drives_.find(drive);
    base = it == drives_.end() || it->second.empty() ? nullptr : it->second.c_str();
  }
  seen = DriveSeen{hold, base};
  return base;
}

bool PosixEnv::MapPath(const std::string& dos, std::string* out) {
  // The same DOS path mapped before, while its drive leads where it led:
  // only the lookup is made again.
  auto known = mapped_.find(dos);
  if (known != mapped_.end()) {
    const char* base = known->second.drive ? DriveBase(known->second.drive) : nullptr;
    if (!known->second.drive || (base && known->second.base == base)) {
      bool complete = false;
      *out = paths_.Resolve(known->second.collapsed, &complete);
      return true;
    }
  }
  char drive;
  std::string rest;
  NormalizeDosPath(dos, &drive, &rest);
  std::string path;
  std::string base;
  if (drive) {
    const char* mapped = DriveBase(drive);
    if (!mapped) {
      if (warned_.find(drive) == std::string::npos) {
        warned_.push_back(drive);
        console_.Err(std::string("MOSSRAKE: drive ") + drive + ": is not mapped; add " + drive +
            "=/linux/dir to [Drives] in mossrake.ini or set MOSSRAKE_DRIVE_" + drive + ".\n");
      }
      return false;
    }
    base = mapped;
    // On a drive, ".." stops at its root as on DOS, so a mapped path never
    // leaves the directory the drive stands for.
    std::string clean;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= rest.size()) {
      size_t j = rest.find('/', i);
      if (j == std::string::npos) j = rest.size();
      std::string comp = rest.substr(i, j - i);
      i = j + 1;
      if (comp.empty() || comp == ".") continue;
      if (comp == "..") {
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      parts.push_back(comp);
    }
    for (const std::string& c : parts) clean += "/" + c;
    path = base + (clean.empty() ? "/" : clean);
  } else {
    path = rest;
  }
  if (path.empty()) return false;
  std::string collapsed;
  for (char c : path) {
    if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
    collapsed.push_back(c);
  }
  if (mapped_.size() > (1u << 16)) mapped_.clear();
  mapped_[dos] = Mapped{drive, base, collapsed};
  bool complete = false;
  *out = paths_.Resolve(collapsed, &complete);
  return true;
}

// A run as root makes files for the tree's users: what it creates takes
// the owner and group of its directory, so the BBS user and the nodes can
// change it later. Other users' files are theirs already.
// The owner and group of the directory of place (a Linux path); *st: what
// was seen of path (seen false: it is looked at), and what it is after.
static int GiveDirectorysOwner(const PathResolver& paths, const std::string& path, const std::string& place,
                               bool seen, struct stat* st) {
  const Syscalls& sys = Sys();
  if (sys.geteuid() != 0) return 0;
  const std::string dir = PathResolver::DirOf(place);
  struct stat d;
  if ((!paths.DirSeen(dir, &d) && sys.stat(dir.c_str(), &d) != 0) || (!seen && sys.lstat(path.c_str(), st) != 0))
    return errno;
  if (st->st_uid == d.st_uid && st->st_gid == d.st_gid) return 0;
  if (sys.lchown(path.c_str(), d.st_uid, d.st_gid) != 0) return errno;
  st->st_uid = d.st_uid;
  st->st_gid = d.st_gid;
  return 0;
}

static int GiveDirectorysOwner(const PathResolver& paths, const std::string& path) {
  struct stat st;
  return GiveDirectorysOwner(paths, path, path, false, &st);
}

// The run never changes its umask: it is asked once.
static mode_t ProcessUmask() {
  static const mode_t mask = [] {
    const mode_t m = Sys().umask(0);
    Sys().umask(m);
    return m;
  }();
  return mask;
}

// The mapping every open goes through; false with *err set.
bool PosixEnv::PrepareOpen(const std::string& dos, std::string* path, int* err) {
  if (MapPath(dos, path)) return true;
  if (err) *err = ENOENT;
  errno = ENOENT;
  return false;
}

std::unique_ptr<File> PosixEnv::Open(const std::string& dos, const char* mode, int* err) {
  std::string path;
  if (!PrepareOpen(dos, &path, err)) return nullptr;
  std::string m;
  bool text = false, plain = false;
  for (const char* p = mode; *p; ++p) {
    if (*p == 't' || *p == 'T') {
      text = true;
      continue;
    }
    if (*p == 'n') {
      plain = true;
      continue;
    }
    m.push_back(static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p));
  }
  m.push_back('e');
  struct stat st;
  // The lookup's own lstat of the path says as much, unless it is a link.
  const bool looked = paths_.LastStat(path, &st);
  const bool there = looked || Sys().stat(path.c_str(), &st) == 0;
  if (there && S_ISDIR(st.st_mode)) {
    if (err) *err = EISDIR;
    errno = EISDIR;
    return nullptr;
  }
  if (plain) return OpenPlain(path, dos, text, err);
  // A FIFO would block the run in open for ever, a device is no file of
  // ours: neither is opened at all.
  if (there && !S_ISREG(st.st_mode)) {
    if (err) *err = kNotPlainFile;
    errno = kNotPlainFile;
    return nullptr;
  }
  // A file that is there keeps its name and its directory's listing: only a
  // new one takes a case and changes the directory. (Gone meanwhile, it is
  // made all the same, and the listing is read again by its stamp.)
  const bool creates = (m[0] == 'w' || m[0] == 'a') && !(looked && S_ISREG(st.st_mode));
  if (creates) NewNameCaseFor(&path);
  const PathResolver::DirChange change = creates ? paths_.BeforeChange(path) : PathResolver::DirChange();
  struct stat seen;
  FILE* fp = OpenRegular(path, m, err, &seen);
  if (!fp) return nullptr;
  if (m[0] == 'w') PathResolver::Changed();  // emptied (a new name AfterChange says)
  if (creates) {
    paths_.AfterChange(change, path, PathResolver::Left::kFile);
    GiveDirectorysOwner(paths_, path);
  }
  std::unique_ptr<File> f(new File(fp, text, dos));
  f->Opened(seen);
  return f;
}

std::unique_ptr<File> PosixEnv::OpenNullDevice(bool text, int* err) {
  FILE* fp = Sys().fopen("/dev/null", "rbe");
  if (!fp) {
    if (err) *err = errno;
    return nullptr;
  }
  return std::unique_ptr<File>(new File(fp, text, "/dev/null"));
}

// fopen of a regular file alone: opened without blocking (a FIFO put there
// meanwhile opens at once or fails, never waits), checked to be a regular
// file, then the stream made.
FILE* PosixEnv::OpenRegular(const std::string& path, const std::string& mode, int* err, struct stat* seen) {
  const bool plus = mode.find('+') != std::string::npos;
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode[0]) {
    case 'r': flags |= plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default:
      if (err) *err = EINVAL;
      errno = EINVAL;
      return nullptr;
  }
  int e = 0;
  const Syscalls& sys = Sys();
  const int fd = sys.open(path.c_str(), flags, 0666);
  struct stat st;
  if (fd < 0) {
    e = errno == ENXIO ? kNotPlainFile : errno;  // a FIFO nobody reads
  } else if (sys.fstat(fd, &st) != 0) {
    e = errno;
  } else if (!S_ISREG(st.st_mode)) {
    e = kNotPlainFile;
  } else {
    // O_NONBLOCK stays: it kept the open from waiting (a FIFO, a lease);
    // reads and writes of a regular file do not heed it.
    std::string m;
    for (char c : mode)
      if (c != 'e') m.push_back(c);
    *seen = st;
    if (FILE* fp = sys.fdopen(fd, m.c_str())) return fp;
    e = errno;
  }
  if (fd >= 0) sys.close(fd);
  if (err) *err = e;
  errno = e;
  return nullptr;
}

// Read-only open of a regular file that is no link: a FIFO, a device or a
// link to anything is refused (ELOOP, EINVAL) without ever blocking.
std::unique_ptr<File> PosixEnv::OpenPlain(const std::string& path, const std::string& dos, bool text, int* err) {
  const Syscalls& sys = Sys();
  int fd = sys.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  struct stat st;
  int e = 0;
  if (fd < 0) {
    e = errno;
  } else if (sys.fstat(fd, &st) != 0) {
    e = errno;
  } else if (!S_ISREG(st.st_mode)) {
    e = kNotPlainFile;
  } else {
    // O_NONBLOCK stays, as in OpenRegular. Its stream waits for a read
    // that needs one (most of these files are read by pread alone).
    std::unique_ptr<File> f(new File(fd, "rb", text, dos));
    f->Opened(st);
    return f;
  }
  if (fd >= 0) sys.close(fd);
  if (err) *err = e;
  errno = e;
  return nullptr;
}

std::unique_ptr<File> PosixEnv::CreateNew(const std::string& dos, bool text, int* err) {
  PathResolver::Changed();
  // A new name is made as spelled; only its directory is looked up (the
  // exclusive create refuses a name that exists in this spelling).
  std::string path;
  SplitPath sp = FnSplit(dos);
  const std::string dir = sp.drive + sp.dir, name = sp.name + sp.ext;
  if (dir.empty() || name.empty()) {
    if (!PrepareOpen(dos, &path, err)) return nullptr;
  } else {
    if (!MapPath(dir, &path)) {
      if (err) *err = ENOENT;
      errno = ENOENT;
      return nullptr;
    }
    path += (path.empty() || path.back() != '/' ? "/" : "") + name;
  }
  NewNameCaseFor(&path);
  const PathResolver::DirChange change = paths_.BeforeChange(path);
  const Syscalls& sys = Sys();
  int fd = sys.open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (err) *err = errno;
    return nullptr;
  }
  paths_.AfterChange(change, path, PathResolver::Left::kFile);
  GiveDirectorysOwner(paths_, path);
  FILE* fp = sys.fdopen(fd, "wb");
  if (!fp) {
    if (err) *err = errno;
    sys.close(fd);
    return nullptr;
  }
  return std::unique_ptr<File>(new File(fp, text, dos));
}

int PosixEnv::Access(const std::string& dos, int kind) {
  std::string path;
  struct stat st;
  int err = 0;
  if (!MapAndStat(dos, &path, &st, &err)) return err;
  // The DOS read-only attribute is a file without any write permission bit;
  // access(W_OK) would say yes to root whatever the bits are.
  if ((kind & 2) && (st.st_mode & 0222) == 0) return EACCES;
  return 0;
}

int PosixEnv::Remove(const std::string& dos) {
  PathResolver::Changed();
  const int before = errno;
  const int e = [&]() -> int {
    const Syscalls& sys = Sys();
    std::string path;
    if (!MapPath(dos, &path)) return ENOENT;
    struct stat st;
    if (paths_.LastMissing(path)) return ENOENT;
    if (!paths_.LastLstat(path, &st) && sys.lstat(path.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // A FIFO or device where a file belongs is not the program's to delete
    // (nor a link to one: it stands for the device).
    struct stat target;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return kNotPlainFile;
    if (S_ISLNK(st.st_mode) && sys.stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) &&
        !S_ISDIR(target.st_mode))
      return kNotPlainFile;
    if (!S_ISLNK(st.st_mode) && (st.st_mode & 0222) == 0) return EACCES;  // DOS: read-only
    const PathResolver::DirChange change = paths_.BeforeChange(path);
    if (sys.unlink(path.c_str()) != 0) return errno;
    paths_.AfterChange(change, path, PathResolver::Left::kNothing);
    return 0;
  }();
  errno = e != 0 ? e : before;  // a removal that went leaves the caller's errno
  return e;
}

// What a rename leaves at both names, from what was seen of the file
// before (a's lstat) and whether b was another file (b's identity) or
// none: a is gone and b is a's kind, unless b was a itself.
static void RenameLeaves(bool a_seen, const struct stat& sa, bool b_missing, bool b_seen, const struct stat& sb,
                         PathResolver::Left* a_left, PathResolver::Left* b_left) {
  *a_left = *b_left = PathResolver::Left::kLook;
  if (!a_seen) return;
  if (!b_missing && !(b_seen && (sb.st_dev != sa.st_dev || sb.st_ino != sa.st_ino))) return;
  *a_left = PathResolver::Left::kNothing;
  *b_left = S_ISDIR(sa.st_mode) ? PathResolver::Left::kDir : PathResolver::Left::kFile;
}

int PosixEnv::RenameFollowed(const std::string& a, const std::string& b, PathResolver::Left a_left,
                        PathResolver::Left b_left, bool no_replace) {
  const PathResolver::DirChange from_change = paths_.BeforeChange(a);
  const bool same_dir = PathResolver::DirOf(b) == from_change.dir;
  const PathResolver::DirChange to_change = same_dir ? from_change : paths_.BeforeChange(b);
  const int r = no_replace ? Sys().rename_new(a.c_str(), b.c_str()) : Sys().rename(a.c_str(), b.c_str());
  PathResolver::Changed();
  if (r != 0) return errno;
  if (same_dir) {
    paths_.AfterRename(from_change, a, a_left, b, b_left);
  } else {
    paths_.AfterChange(from_change, a, a_left);
    paths_.AfterChange(to_change, b, b_left);
  }
  return 0;
}

int PosixEnv::RenameNew(const std::string& from, const std::string& to) {
  // The looks just made at both names serve (the rename itself is the
  // check: it never replaces); RenameFollowed says the change.
  std::string a, b;
  struct stat sa {}, sb {};
  if (!MapPath(from, &a)) return ENOENT;
  const bool a_seen = paths_.LastLstat(a, &sa);
  if (!MapPath(to, &b)) return ENOENT;
  // Another spelling of the name is the name on DOS: never beside it.
  if (!paths_.LastMissing(b)) {
    if (paths_.LastLstat(b, &sb) || Sys().lstat(b.c_str(), &sb) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
  }
  PathResolver::Left a_left, b_left;
  RenameLeaves(a_seen, sa, true, false, sb, &a_left, &b_left);
  NewNameCaseFor(&b);
  const int e = RenameFollowed(a, b, a_left, b_left, true);
  // The file is what was seen of it, now at b: the next look there (the
  // caller's check of what it put there) needs no lstat.
  if (e == 0 && a_seen && S_ISREG(sa.st_mode)) {
    auto key = mapped_.find(to);  // what MapPath gave the resolver for it
    if (key != mapped_.end()) paths_.Found(key->second.collapsed, b, sa);
  }
  return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP ? ENOSYS : e;
}

int PosixEnv::SetFileDate(const std::string& dos, uint16_t date, uint16_t time) {
  std::string path;
  if (!MapPath(dos, &path)) return ENOENT;
  struct stat st;
  const bool seen = paths_.LastLstat(path, &st);
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = DosToTimeT(date, time);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  const int e = Sys().utimens(path.c_str(), ts) == 0 ? 0 : errno;
  // Its time is new: a look at it takes it.
  if (seen && e == 0) {
    st.st_atim = ts[0];
    st.st_mtim = ts[1];
    paths_.Amended(st);
  } else {
    PathResolver::Changed(seen ? static_cast<uint64_t>(st.st_ino) : 0);
  }
  return e;
}

int PosixEnv::Rename(const std::string& from, const std::string& to) {
  PathResolver::Changed();
  std::string a, b;
  struct stat sa {}, sb {};
  if (!MapPath(from, &a)) return ENOENT;
  const bool a_seen = paths_.LastLstat(a, &sa);
  if (!MapPath(to, &b)) return ENOENT;
  PathResolver::Left a_left, b_left;
  const bool b_missing = paths_.LastMissing(b), b_seen = paths_.LastLstat(b, &sb);
  bool b_there = b_seen;
  if (!b_missing && !b_seen) {
    b_there = Sys().lstat(b.c_str(), &sb) == 0;
    if (!b_there && errno != ENOENT) return errno;  // what is there is not known
  }
  if (b_there && !S_ISREG(sb.st_mode) && !S_ISLNK(sb.st_mode) && !S_ISDIR(sb.st_mode))
    return kNotPlainFile;  // never a FIFO or a device replaced
  RenameLeaves(a_seen, sa, b_missing, b_seen, sb, &a_left, &b_left);
  NewNameCaseFor(&b);
  return RenameFollowed(a, b, a_left, b_left);
}

int PosixEnv::MakeOwn(const std::string& dos, const std::string& place) {
  std::string path, where;
  if (!MapPath(place, &where) || !MapPath(dos, &path)) return ENOENT;
  // What the lookup saw of it: a mode that is already right is not set again.
  struct stat st;
  const bool seen = paths_.LastStat(path, &st);
  const mode_t mode = 0666 & ~ProcessUmask();
  int e = 0;
  if (!(seen && (st.st_mode & 07777) == mode) && Sys().chmod(path.c_str(), mode) != 0) {
    e = errno;
  } else {
    st.st_mode = (st.st_mode & ~07777) | mode;
    e = GiveDirectorysOwner(paths_, path, where, seen, &st);
  }
  // Its mode and owner are what was set: a look at it takes them (a file
  // not seen, or not all set, is looked at again).
  if (seen && e == 0)
    paths_.Amended(st);
  else
    PathResolver::Changed(seen ? static_cast<uint64_t>(st.st_ino) : 0);
  return e;
}

int PosixEnv::Link(const std::string& from, const std::string& to) {
  PathResolver::Changed();
  std::string a, b;
  if (!MapPath(from, &a) || !MapPath(to, &b)) return ENOENT;
  NewNameCaseFor(&b);
  const PathResolver::DirChange change = paths_.BeforeChange(b);
  if (Sys().link(a.c_str(), b.c_str()) != 0) return errno;
  paths_.AfterChange(change, b, PathResolver::Left::kFile);
  return 0;
}

std::string PosixEnv::FollowLinks(const std::string& dos) {
  std::string path;
  struct stat st;
  if (!MapPath(dos, &path) || paths_.LastMissing(path) ||
      (!paths_.LastLstat(path, &st) && Sys().lstat(path.c_str(), &st) != 0) || !S_ISLNK(st.st_mode))
    return dos;
  char* real = Sys().realpath(path.c_str(), nullptr);
  if (!real) return dos;  // a dangling link is replaced as it stands
  std::string r = real;
  free(real);
  return r;
}

// temp takes target's owner, group and mode before it takes its place.
static int TakeOwnerAndMode(const std::string& temp, const struct stat& st, bool* owner_kept) {
  const Syscalls& sys = Sys();
  if ((st.st_mode & 0222) == 0) return EACCES;
  if ((st.st_uid != sys.geteuid() || st.st_gid != sys.getegid()) &&
      sys.chown(temp.c_str(), st.st_uid, st.st_gid) != 0) {
    // The group alone may still be ours to give.
    if (owner_kept) *owner_kept = false;
    if (sys.chown(temp.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0) {
    }
  }
  if (sys.chmod(temp.c_str(), st.st_mode & 07777) != 0) return errno;
  return 0;
}

int PosixEnv::Replace(const std::string& temp, const std::string& target, bool* owner_kept, bool follow_links) {
  PathResolver::Changed();
  if (owner_kept) *owner_kept = true;
  std::string a, b;
  struct stat sa {}, st {};
  if (!MapPath(temp, &a)) return ENOENT;
  const bool a_seen = paths_.LastLstat(a, &sa);
  if (!MapPath(follow_links ? FollowLinks(target) : target, &b)) return ENOENT;
  const bool b_missing = paths_.LastMissing(b);
  const bool b_seen =
      !b_missing && (follow_links ? Sys().stat(b.c_str(), &st) : Sys().lstat(b.c_str(), &st)) == 0;
  // A target that cannot be looked at is not replaced: its owner and mode
  // would be lost.
  if (!b_missing && !b_seen && errno != ENOENT) return errno;
  const bool b_link = b_seen && S_ISLNK(st.st_mode);
  if (b_seen && !S_ISREG(st.st_mode) && !b_link) return kNotPlainFile;
  if (b_seen && !b_link)
    if (int e = TakeOwnerAndMode(a, st, owner_kept)) return e;
  PathResolver::Left a_left, b_left;
  RenameLeaves(a_seen, sa, b_missing, b_seen, st, &a_left, &b_left);
  NewNameCaseFor(&b);
  return RenameFollowed(a, b, a_left, b_left);
}

int PosixEnv::Exchange(const std::string& temp, const std::string& target, bool* owner_kept) {
  PathResolver::Changed();
  if (owner_kept) *owner_kept = true;
  std::string a, b;
  struct stat st;
  if (!MapPath(temp, &a) || !MapPath(FollowLinks(target), &b) || Sys().stat(b.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return ENOENT;
  if (int e = TakeOwnerAndMode(a, st, owner_kept)) return e;
  // Both names stay, so the listings stay as they are.
  const int r = Sys().exchange(a.c_str(), b.c_str());
  PathResolver::Changed();
  if (r != 0) return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ? ENOSYS : errno;
  paths_.ForgetLastStat();
  return 0;
}

int PosixEnv::Pid() { return static_cast<int>(Sys().getpid()); }

std::string PosixEnv::HostName() {
  char name[256] = {0};
  if (Sys().gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

bool PosixEnv::ProcessAlive(int pid) {
  if (pid <= 0) return false;
  return Sys().kill(pid, 0) == 0 || errno == EPERM;
}

int PosixEnv::MakeDir(const std::string& dos) {
  PathResolver::Changed();
  std::string path;
  if (!MapPath(dos, &path)) return ENOENT;
  const PathResolver::DirChange change = paths_.BeforeChange(path);
  if (Sys().mkdir(path.c_str(), 0777) != 0) return errno;
  paths_.AfterChange(change, path, PathResolver::Left::kDir);
  GiveDirectorysOwner(paths_, path);
  return 0;
}

int PosixEnv::RemoveDir(const std::string& dos) {
  PathResolver::Changed();
  std::string path;
  if (!MapPath(dos, &path)) return ENOENT;
  const PathResolver::DirChange change = paths_.BeforeChange(path);
  if (Sys().rmdir(path.c_str()) != 0) return errno;
  paths_.AfterChange(change, path, PathResolver::Left::kNothing);
  return 0;
}

static void FillEntry(const std::string& name, const struct stat& st, FindEntry* fe) {
  fe->name = name;
  fe->looked = true;
  fe->size = static_cast<int64_t>(st.st_size);
  fe->attrib = 0;
  fe->inode = static_cast<uint64_t>(st.st_ino);
  fe->device = static_cast<uint64_t>(st.st_dev);
  fe->links = static_cast<uint32_t>(st.st_nlink);
  fe->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  if (S_ISDIR(st.st_mode)) fe->attrib |= kAttrDirectory;
  if ((st.st_mode & 0222) == 0) fe->attrib |= kAttrReadOnly;
  TimeTToDos(st.st_mtime, &fe->date, &fe->time);
}

std::vector<FindEntry> PosixEnv::Find(const std::string& dos_pattern, int attr, int* err) {
  std::vector<FindEntry> out;
  if (err) *err = 0;
  size_t cut = dos_pattern.find_last_of("\\/");
  std::string dir, pat;
  if (cut != std::string::npos) {
    dir = dos_pattern.substr(0, cut + 1);
    pat = dos_pattern.substr(cut + 1);
  } else if (dos_pattern.size() >= 2 && dos_pattern[1] == ':') {
    dir = dos_pattern.substr(0, 2) + "\\";
    pat = dos_pattern.substr(2);
  } else {
    pat = dos_pattern;
  }
  std::string path;
  if (dir.empty()) {
    path = ".";
  } else if (!MapPath(dir, &path)) {
    if (err) *err = ENOENT;
    return out;
  }
  const Syscalls& sys = Sys();
  DIR* d = sys.opendir(path.c_str());
  if (!d) {
    if (err) *err = errno;
    return out;
  }
  std::string prefix = path == "/" ? "/" : path + "/";
  for (;;) {
    errno = 0;
    struct dirent* e = sys.readdir(d);
    if (!e) {
      if (errno != 0 && err) *err = errno;
      break;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // A Linux name holding "\\" or ":" cannot be a DOS name: used as one it
    // would become a path that leaves this directory.
    if (name.find_first_of("\\:") != std::string::npos) continue;
    if (!DosMatch(pat, name)) continue;
    if (attr & kFindNamesOnly) {
      if (e->d_type == DT_REG) {
        FindEntry fe;
        fe.name = name;
        fe.looked = false;
        out.push_back(std::move(fe));
        continue;
      }
      // A FIFO, a device, a socket: never a file to list; nor a directory
      // not asked for.
      if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN && (e->d_type != DT_DIR || !(attr & kAttrDirectory)))
        continue;
    }
    struct stat st, lst;
    if (sys.stat((prefix + name).c_str(), &st) != 0) {
      // Gone meanwhile (or a dangling link) is no entry; anything else the
      // caller is told of: the listing is not whole.
      if (errno != ENOENT && err) *err = errno;
      continue;
    }
    bool link = e->d_type == DT_LNK;
    if (e->d_type == DT_UNKNOWN) link = sys.lstat((prefix + name).c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    if (S_ISDIR(st.st_mode)) {
      if (!(attr & kAttrDirectory)) continue;
    } else if (!S_ISREG(st.st_mode)) {
      continue;
    }
    FindEntry fe;
    FillEntry(name, st, &fe);
    fe.link = link;
    out.push_back(fe);
  }
  sys.closedir(d);
  std::sort(out.begin(), out.end(),
            [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  return out;
}

bool PosixEnv::MapAndStat(const std::string& dos, std::string* path, struct stat* st, int* err) {
  if (!MapPath(dos, path)) {
    *err = ENOENT;
    return false;
  }
  if (paths_.LastStat(*path, st)) return true;
  if (paths_.LastMissing(*path)) {
    *err = ENOENT;
    return false;
  }
  if (Sys().stat(path->c_str(), st) == 0) return true;
  *err = errno;
  return false;
}

bool PosixEnv::Stat(const std::string& dos, FindEntry* out, int* err) {
  std::string path;
  struct stat st;
  int e = 0;
  if (err) *err = 0;
  if (!MapAndStat(dos, &path, &st, &e)) {
    if (err) *err = e;
    return false;
  }
  size_t cut = path.find_last_of('/');
  FillEntry(cut == std::string::npos ? path : path.substr(cut + 1), st, out);
  return true;
}

bool PosixEnv::IsPlainFile(const std::string& dos) {
  std::string path;
  if (!MapPath(dos, &path) || paths_.LastMissing(path)) return false;
  struct stat st;
  return (paths_.LastLstat(path, &st) || Sys().lstat(path.c_str(), &st) == 0) && S_ISREG(st.st_mode);
}

bool PosixEnv::MapAbsolute(const std::string& dos, std::string* out) {
  if (!MapPath(dos, out)) return false;
  if (!out->empty() && (*out)[0] == '/') return true;
  char buf[4096];
  if (!Sys().getcwd(buf, sizeof buf)) return false;
  std::string rel = *out;
  while (rel.compare(0, 2, "./") == 0) rel.erase(0, 2);
  std::string cwd = buf;
  if (cwd.empty() || cwd.back() != '/') cwd += "/";
  *out = rel == "." ? cwd.substr(0, cwd.size() > 1 ? cwd.size() - 1 : 1) : cwd + rel;
  return true;
}

bool PosixEnv::SameFile(const std::string& a, const std::string& b) {
  std::string pa, pb;
  struct stat sa, sb;
  if (!MapPath(a, &pa) || paths_.LastMissing(pa) || (!paths_.LastStat(pa, &sa) && Sys().stat(pa.c_str(), &sa) != 0))
    return false;
  if (!MapPath(b, &pb) || paths_.LastMissing(pb) || (!paths_.LastStat(pb, &sb) && Sys().stat(pb.c_str(), &sb) != 0))
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int PosixEnv::ChangeDir(const std::string& dos) {
  PathResolver::Changed();
  std::string path;
  if (!MapPath(dos, &path)) return ENOENT;
  if (Sys().chdir(path.c_str()) != 0) return errno;
  ForgetPaths();  // relative paths name other files now
  return 0;
}

namespace {

// Written only outside the handler, a slot's path before its mark, so the
// handler sees whole paths or empty slots.
char removals[kSignalRemovals][1024];
volatile sig_atomic_t removal_used[kSignalRemovals];

}  // namespace

bool RemoveOnSignal(const std::string& linux_path) {
  if (linux_path.empty() || linux_path.size() >= sizeof removals[0]) return false;
  for (int i = 0; i < kSignalRemovals; ++i) {
    if (removal_used[i]) continue;
    memcpy(removals[i], linux_path.c_str(), linux_path.size() + 1);
    removal_used[i] = 1;
    return true;
  }
  return false;
}

void KeepOnSignal(const std::string& linux_path) {
  for (int i = 0; i < kSignalRemovals; ++i)
    if (removal_used[i] && linux_path == removals[i]) removal_used[i] = 0;
}

static void EndOnSignal(int sig) {
  // The command a run started ends with it (an upload processor or an
  // archiver left running would change files after the run is gone);
  // what the run left half done its journals finish next time.
  const pid_t group = RunningCommandGroup();
  if (group > 0) Sys().kill(-group, sig);
  for (int i = 0; i < kSignalRemovals; ++i)
    if (removal_used[i]) Sys().unlink(removals[i]);
  Sys().exit_now(128 + sig);
}

void InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = EndOnSignal;
  sigemptyset(&sa.sa_mask);
  Sys().sigaction(SIGTERM, &sa, nullptr);
  Sys().sigaction(SIGINT, &sa, nullptr);
}

int PosixEnv::System(const std::string& command, int64_t max_file_bytes) {
  PathResolver::Changed();
  console_.FlushOut();
  return Sys().run_shell(command.c_str(), max_file_bytes);
}

int64_t PosixEnv::Now() { return static_cast<int64_t>(Sys().time(nullptr)); }

int64_t PosixEnv::MonotonicMs() {
  struct timespec ts;
  Sys().clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void PosixEnv::SleepMs(int ms) {
  PathResolver::Changed();  // what is waited for is looked at afresh
  Sys().usleep(static_cast<useconds_t>(ms) * 1000);
}

void PosixEnv::LocalNow(struct tm* out) { LocalTime(Sys().time(nullptr), out); }

bool PosixEnv::GetEnv(const std::string& name, std::string* value) {
  const char* v = Sys().getenv(name.c_str());
  if (!v) return false;
  *value = v;
  return true;
}

static PosixEnv& PlainEnv() {
  static PosixEnv plain;
  return plain;
}

static Env* g_env = nullptr;

Env& env() { return g_env ? *g_env : PlainEnv(); }

bool PathExists(const std::string& dos) {
  FindEntry fe;
  return !dos.empty() && env().Stat(dos, &fe);
}

bool StillNames(const std::string& dos, File& f) {
  FindEntry now;
  if (f.inode() == 0 || !env().Stat(dos, &now) || now.inode != f.inode() || now.device != f.device()) return false;
  f.SizeSeen(now.size);
  return true;
}

bool IsDirectory(const std::string& dos) {
  FindEntry fe;
  return !dos.empty() && env().Stat(dos, &fe) && (fe.attrib & kAttrDirectory);
}

void SetEnv(Env* e) { g_env = e; }

SavedDir::SavedDir() : fd_(Sys().open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)) {}
SavedDir::~SavedDir() {
  if (fd_ >= 0) {
    if (Sys().fchdir(fd_) != 0) {
      // Nothing sensible is left to do; the run ends soon after.
    }
    Sys().close(fd_);
    env().ForgetPaths();
  }
}

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out += "'";
  return out;
}

}  // namespace mr
