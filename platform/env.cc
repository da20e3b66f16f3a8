#include "platform/env.h"

#include <dirent.h>
#include <signal.h>
#include <sys/file.h>
#include <fcntl.h>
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
#include "platform/wildcard.h"

namespace mr {

// ---------------------------------------------------------------- File

File::File(Env* env, FILE* fp, bool text, std::string path)
    : env_(env && env->Hooked() ? env : nullptr), fp_(fp), text_(text), path_(std::move(path)) {}

bool File::Faulted(Op op) {
  const int e = env_ ? env_->Fault(op, path_) : 0;
  if (e == 0) return false;
  errno = e;
  error_ = true;
  return true;
}

File::~File() {
  if (fp_) fclose(fp_);
}

size_t File::Read(void* buf, size_t n) {
  if (!fp_ || n == 0) return 0;
  if (Faulted(Op::kRead)) return 0;
  size_t got = fread(buf, 1, n, fp_);
  if (got < n && ferror(fp_)) error_ = true;
  return got;
}

size_t File::Write(const void* buf, size_t n) {
  if (!fp_) return 0;
  if (discard_) return n;
  if (Faulted(Op::kWrite)) return 0;
  const char* p = static_cast<const char*>(buf);
  if (!text_) {
    size_t put = fwrite(p, 1, n, fp_);
    if (put < n) error_ = true;
    return put;
  }
  std::string t;
  t.reserve(n + n / 16 + 2);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == '\n') t.push_back('\r');
    t.push_back(p[i]);
  }
  size_t put = fwrite(t.data(), 1, t.size(), fp_);
  if (put < t.size()) {
    error_ = true;
    return 0;
  }
  return n;
}

