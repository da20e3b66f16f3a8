/*
 * Builds a table of function pointers to the C library and kernel calls. Sys() gives the installed
 * table, or the default while there is none; SetSyscalls swaps it and returns the earlier one, so
 * a caller can put that back. The small wrappers give a plain signature to calls that are variadic
 * or need fixed flags. RunShell posts its child's process group in g_command_group, which
 * RunningCommandGroup reads.
 */
#include "platform/syscalls.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace mr {

namespace {

// The group of the command running now, for the signal handler.
volatile sig_atomic_t g_command_group = 0;

int Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int Fcntl(int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); }
// F_SETLK does not wait: a conflicting lock of another process gives -1 at once. A len of 0
// reaches to the end of the file, however far it grows.
int LockRange(int fd, short type, off_t start, off_t len) {
  struct flock lk {};
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  lk.l_start = start;
  lk.l_len = len;
  return ::fcntl(fd, F_SETLK, &lk);
}
int Ficlone(int out_fd, int in_fd) { return ::ioctl(out_fd, FICLONE, in_fd); }
// Null offsets make both descriptors use and move their own file positions, so a repeated call
// carries on where the last one stopped; one call may copy fewer than n bytes.
ssize_t CopyFileRange(int in_fd, int out_fd, size_t n) {
  return ::copy_file_range(in_fd, nullptr, out_fd, nullptr, n, 0);
}
int Exchange(const char* a, const char* b) { return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); }
int RenameNew(const char* a, const char* b) { return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE); }
int Utimens(const char* path, const struct timespec t[2]) { return ::utimensat(AT_FDCWD, path, t, AT_SYMLINK_NOFOLLOW); }
pid_t Getpid() { return ::getpid(); }
// The run never changes its user or group: the kernel is asked once.
uid_t Geteuid() {
  static const uid_t uid = ::geteuid();
  return uid;
}
gid_t Getegid() {
  static const gid_t gid = ::getegid();
  return gid;
}
int Stat(const char* path, struct stat* st) { return ::stat(path, st); }
int Lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int Fstat(int fd, struct stat* st) { return ::fstat(fd, st); }

int RunShell(const char* command, int64_t max_file_bytes) {
  // Buffered text goes out first, or it would appear after the command's own output.
  fflush(stdout);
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
    execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    _exit(127);
  }
  // Set on both sides of the fork, since either process may run first; the group then exists
  // before its number is posted below.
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
  // An exit code of 3 comes back as 3; a command ended by a signal gives 255.
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  return 255;
}

Syscalls MakeDefault() {
  Syscalls s;
  s.open = Open;
  s.close = ::close;
  s.read = ::read;
  s.write = ::write;
  s.pread = ::pread;
  s.pwrite = ::pwrite;
  s.lseek = ::lseek;
  s.fstat = Fstat;
  s.fsync = ::fsync;
  s.ftruncate = ::ftruncate;
  s.futimens = ::futimens;
  s.flock = ::flock;
  s.fcntl = Fcntl;
  s.lock_range = LockRange;
  s.ficlone = Ficlone;
  s.copy_file_range = CopyFileRange;
  s.fchdir = ::fchdir;
  s.fopen = ::fopen;
  s.fdopen = ::fdopen;
  s.fread = ::fread;
  s.fwrite = ::fwrite;
  s.fflush = ::fflush;
  s.fclose = ::fclose;
  s.fseeko = ::fseeko;
  s.ftello = ::ftello;
  s.stat = Stat;
  s.lstat = Lstat;
  s.rename = ::rename;
  s.exchange = Exchange;
  s.rename_new = RenameNew;
  s.utimens = Utimens;
  s.unlink = ::unlink;
  s.link = ::link;
  s.mkdir = ::mkdir;
  s.rmdir = ::rmdir;
  s.chmod = ::chmod;
  s.chown = ::chown;
  s.lchown = ::lchown;
  s.realpath = ::realpath;
  s.opendir = ::opendir;
  s.readdir = ::readdir;
  s.closedir = ::closedir;
  s.chdir = ::chdir;
  s.getcwd = ::getcwd;
  s.run_shell = RunShell;
  s.getpid = Getpid;
  s.kill = ::kill;
  s.sigaction = ::sigaction;
  s.exit_now = ::_exit;
  s.geteuid = Geteuid;
  s.getegid = Getegid;
  s.umask = ::umask;
  s.gethostname = ::gethostname;
  s.isatty = ::isatty;
  s.time = ::time;
  s.clock_gettime = ::clock_gettime;
  s.usleep = ::usleep;
  s.localtime_r = ::localtime_r;
  s.mktime = ::mktime;
  s.getenv = ::getenv;
  return s;
}

// Null: the default.
std::atomic<const Syscalls*> g_table{nullptr};

}  // namespace

const Syscalls& DefaultSyscalls() {
  static const Syscalls table = MakeDefault();
  return table;
}

const Syscalls& Sys() {
  const Syscalls* t = g_table.load(std::memory_order_acquire);
  return t ? *t : DefaultSyscalls();
}

// Null brings back the default. Only the pointer is stored, so a table must live as long as it is
// installed. The result is never null.
const Syscalls* SetSyscalls(const Syscalls* table) {
  const Syscalls* before = g_table.exchange(table);
  return before ? before : &DefaultSyscalls();
}

// Gives 0 when no command is posted; test for it before signalling, as kill takes 0 to mean the
// caller's own group.
pid_t RunningCommandGroup() { return g_command_group; }

}  // namespace mr
