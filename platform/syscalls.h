// The one table of the operating system's calls. The POSIX Env, its files,
// the path lookups and the console call these slots and never the system
// directly, so a test can put a slot of its own in for any call (a failure,
// a kill before it) and reach every call the platform makes: a lookup's
// stat and directory read, the CRC thread's reads, a command's start. The
// default slots are the C library's.
#ifndef MOSSRAKE_PLATFORM_SYSCALLS_H
#define MOSSRAKE_PLATFORM_SYSCALLS_H

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <cstdio>

namespace mr {

struct Syscalls {
  // Descriptors.
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  ssize_t (*pread)(int fd, void* buf, size_t n, off_t at);
  ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t at);
  off_t (*lseek)(int fd, off_t at, int whence);
  int (*fstat)(int fd, struct stat* st);
  int (*fsync)(int fd);
  int (*ftruncate)(int fd, off_t length);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*flock)(int fd, int op);
  int (*fcntl)(int fd, int cmd, int arg);
  // fcntl F_SETLK of a byte range: type F_WRLCK, F_RDLCK or F_UNLCK.
  int (*lock_range)(int fd, short type, off_t start, off_t len);
  int (*ficlone)(int out_fd, int in_fd);  // ioctl FICLONE
  ssize_t (*copy_file_range)(int in_fd, int out_fd, size_t n);
  int (*fchdir)(int fd);
  // Streams over descriptors.
  FILE* (*fopen)(const char* path, const char* mode);
  FILE* (*fdopen)(int fd, const char* mode);
  size_t (*fread)(void* buf, size_t size, size_t n, FILE* f);
  size_t (*fwrite)(const void* buf, size_t size, size_t n, FILE* f);
  int (*fflush)(FILE* f);
  int (*fclose)(FILE* f);
  int (*fseeko)(FILE* f, off_t at, int whence);
  off_t (*ftello)(FILE* f);
  // Names.
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*rename)(const char* from, const char* to);
  int (*exchange)(const char* a, const char* b);  // renameat2 RENAME_EXCHANGE
  int (*rename_new)(const char* from, const char* to);  // renameat2 RENAME_NOREPLACE
  // utimensat of a name, a link itself when it is one.
  int (*utimens)(const char* path, const struct timespec times[2]);
  int (*unlink)(const char* path);
  int (*link)(const char* from, const char* to);
  int (*mkdir)(const char* path, mode_t mode);
  int (*rmdir)(const char* path);
  int (*chmod)(const char* path, mode_t mode);
  int (*chown)(const char* path, uid_t uid, gid_t gid);
  int (*lchown)(const char* path, uid_t uid, gid_t gid);
  char* (*realpath)(const char* path, char* resolved);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* d);
  int (*closedir)(DIR* d);
  int (*chdir)(const char* path);
  char* (*getcwd)(char* buf, size_t n);
  // Processes. run_shell: /bin/sh -c command in a process group of its own,
  // no file it writes past max_file_bytes (when >= 0); its exit status, 255
  // for a signal, -1 when it could not be started or waited for.
  int (*run_shell)(const char* command, int64_t max_file_bytes);
  pid_t (*getpid)();
  int (*kill)(pid_t pid, int sig);
  int (*sigaction)(int sig, const struct sigaction* act, struct sigaction* old);
  void (*exit_now)(int status);  // _exit: no clean-up (a signal's end)
  uid_t (*geteuid)();
  gid_t (*getegid)();
  mode_t (*umask)(mode_t mask);
  int (*gethostname)(char* name, size_t n);
  int (*isatty)(int fd);
  // Clocks and the environment.
  time_t (*time)(time_t* t);
  int (*clock_gettime)(clockid_t clock, struct timespec* ts);
  int (*usleep)(useconds_t us);
  struct tm* (*localtime_r)(const time_t* t, struct tm* out);
  time_t (*mktime)(struct tm* t);
  char* (*getenv)(const char* name);
};

// The table in use.
const Syscalls& Sys();
// The C library's.
const Syscalls& DefaultSyscalls();
// Puts a table in (a test's); null puts the default back. Returns the one
// that was in.
const Syscalls* SetSyscalls(const Syscalls* table);

// The process group of the command run_shell runs now, 0 when none: the
// signal handler ends it with the run.
pid_t RunningCommandGroup();

}  // namespace mr

#endif