bool File::WriteThrough(const void* buf, size_t n) {
  if (!fp_) return false;
  if (discard_) return true;
  if (Faulted(Op::kWrite)) return false;
  if (fflush(fp_) != 0) {
    error_ = true;
    return false;
  }
  const off_t at = ftello(fp_);
  if (at < 0) {
    error_ = true;
    return false;
  }
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t w = pwrite(fileno(fp_), p + done, n - done, at + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error_ = true;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return fseeko(fp_, at + static_cast<off_t>(n), SEEK_SET) == 0;
}

size_t File::ReadAt(int64_t offset, void* buf, size_t n) {
  if (!fp_ || n == 0) return 0;
  if (Faulted(Op::kRead)) return 0;
  char* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = pread(fileno(fp_), p + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) error_ = true;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

bool File::WriteAt(int64_t offset, const void* buf, size_t n) {
  if (!fp_) return false;
  if (discard_) return true;
  if (Faulted(Op::kWrite)) return false;
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t w = pwrite(fileno(fp_), p + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error_ = true;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

bool File::ReadLine(char* buf, int n) {
  if (!fp_ || n <= 1 || eof_) return false;
  if (Faulted(Op::kRead)) return false;
  int i = 0;
  while (i < n - 1) {
    int c = getc(fp_);
    if (c == EOF) {
      if (ferror(fp_)) error_ = true;
      break;
    }
    if (text_) {
      if (c == 0x1A) {
        eof_ = true;
        break;
      }
      if (c == '\r') {
        int d = getc(fp_);
        if (d == '\n') {
          c = '\n';
        } else if (d != EOF) {
          ungetc(d, fp_);
        }
      }
    }
    buf[i++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[i] = 0;
  return i > 0;
}

bool File::CopyFrom(File* src) { return Copy(src, -1); }

bool File::Copy(File* src, int64_t limit) {
  if (!fp_ || !src->fp_ || text_ || src->text_) return false;
  if (discard_) return true;
  if (!Flush()) return false;
  // Line the descriptors up with the streams' positions.
  off_t in_at = ftello(src->fp_), out_at = ftello(fp_);
  int in = fileno(src->fp_), out = fileno(fp_);
  if (in_at < 0 || out_at < 0 || lseek(in, in_at, SEEK_SET) < 0 || lseek(out, out_at, SEEK_SET) < 0) return false;
  bool kernel = true;
  std::unique_ptr<PageBuffer> buf;
  int64_t left = limit;
  // A whole file into an empty one: a clone shares the blocks.
  struct stat st;
  if (Faulted(Op::kWrite)) return false;
  if (in_at == 0 && out_at == 0 && fstat(out, &st) == 0 && st.st_size == 0 && ioctl(out, FICLONE, in) == 0) {
    if (limit >= 0 && ftruncate(out, static_cast<off_t>(limit)) != 0) {
      error_ = true;
      return false;
    }
    left = 0;
  }
  for (bool first = true;; first = false) {
    if (left == 0) break;
    if (!first && Faulted(Op::kWrite)) return false;
    const size_t want = left < 0 || left > (1 << 30) ? (1 << 30) : static_cast<size_t>(left);
    ssize_t n = -1;
    if (kernel) {
      n = copy_file_range(in, nullptr, out, nullptr, want, 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        kernel = false;
        continue;
      }
    } else {
      if (!buf) buf.reset(new PageBuffer(1 << 20));
      n = read(in, buf->data(), want < buf->size() ? want : buf->size());
      for (ssize_t done = 0; n > 0 && done < n;) {
        ssize_t w = write(out, buf->data() + done, static_cast<size_t>(n - done));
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
  return fseeko(src->fp_, 0, SEEK_END) == 0 && fseeko(fp_, 0, SEEK_END) == 0;
}

// Folds [from, from + length) of fd through sum, by pread; false on a
// failed or short read.
static bool SumRange(int fd, File::SumFn sum, int64_t from, int64_t length, uint32_t* reg) {
  PageBuffer piece(256 << 10);
  for (int64_t done = 0; done < length;) {
    const size_t want =
        length - done < static_cast<int64_t>(piece.size()) ? static_cast<size_t>(length - done) : piece.size();
    ssize_t n = pread(fd, piece.data(), want, static_cast<off_t>(from + done));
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
  *summed = false;
  if (!fp_ || !src->fp_ || text_ || src->text_) return false;
  struct stat st;
  const off_t from = ftello(src->fp_);
  if (from < 0 || fstat(fileno(src->fp_), &st) != 0) return false;
  const int64_t length = st.st_size > from ? static_cast<int64_t>(st.st_size - from) : 0;
  // The summing thread reads the very bytes the copy takes, by pread, so it
  // shares no file position and makes no call the fault hook sees.
  bool read_ok = true;
  uint32_t reg = *state;
  const int in = fileno(src->fp_);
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
  if (!fp_ || Faulted(Op::kRead)) return false;
  struct stat st;
  const int fd = fileno(fp_);
  if (fstat(fd, &st) != 0) {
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
  return fp_ && fseeko(fp_, static_cast<off_t>(offset), whence) == 0;
}

int64_t File::Tell() { return fp_ ? static_cast<int64_t>(ftello(fp_)) : -1; }

int64_t File::Size() {
  if (!fp_) return -1;
  fflush(fp_);
  struct stat st;
  if (fstat(fileno(fp_), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool File::Flush() {
  if (!fp_) return false;
  if (discard_) return true;
  if (Faulted(Op::kFlush)) return false;
  if (fflush(fp_) != 0) {
    error_ = true;
    return false;
  }
  return true;
}

bool File::Sync() {
  if (discard_) return true;
  if (!Flush()) return false;
  return fsync(fileno(fp_)) == 0;
}

bool File::Truncate(int64_t length) {
  if (!fp_) return false;
  if (discard_) return true;
  if (int e = env_ ? env_->Fault(Op::kTruncate, path_) : 0) {
    errno = e;
    return false;
  }
  fflush(fp_);
  return ftruncate(fileno(fp_), static_cast<off_t>(length)) == 0;
}

bool File::SetDosDateTime(uint16_t date, uint16_t time) {
  if (discard_) return true;
  if (!Flush()) return false;
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = DosToTimeT(date, time);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  return futimens(fileno(fp_), ts) == 0;
}

int File::TryLock(bool exclusive) {
  if (!fp_) return EBADF;
  if (flock(fileno(fp_), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
  return errno;
}

int File::TakeWriteLease() {
  if (!fp_) return EBADF;
  if (discard_) return 0;
  if (int e = env_ ? env_->Fault(Op::kLease, path_) : 0) return e;
  // A node's open then sends us SIGIO, whose default would end the run; the
  // trim is short, and the node's open simply waits for the release.
  signal(SIGIO, SIG_IGN);
  if (fcntl(fileno(fp_), F_SETLEASE, F_WRLCK) == 0) return 0;
  return errno;
}

void File::ReleaseLease() {
  if (fp_) fcntl(fileno(fp_), F_SETLEASE, F_UNLCK);
}

bool File::Close() {
  if (!fp_) return !error_;
  bool ok = !error_;
  if (int e = env_ ? env_->Fault(Op::kClose, path_) : 0) {
    errno = e;
    ok = false;
  }
  if (fclose(fp_) != 0) ok = false;
  fp_ = nullptr;
  return ok;
}

// ---------------------------------------------------------------- Env

Env::Env() {}
Env::~Env() {}

void Env::SetDrive(char letter, const std::string& dir) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  drives_[letter] = dir;
}

void Env::ClearDrives() { drives_.clear(); }

bool Env::MapPath(const std::string& dos, std::string* out) {
  char drive;
  std::string rest;
  NormalizeDosPath(dos, &drive, &rest);
  std::string path;
  if (drive) {
    std::string base;
    std::string var = std::string("MOSSRAKE_DRIVE_") + drive;
    if (!GetEnv(var, &base) || base.empty()) {
      auto it = drives_.find(drive);
      if (it == drives_.end() || it->second.empty()) {
        if (warned_.find(drive) == std::string::npos) {
          warned_.push_back(drive);
          Err(std::string("MOSSRAKE: drive ") + drive + ": is not mapped; add " + drive +
              "=/linux/dir to [Drives] in mossrake.ini or set MOSSRAKE_DRIVE_" + drive + ".\n");
        }
        return false;
      }
      base = it->second;
    }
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
  bool complete = false;
  *out = paths_.Resolve(collapsed, &complete);
  return true;
}

// A run as root makes files for the tree's users: what it creates takes
// the owner and group of its directory, so the BBS user and the nodes can
// change it later. Other users' files are theirs already.
static int GiveDirectorysOwner(const std::string& path) {
  if (geteuid() != 0) return 0;
  const size_t cut = path.find_last_of('/');
  const std::string dir = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  struct stat d, st;
  if (stat(dir.c_str(), &d) != 0 || lstat(path.c_str(), &st) != 0) return errno;
  if (st.st_uid == d.st_uid && st.st_gid == d.st_gid) return 0;
  return lchown(path.c_str(), d.st_uid, d.st_gid) == 0 ? 0 : errno;
}

// The fault hook and the mapping every open goes through; false with *err set.
bool Env::PrepareOpen(const std::string& dos, std::string* path, int* err) {
  int e = Fault(Op::kOpen, dos);
  if (!e && !MapPath(dos, path)) e = ENOENT;
  if (!e) return true;
  if (err) *err = e;
  errno = e;
  return false;
}

std::unique_ptr<File> Env::Open(const std::string& dos, const char* mode, int* err) {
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
  const bool there = looked || stat(path.c_str(), &st) == 0;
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
  FILE* fp = OpenRegular(path, m, err);
  if (!fp) return nullptr;
  if (creates) {
    paths_.AfterChange(change, path, PathResolver::Left::kFile);
    GiveDirectorysOwner(path);
  }
  return std::unique_ptr<File>(new File(this, fp, text, dos));
}

std::unique_ptr<File> Env::OpenNullDevice(bool text, int* err) {
  FILE* fp = fopen("/dev/null", "rbe");
  if (!fp) {
    if (err) *err = errno;
    return nullptr;
  }
  return std::unique_ptr<File>(new File(this, fp, text, "/dev/null"));
}

// fopen of a regular file alone: opened without blocking (a FIFO put there
// meanwhile opens at once or fails, never waits), checked to be a regular
// file, then the stream made.
FILE* Env::OpenRegular(const std::string& path, const std::string& mode, int* err) {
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
  const int fd = open(path.c_str(), flags, 0666);
  struct stat st;
  if (fd < 0) {
    e = errno == ENXIO ? kNotPlainFile : errno;  // a FIFO nobody reads
  } else if (fstat(fd, &st) != 0) {
    e = errno;
  } else if (!S_ISREG(st.st_mode)) {
    e = kNotPlainFile;
  } else if (fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
    e = errno;
  } else {
    std::string m;
    for (char c : mode)
      if (c != 'e') m.push_back(c);
    if (FILE* fp = fdopen(fd, m.c_str())) return fp;
    e = errno;
  }
  if (fd >= 0) close(fd);
  if (err) *err = e;
  errno = e;
  return nullptr;
}

// Read-only open of a regular file that is no link: a FIFO, a device or a
// link to anything is refused (ELOOP, EINVAL) without ever blocking.
std::unique_ptr<File> Env::OpenPlain(const std::string& path, const std::string& dos, bool text, int* err) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  int e = 0;
  if (fd < 0) {
    e = errno;
  } else if (fstat(fd, &st) != 0) {
    e = errno;
  } else if (!S_ISREG(st.st_mode)) {
    e = kNotPlainFile;
  } else {
    // Of the flags F_SETFL sets, O_NONBLOCK is the only one opened with.
    fcntl(fd, F_SETFL, 0);
    if (FILE* fp = fdopen(fd, "rb")) return std::unique_ptr<File>(new File(this, fp, text, dos));
    e = errno;
  }
  if (fd >= 0) close(fd);
  if (err) *err = e;
  errno = e;
  return nullptr;
}

std::unique_ptr<File> Env::CreateNew(const std::string& dos, bool text, int* err) {
  // A new name is made as spelled; only its directory is looked up (the
  // exclusive create refuses a name that exists in this spelling).
  std::string path;
  SplitPath sp = FnSplit(dos);
  const std::string dir = sp.drive + sp.dir, name = sp.name + sp.ext;
  if (dir.empty() || name.empty()) {
    if (!PrepareOpen(dos, &path, err)) return nullptr;
  } else {
    // The fault hook sees the whole name, the mapping only the directory.
    if (int e = Fault(Op::kOpen, dos)) {
      if (err) *err = e;
      errno = e;
      return nullptr;
    }
    if (!MapPath(dir, &path)) {
      if (err) *err = ENOENT;
      errno = ENOENT;
      return nullptr;
    }
    path += (path.empty() || path.back() != '/' ? "/" : "") + name;
  }
  NewNameCaseFor(&path);
  const PathResolver::DirChange change = paths_.BeforeChange(path);
  int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (err) *err = errno;
    return nullptr;
  }
  paths_.AfterChange(change, path, PathResolver::Left::kFile);
  GiveDirectorysOwner(path);
  FILE* fp = fdopen(fd, "wb");
  if (!fp) {
    if (err) *err = errno;
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<File>(new File(this, fp, text, dos));
}

int Env::Access(const std::string& dos, int kind) {
  std::string path;
  struct stat st;
  int err = 0;
  if (!MapAndStat(dos, &path, &st, &err)) return err;
  // The DOS read-only attribute is a file without any write permission bit;
  // access(W_OK) would say yes to root whatever the bits are.
  if ((kind & 2) && (st.st_mode & 0222) == 0) return EACCES;
  return 0;
}

int Env::Remove(const std::string& dos) {
  const int before = errno;
  const int e = [&]() -> int {
    if (int f = Fault(Op::kRemove, dos)) return f;
    std::string path;
    if (!MapPath(dos, &path)) return ENOENT;
    struct stat st;
    if (paths_.LastMissing(path)) return ENOENT;
    if (!paths_.LastLstat(path, &st) && lstat(path.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // A FIFO or device where a file belongs is not the program's to delete
    // (nor a link to one: it stands for the device).
    struct stat target;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return kNotPlainFile;
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) &&
        !S_ISDIR(target.st_mode))
      return kNotPlainFile;
    if (!S_ISLNK(st.st_mode) && (st.st_mode & 0222) == 0) return EACCES;  // DOS: read-only
    const PathResolver::DirChange change = paths_.BeforeChange(path);
    if (unlink(path.c_str()) != 0) return errno;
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

int Env::RenameFollowed(const std::string& a, const std::string& b, PathResolver::Left a_left,
                        PathResolver::Left b_left) {
  const PathResolver::DirChange from_change = paths_.BeforeChange(a), to_change = paths_.BeforeChange(b);
  if (rename(a.c_str(), b.c_str()) != 0) return errno;
  paths_.AfterChange(from_change, a, a_left);
  paths_.AfterChange(to_change, b, b_left);
  return 0;
}

int Env::Rename(const std::string& from, const std::string& to) {
  if (int e = Fault(Op::kRename, from)) return e;
  std::string a, b;
  struct stat sa {}, sb {};
  if (!MapPath(from, &a)) return ENOENT;
  const bool a_seen = paths_.LastLstat(a, &sa);
  if (!MapPath(to, &b)) return ENOENT;
  PathResolver::Left a_left, b_left;
  const bool b_missing = paths_.LastMissing(b), b_seen = paths_.LastLstat(b, &sb);
  if (!b_missing && (b_seen || lstat(b.c_str(), &sb) == 0) && !S_ISREG(sb.st_mode) && !S_ISLNK(sb.st_mode) &&
      !S_ISDIR(sb.st_mode))
    return kNotPlainFile;  // never a FIFO or a device replaced
  RenameLeaves(a_seen, sa, b_missing, b_seen, sb, &a_left, &b_left);
  NewNameCaseFor(&b);
  return RenameFollowed(a, b, a_left, b_left);
}

int Env::MakeOwn(const std::string& dos) {
  std::string path;
  if (!MapPath(dos, &path)) return ENOENT;
  const mode_t mask = umask(0);
  umask(mask);
  // What the lookup saw of it: a mode that is already right is not set again.
  struct stat st;
  const bool seen = paths_.LastStat(path, &st);
  const mode_t mode = 0666 & ~mask;
  if (!(seen && (st.st_mode & 07777) == mode) && chmod(path.c_str(), mode) != 0) return errno;
  return GiveDirectorysOwner(path);
}

int Env::Link(const std::string& from, const std::string& to) {
  if (int e = Fault(Op::kRename, to)) return e;
  std::string a, b;
  if (!MapPath(from, &a) || !MapPath(to, &b)) return ENOENT;
  NewNameCaseFor(&b);
  const PathResolver::DirChange change = paths_.BeforeChange(b);
  if (link(a.c_str(), b.c_str()) != 0) return errno;
  paths_.AfterChange(change, b, PathResolver::Left::kFile);
  return 0;
}

std::string Env::FollowLinks(const std::string& dos) {
  std::string path;
  struct stat st;
  if (!MapPath(dos, &path) || paths_.LastMissing(path) ||
      (!paths_.LastLstat(path, &st) && lstat(path.c_str(), &st) != 0) || !S_ISLNK(st.st_mode))
    return dos;
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return dos;  // a dangling link is replaced as it stands
  std::string r = real;
  free(real);
  return r;
}

// temp takes target's owner, group and mode before it takes its place.
static int TakeOwnerAndMode(const std::string& temp, const struct stat& st, bool* owner_kept) {
  if ((st.st_mode & 0222) == 0) return EACCES;
  if ((st.st_uid != geteuid() || st.st_gid != getegid()) && chown(temp.c_str(), st.st_uid, st.st_gid) != 0) {
    // The group alone may still be ours to give.
    if (owner_kept) *owner_kept = false;
    if (chown(temp.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0) {
    }
  }
  if (chmod(temp.c_str(), st.st_mode & 07777) != 0) return errno;
  return 0;
}

int Env::Replace(const std::string& temp, const std::string& target, bool* owner_kept, bool follow_links) {
  if (owner_kept) *owner_kept = true;
  if (int e = Fault(Op::kRename, temp)) return e;
  std::string a, b;
  struct stat sa {}, st {};
  if (!MapPath(temp, &a)) return ENOENT;
  const bool a_seen = paths_.LastLstat(a, &sa);
  if (!MapPath(follow_links ? FollowLinks(target) : target, &b)) return ENOENT;
  const bool b_missing = paths_.LastMissing(b);
  const bool b_seen = !b_missing && (follow_links ? stat(b.c_str(), &st) : lstat(b.c_str(), &st)) == 0;
  const bool b_link = b_seen && S_ISLNK(st.st_mode);
  if (b_seen && !S_ISREG(st.st_mode) && !b_link) return kNotPlainFile;
  if (b_seen && !b_link)
    if (int e = TakeOwnerAndMode(a, st, owner_kept)) return e;
  PathResolver::Left a_left, b_left;
  RenameLeaves(a_seen, sa, b_missing, b_seen, st, &a_left, &b_left);
  NewNameCaseFor(&b);
  return RenameFollowed(a, b, a_left, b_left);
}

int Env::Exchange(const std::string& temp, const std::string& target, bool* owner_kept) {
  if (owner_kept) *owner_kept = true;
  std::string a, b;
  struct stat st;
  if (!MapPath(temp, &a) || !MapPath(FollowLinks(target), &b) || stat(b.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return ENOENT;
  if (int e = Fault(Op::kRename, temp)) return e;
  if (int e = TakeOwnerAndMode(a, st, owner_kept)) return e;
  // Both names stay, so the listings stay as they are.
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ? ENOSYS : errno;
  paths_.ForgetLastStat();
  return 0;
}

int Env::Pid() { return static_cast<int>(getpid()); }

std::string Env::HostName() {
  char name[256] = {0};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

bool Env::ProcessAlive(int pid) {
  if (pid <= 0) return false;
  return kill(pid, 0) == 0 || errno == EPERM;
}

int Env::MakeDir(const std::string& dos) {
  std::string path;
  if (!MapPath(dos, &path)) return ENOENT;
  const PathResolver::DirChange change = paths_.BeforeChange(path);
  if (mkdir(path.c_str(), 0777) != 0) return errno;
  paths_.AfterChange(change, path, PathResolver::Left::kDir);
  GiveDirectorysOwner(path);
  return 0;
}

int Env::RemoveDir(const std::string& dos) {
  if (int e = Fault(Op::kRemove, dos)) return e;
  std::string path;
  if (!MapPath(dos, &path)) return ENOENT;
  const PathResolver::DirChange change = paths_.BeforeChange(path);
  if (rmdir(path.c_str()) != 0) return errno;
  paths_.AfterChange(change, path, PathResolver::Left::kNothing);
  return 0;
}

static void FillEntry(const std::string& name, const struct stat& st, FindEntry* fe) {
  fe->name = name;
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

std::vector<FindEntry> Env::Find(const std::string& dos_pattern, int attr, int* err) {
  std::vector<FindEntry> out;
  if (err) *err = 0;
  if (int e = Fault(Op::kList, dos_pattern)) {
    if (err) *err = e;
    return out;
  }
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
  DIR* d = opendir(path.c_str());
  if (!d) {
    if (err) *err = errno;
    return out;
  }
  std::string prefix = path == "/" ? "/" : path + "/";
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(d);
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
    struct stat st, lst;
    if (stat((prefix + name).c_str(), &st) != 0) continue;
    bool link = e->d_type == DT_LNK;
    if (e->d_type == DT_UNKNOWN) link = lstat((prefix + name).c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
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
  closedir(d);
  std::sort(out.begin(), out.end(),
            [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  return out;
}

bool Env::MapAndStat(const std::string& dos, std::string* path, struct stat* st, int* err) {
  if (!MapPath(dos, path)) {
    *err = ENOENT;
    return false;
  }
  if (paths_.LastStat(*path, st)) return true;
  if (paths_.LastMissing(*path)) {
    *err = ENOENT;
    return false;
  }
  if (stat(path->c_str(), st) == 0) return true;
  *err = errno;
  return false;
}

bool Env::Stat(const std::string& dos, FindEntry* out) {
  std::string path;
  struct stat st;
  int err = 0;
  if (!MapAndStat(dos, &path, &st, &err)) return false;
  size_t cut = path.find_last_of('/');
  FillEntry(cut == std::string::npos ? path : path.substr(cut + 1), st, out);
  return true;
}

bool Env::IsPlainFile(const std::string& dos) {
  std::string path;
  if (!MapPath(dos, &path) || paths_.LastMissing(path)) return false;
  struct stat st;
  return (paths_.LastLstat(path, &st) || lstat(path.c_str(), &st) == 0) && S_ISREG(st.st_mode);
}

bool Env::MapAbsolute(const std::string& dos, std::string* out) {
  if (!MapPath(dos, out)) return false;
  if (!out->empty() && (*out)[0] == '/') return true;
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return false;
  std::string rel = *out;
  while (rel.compare(0, 2, "./") == 0) rel.erase(0, 2);
  std::string cwd = buf;
  if (cwd.empty() || cwd.back() != '/') cwd += "/";
  *out = rel == "." ? cwd.substr(0, cwd.size() > 1 ? cwd.size() - 1 : 1) : cwd + rel;
  return true;
}

bool Env::SameFile(const std::string& a, const std::string& b) {
  std::string pa, pb;
  struct stat sa, sb;
  if (!MapPath(a, &pa) || paths_.LastMissing(pa) || (!paths_.LastStat(pa, &sa) && stat(pa.c_str(), &sa) != 0))
    return false;
  if (!MapPath(b, &pb) || paths_.LastMissing(pb) || (!paths_.LastStat(pb, &sb) && stat(pb.c_str(), &sb) != 0))
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int Env::ChangeDir(const std::string& dos) {
  std::string path;
  if (!MapPath(dos, &path)) return ENOENT;
  if (chdir(path.c_str()) != 0) return errno;
  ForgetPaths();  // relative paths name other files now
  return 0;
}

// The process group of the command running now, for the signal handler.
static volatile sig_atomic_t g_command_group = 0;

static void EndOnSignal(int sig) {
  // The command a run started ends with it (an upload processor or an
  // archiver left running would change files after the run is gone);
  // what the run left half done its journals finish next time.
  const pid_t group = g_command_group;
  if (group > 0) kill(-group, sig);
  _exit(128 + sig);
}

void InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = EndOnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

int Env::System(const std::string& command, int64_t max_file_bytes) {
  FlushOut();
  if (int e = Fault(Op::kSystem, command)) return -e;
  fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setpgid(0, 0);  // a group of its own: a signal to the run reaches all of it
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    if (max_file_bytes >= 0) {
      const struct rlimit lim = {static_cast<rlim_t>(max_file_bytes), static_cast<rlim_t>(max_file_bytes)};
      setrlimit(RLIMIT_FSIZE, &lim);
      signal(SIGXFSZ, SIG_IGN);  // a write past it fails instead of killing
    }
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  g_command_group = pid;
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) {
      g_command_group = 0;
      return -1;
    }
  }
  g_command_group = 0;
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  return 255;
}

int64_t Env::Now() { return static_cast<int64_t>(time(nullptr)); }

int64_t Env::MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Env::SleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

void Env::LocalNow(struct tm* out) {
  time_t t = time(nullptr);
  localtime_r(&t, out);
}

bool Env::GetEnv(const std::string& name, std::string* value) {
  const char* v = getenv(name.c_str());
  if (!v) return false;
  *value = v;
  return true;
}

void Env::Show(const std::string& cp437, bool to_stderr) {
  if (utf8_ < 0) {
    setlocale(LC_CTYPE, "");
    const char* cs = nl_langinfo(CODESET);
    utf8_ = (cs && (strcmp(cs, "UTF-8") == 0 || strcmp(cs, "utf8") == 0)) ? 1 : 0;
  }
  // The counter's own backspaces (a piece of nothing else) go out as they are.
  const bool counter = !cp437.empty() && cp437.find_first_not_of('\b') == std::string::npos;
  const std::string shown = counter ? cp437 : ShowControls(cp437);
  const std::string s = utf8_ ? Cp437ToUtf8(shown) : ShowC1(shown);
  if (to_stderr) {
    fflush(stdout);
    fwrite(s.data(), 1, s.size(), stderr);
    fflush(stderr);
  } else {
    fwrite(s.data(), 1, s.size(), stdout);
  }
}

void Env::Track(const std::string& cp437) {
  if (!cp437.empty()) at_line_start_ = cp437.back() == '\n';
}

void Env::Emit(const std::string& cp437, bool to_stderr) { Show(cp437, to_stderr); }

void Env::Out(const std::string& cp437) {
  Track(cp437);
  if (!quiet_) Emit(cp437, false);
}

void Env::Problem(const std::string& cp437) {
  ++problems_;
  Warn(cp437);
}

void Env::Warn(const std::string& cp437) {
  ++reported_;
  End(cp437);
}

void Env::End(const std::string& cp437) {
  // Under -q the heading was not shown: it goes first, once.
  if (quiet_ && !context_.empty()) {
    Emit(context_, true);
    context_.clear();
  }
  Track(cp437);
  if (!cp437.empty()) err_at_line_start_ = cp437.back() == '\n';
  Emit(cp437, true);
}

void Env::EndLines() {
  if (!err_at_line_start_) Emit("\n", true);
  err_at_line_start_ = true;
}

void Env::SetContext(const std::string& cp437) { context_ = cp437; }

void Env::OutCounter(size_t back, const std::string& cp437) {
  Track(cp437);
  if (quiet_) return;
  Emit(std::string(back, '\b'), false);
  Emit(cp437, false);
}

void Env::Summary(const std::string& cp437) {
  Track(cp437);
  Emit(cp437, false);
}

void Env::Err(const std::string& text) { Emit(text, true); }

bool Env::StdoutIsTerminal() { return isatty(1) == 1; }
bool Env::StderrIsTerminal() { return isatty(2) == 1; }

void Env::FlushOut() { fflush(stdout); }

int Env::Fault(Op, const std::string&) { return 0; }

static Env g_real_env;
static Env* g_env = &g_real_env;

Env& env() { return *g_env; }
bool PathExists(const std::string& dos) {
  FindEntry fe;
  return !dos.empty() && env().Stat(dos, &fe);
}

bool IsDirectory(const std::string& dos) {
  FindEntry fe;
  return !dos.empty() && env().Stat(dos, &fe) && (fe.attrib & kAttrDirectory);
}

void SetEnv(Env* e) { g_env = e ? e : &g_real_env; }

SavedDir::SavedDir() : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
SavedDir::~SavedDir() {
  if (fd_ >= 0) {
    if (fchdir(fd_) != 0) {
      // Nothing sensible is left to do; the run ends soon after.
    }
    close(fd_);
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
