/*
 * Puts wrappers between the code under test and the real system calls, so a test can count them,
 * fail a chosen one or die just before it, and supplies the scratch directory, fixtures and
 * process runners around that. A wrapper reports its operation and path through Ask to the TestEnv
 * in g_hooked; Hook answers 0 to let the call go on or an errno to fail it. A TestEnv installs the
 * table when made and puts back the former state when destroyed, so nested ones must end in
 * reverse order. The fixture builders and snapshot code use plain library calls and are not
 * counted.
 */
#include "tests/testutil.h"

#include "tic/crc32.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/config.h"
#include "common/ini.h"
#include "platform/dospath.h"

namespace mr {

namespace {

// The TestEnv whose table is in; the latest made while one lives.
TestEnv* g_hooked = nullptr;
// Recursive because Ask holds it while Hook runs on_call: a callback that itself makes a hooked
// call comes back into Ask on the same thread.
std::recursive_mutex g_hook_mutex;  // the CRC's second thread calls too

// The wrappers must go on through the default table; the one in place is their own, and calling
// through it would recurse.
const Syscalls& Real() { return DefaultSyscalls(); }

// A Linux path as the test sees it: relative to the current directory when
// it is inside it (the directory itself keeps its absolute name).
std::string Relative(const std::string& path) {
  char cwd[4096];
  if (!Real().getcwd(cwd, sizeof cwd)) return path;
  // The slash keeps a sibling with the same beginning out: in /tmp/x/T, /tmp/x/T/IN/A.ZIP becomes
  // IN/A.ZIP, while /tmp/x/T2/A.ZIP stays whole.
  const std::string base = std::string(cwd) + "/";
  if (path.size() > base.size() && path.compare(0, base.size(), base) == 0) return path.substr(base.size());
  return path;
}

// Asks /proc for the name behind a descriptor, which must still be open. readlink adds no
// terminator, so the string is built from the length. An unreadable link gives "", which is still
// counted but matches no non-empty fail_path_part.
std::string PathOfFd(int fd) {
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return "";
  return Relative(std::string(target, static_cast<size_t>(n)));
}

// 0, or the errno the call is to fail with (errno set to it).
int Ask(Op op, const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(g_hook_mutex);
  const int e = g_hooked ? g_hooked->Hook(op, path) : 0;
  if (e) errno = e;
  return e;
}
int AskPath(Op op, const char* path) { return Ask(op, Relative(path ? path : "")); }
// The console's own streams are no file of the run's.
int AskFd(Op op, int fd) { return fd <= 2 ? 0 : Ask(op, PathOfFd(fd)); }
// A stream without a descriptor gives -1 from fileno, and AskFd lets that through unasked along
// with 0 to 2.
int AskFile(Op op, FILE* f) { return f == stdout || f == stderr ? 0 : AskFd(op, fileno(f)); }

int Open(const char* path, int flags, mode_t mode) { return AskPath(Op::kOpen, path) ? -1 : Real().open(path, flags, mode); }
FILE* Fopen(const char* path, const char* mode) { return AskPath(Op::kOpen, path) ? nullptr : Real().fopen(path, mode); }
int Close(int fd) {
  // Asked before the real close, since afterwards the descriptor no longer leads to a path. errno
  // is set again below because the real close may have changed it.
  const int e = AskFd(Op::kClose, fd);
  const int r = Real().close(fd);  // closed all the same: only the answer fails
  if (e) errno = e;
  return e ? -1 : r;
}
int Fclose(FILE* f) {
  const int e = AskFile(Op::kClose, f);
  // The real fclose flushes and frees f even when EOF is to be answered, so buffered data still
  // goes out and the caller must not use f again.
  const int r = Real().fclose(f);
  if (e) errno = e;
  return e ? EOF : r;
}
ssize_t Read(int fd, void* b, size_t n) { return AskFd(Op::kRead, fd) ? -1 : Real().read(fd, b, n); }
ssize_t Pread(int fd, void* b, size_t n, off_t at) { return AskFd(Op::kRead, fd) ? -1 : Real().pread(fd, b, n, at); }
// An injected failure gives a count of 0 and errno but does not touch the stream, so its error and
// end-of-file flags stay as they were.
size_t Fread(void* b, size_t size, size_t n, FILE* f) { return AskFile(Op::kRead, f) ? 0 : Real().fread(b, size, n, f); }
ssize_t Write(int fd, const void* b, size_t n) { return AskFd(Op::kWrite, fd) ? -1 : Real().write(fd, b, n); }
ssize_t Pwrite(int fd, const void* b, size_t n, off_t at) {
  return AskFd(Op::kWrite, fd) ? -1 : Real().pwrite(fd, b, n, at);
}
size_t Fwrite(const void* b, size_t size, size_t n, FILE* f) {
  return AskFile(Op::kWrite, f) ? 0 : Real().fwrite(b, size, n, f);
}
// Counts as one write on the destination; the source is not asked about.
ssize_t CopyFileRange(int in, int out, size_t n) {
  return AskFd(Op::kWrite, out) ? -1 : Real().copy_file_range(in, out, n);
}
// A null f means all output streams and names no single file, so it goes through unasked.
int Fflush(FILE* f) { return f && AskFile(Op::kFlush, f) ? EOF : Real().fflush(f); }
int Fsync(int fd) { return AskFd(Op::kFlush, fd) ? -1 : Real().fsync(fd); }
int Ftruncate(int fd, off_t n) { return AskFd(Op::kTruncate, fd) ? -1 : Real().ftruncate(fd, n); }
// Only taking a write lease is asked. Giving one up and the other fcntl commands pass uncounted,
// so they do not shift the number of a kLease call.
int Fcntl(int fd, int cmd, int arg) {
  if (cmd == F_SETLEASE && arg == F_WRLCK && AskFd(Op::kLease, fd)) return -1;
  return Real().fcntl(fd, cmd, arg);
}
// Shares kLease with Fcntl: write locks and write leases run on one count, while read locks and
// unlocks pass unasked.
int LockRange(int fd, short type, off_t start, off_t len) {
  if (type == F_WRLCK && AskFd(Op::kLease, fd)) return -1;
  return Real().lock_range(fd, type, start, len);
}
int Futimens(int fd, const struct timespec t[2]) { return AskFd(Op::kAttr, fd) ? -1 : Real().futimens(fd, t); }
int Stat(const char* p, struct stat* st) { return AskPath(Op::kStat, p) ? -1 : Real().stat(p, st); }
int Lstat(const char* p, struct stat* st) { return AskPath(Op::kStat, p) ? -1 : Real().lstat(p, st); }
int Fstat(int fd, struct stat* st) { return AskFd(Op::kStat, fd) ? -1 : Real().fstat(fd, st); }
// The three renames report the old name, so a fail_path_part that fits only the new name does not
// hit them. Link below reports the new name.
int Rename(const char* a, const char* b) { return AskPath(Op::kRename, a) ? -1 : Real().rename(a, b); }
int Exchange(const char* a, const char* b) { return AskPath(Op::kRename, a) ? -1 : Real().exchange(a, b); }
int RenameNew(const char* a, const char* b) { return AskPath(Op::kRename, a) ? -1 : Real().rename_new(a, b); }
int Utimens(const char* p, const struct timespec t[2]) { return AskPath(Op::kAttr, p) ? -1 : Real().utimens(p, t); }
int Unlink(const char* p) { return AskPath(Op::kRemove, p) ? -1 : Real().unlink(p); }
int Rmdir(const char* p) { return AskPath(Op::kRemove, p) ? -1 : Real().rmdir(p); }
int Link(const char* a, const char* b) { return AskPath(Op::kLink, b) ? -1 : Real().link(a, b); }
int Mkdir(const char* p, mode_t m) { return AskPath(Op::kMakeDir, p) ? -1 : Real().mkdir(p, m); }
int Chmod(const char* p, mode_t m) { return AskPath(Op::kAttr, p) ? -1 : Real().chmod(p, m); }
int Chown(const char* p, uid_t u, gid_t g) { return AskPath(Op::kAttr, p) ? -1 : Real().chown(p, u, g); }
int Lchown(const char* p, uid_t u, gid_t g) { return AskPath(Op::kAttr, p) ? -1 : Real().lchown(p, u, g); }
DIR* Opendir(const char* p) { return AskPath(Op::kList, p) ? nullptr : Real().opendir(p); }
int RunShell(const char* command, int64_t max) {
  // The command text stands in for the path, so fail_path_part can pick a command by its words.
  // Failure is answered as a negative errno, not as -1.
  if (int e = Ask(Op::kSystem, command)) return -e;
  return Real().run_shell(command, max);
}

// Every slot that reads, writes or names a file asks first. (A clone is
// not asked: when it fails the copy is made the plain way, so its failure
// is no fault to show.)
Syscalls MakeTable() {
  // Starting from the defaults leaves the slots not set below, such as getcwd, on the real calls.
  Syscalls t = DefaultSyscalls();
  t.open = Open;
  t.fopen = Fopen;
  t.close = Close;
  t.fclose = Fclose;
  t.read = Read;
  t.pread = Pread;
  t.fread = Fread;
  t.write = Write;
  t.pwrite = Pwrite;
  t.fwrite = Fwrite;
  t.copy_file_range = CopyFileRange;
  t.fflush = Fflush;
  t.fsync = Fsync;
  t.ftruncate = Ftruncate;
  t.fcntl = Fcntl;
  t.lock_range = LockRange;
  t.futimens = Futimens;
  t.stat = Stat;
  t.lstat = Lstat;
  t.fstat = Fstat;
  t.rename = Rename;
  t.exchange = Exchange;
  t.rename_new = RenameNew;
  t.utimens = Utimens;
  t.unlink = Unlink;
  t.rmdir = Rmdir;
  t.link = Link;
  t.mkdir = Mkdir;
  t.chmod = Chmod;
  t.chown = Chown;
  t.lchown = Lchown;
  t.opendir = Opendir;
  t.run_shell = RunShell;
  return t;
}

const Syscalls& Table() {
  static const Syscalls table = MakeTable();
  return table;
}

bool HoldsNoCase(const std::string& path, const std::string& part) {
  return UpperAscii(path).find(UpperAscii(part)) != std::string::npos;
}

}  // namespace

// An open counts as a change whatever its mode, because kOpen does not tell a reading open from
// one that creates or truncates.
bool ChangesNothing(Op op) { return op == Op::kRead || op == Op::kStat || op == Op::kList; }

bool TestConsole::StdoutIsTerminal() { return env_->tty; }
bool TestConsole::StderrIsTerminal() { return env_->stderr_tty; }

void TestConsole::Emit(const std::string& s, bool to_stderr) {
  env_->out += s;
  if (to_stderr) env_->err += s;
}

// Keeps both the former TestEnv and the former table, so that a nested TestEnv can hand back to
// the outer one.
TestEnv::TestEnv() : console_(this), hooked_before_(g_hooked), table_before_(SetSyscalls(&Table())) {
  g_hooked = this;
}

TestEnv::~TestEnv() {
  // Waits for a Hook still running on another thread before this object's members go away.
  std::lock_guard<std::recursive_mutex> lock(g_hook_mutex);
  g_hooked = hooked_before_;
  SetSyscalls(table_before_ == &DefaultSyscalls() ? nullptr : table_before_);
}

// on_call and counts see each hooked call; calls counts only those of fail_op on a matching path.
// With fail_op kWrite, fail_at 2 and part "hdr", writes to FDB1.HDR, FDB1.TXT and FDB1.HDR count
// 1, are skipped, then count 2 and fail. A later match makes 3 and passes, so the failure comes
// once. calls is not reset here, and a fail_errno of 0 records failed_path but lets the call go
// on.
int TestEnv::Hook(Op op, const std::string& path) {
  if (on_call) on_call(op, path);
  ++counts[op];
  if (fail_at == 0 || op != fail_op) return 0;
  if (!fail_path_part.empty() && !HoldsNoCase(path, fail_path_part)) return 0;
  if (++calls[op] == fail_at) {
    failed_path = path;
    return fail_errno;
  }
  return 0;
}

void TestEnv::LocalNow(struct tm* out) {
  if (!fixed_clock) return PosixEnv::LocalNow(out);
  *out = {};
  // Years count from 1900 and months from 0, so 101 and 2 are March 2001. The weekday and day of
  // the year stay 0.
  out->tm_year = 101;
  out->tm_mon = 2;
  out->tm_mday = 3;
  out->tm_hour = 14;
  out->tm_min = 7;
  out->tm_sec = 36;
}

int TestEnv::System(const std::string& command, int64_t max_file_bytes) {
  // Noted before it runs, so a command that fails is in the list too.
  commands.push_back(command);
  return PosixEnv::System(command, max_file_bytes);
}

// The path goes to the shell in single quotes: spaces are fine, but it must not hold a single
// quote itself.
static void RemoveTree(const std::string& path) {
  std::string cmd = "rm -rf '" + path + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

void ScratchTest::SetUp() {
  if (!root_.empty()) TearDown();  // a case of a table set up afresh
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  old_cwd_ = cwd;
  // The tree is a directory of its own inside the scratch directory: an empty
  // directory takes the case of new names from its parent, which must not be
  // /tmp with whatever files other programs left there.
  char tmpl[] = "/tmp/mossrake_test_XXXXXX";
  // mkdtemp writes the chosen name over the X's, so tmpl has to be a writable array.
  ASSERT_TRUE(mkdtemp(tmpl));
  root_ = tmpl;
  dir_ = root_ + "/T";
  ASSERT_EQ(0, mkdir(dir_.c_str(), 0755));
  ASSERT_EQ(0, chdir(dir_.c_str()));
  memset(&config, 0, sizeof config);
  strcpy(config.RAPath, ".");
  config.FileTimeOut = 1;
  CloseConfigFile();
  SetEnv(&env_);
}

// The order matters: the Env is unset while env_ still lives, and the directory is left before it
// is removed, as getcwd in the next SetUp would fail inside a deleted one. Clearing root_ tells
// SetUp that nothing is left to tear down.
void ScratchTest::TearDown() {
  SetEnv(nullptr);
  CloseConfigFile();
  if (chdir(old_cwd_.c_str()) != 0) {
  }
  RemoveTree(root_);
  root_.clear();
}

// Call after SetUp, which zeroes config and makes the scratch directory current; the paths here
// are relative to it.
void ScratchTest::UseTree() {
  strcpy(config.FileBasePath, "FDB\\");
  MakeDirs("FDB/HDR");
  MakeDirs("FDB/IDX");
  MakeDirs("FDB/TXT");
}

// Replaces a file that exists but makes no directories, so the parent must be there first.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// A missing file and an empty one both give ""; Exists tells them apart.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string ReadDos(const std::string& dos) {
  std::string path;
  if (!env().MapPath(dos, &path)) return "";
  return ReadFile(path);
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string& path) {
  std::string cmd = "mkdir -p '" + path + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

// The mode does not stop a process running as root, which can write to a 0444 file all the same.
void SetReadOnly(const std::string& path, bool ro) { chmod(path.c_str(), ro ? 0444 : 0644); }

FILESrecord FileArea(const std::string& name, const std::string& path) {
  FILESrecord r;
  r.Name.set(name);
  r.FilePath.set(path);
  r.Security = 10;
  r.Group = 3;
  // Nonzero, so a comparison of whole records shows when this byte was not carried over.
  r.FreeSpace2[12] = 0x5A;
  return r;
}

MESSAGErecord MsgArea(const std::string& name, const std::string& jam) {
  MESSAGErecord r;
  r.Name.set(name);
  r.JAMBase.set(jam);
  r.ReadSecurity = 5;
  r.FreeSpace2[0] = 0x11;
  r.FreeSpace2[8] = 0x99;
  return r;
}

FILESHDRrecord Hdr(const std::string& name, uint8_t attrib, int32_t desc) {
  FILESHDRrecord r;
  r.Name.set(name);
  r.Attrib = attrib;
  r.LongDescPtr = desc;
  r.Size = 1234;
  r.FreeSpace[19] = 0x77;
  return r;
}

FILESIDXrecord Idx(const std::string& name) {
  FILESIDXrecord r;
  r.Name.set(name);
  return r;
}

// Keys are paths below root, built up in rel. Directories get no entry, so an empty one does not
// show in a snapshot. stat follows links: a dangling one is skipped and one to a directory is
// walked.
static void Walk(const std::string& root, const std::string& rel, Snapshot* out) {
  DIR* d = opendir((root + "/" + rel).c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string r = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (stat((root + "/" + r).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Walk(root, r, out);
    } else {
      (*out)[r] = ReadFile(root + "/" + r);
    }
  }
  closedir(d);
}

std::string RecordsInStep(const std::string& hdr, const std::string& idx, std::vector<FILESHDRrecord>* h,
                          std::vector<FILESIDXrecord>* x) {
  // Checked before decoding, because Records silently drops a partial record at the end. On this
  // return *h and *x are left as they were.
  if (hdr.size() % FILESHDRrecord::kSize || idx.size() % FILESIDXrecord::kSize) return "half a record";
  *h = Records<FILESHDRrecord>(hdr);
  *x = Records<FILESIDXrecord>(idx);
  return h->size() == x->size() ? "" : "header and index out of step";
}

std::string Area1InStep(std::vector<FILESHDRrecord>* h, std::vector<FILESIDXrecord>* x, std::string* txt) {
  if (txt) *txt = ReadDos("FDB\\TXT\\FDB1.TXT");
  return RecordsInStep(ReadDos("FDB\\HDR\\FDB1.HDR"), ReadDos("FDB\\IDX\\FDB1.IDX"), h, x);
}

// Kept pieces stay whole, so the result can be longer than size. For "ab\ncd\nef\n" (9 bytes) and
// size 4, the pieces end 6, 3 and 0 bytes before the end; the last two are kept, 6 bytes in all. A
// size of 0 keeps nothing.
std::string LogTail(const std::string& log, int64_t size) {
  std::string out;
  int64_t pos = 0;
  const int64_t n = static_cast<int64_t>(log.size());
  while (pos < n) {
    int64_t len = 0;
    // Takes at least one byte, so the outer loop moves on. A line of 300 characters and its
    // newline becomes pieces of 254 and 47 bytes.
    while (len < 254 && pos + len < n) {
      ++len;
      if (log[static_cast<size_t>(pos + len - 1)] == '\n') break;
    }
    if (n - (pos + len) < size) out += log.substr(static_cast<size_t>(pos), static_cast<size_t>(len));
    pos += len;
  }
  return out;
}

// Runs f in a child process; its exit code (-1 when it died otherwise).
static int InChild(const std::function<void()>& f) {
  // Text still buffered at the fork would otherwise be printed by both processes.
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    f();
    fflush(stdout);
    // Skips exit handlers and static destructors, which belong to the parent; hence the flush by
    // hand. The parent learns only the exit code and what f left on disk, as changes in memory end
    // here.
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int KillAtEveryCall(TestEnv* env, const std::function<void()>& setup, const std::function<void()>& run,
                    const std::function<void()>& recover, const std::function<std::string()>& check) {
  // run() must not exit with this code itself, or a finished run would be taken for a kill.
  constexpr int kKilled = 77;
  int points = 0;
  for (int n = 1; n < 100000; ++n) {
    setup();
    int code = InChild([&] {
      int count = 0;
      env->fail_at = 0;
      // Set in the child, so the parent's env is unchanged. If run() makes an open, a read, a
      // write and a close, n = 1, 2 and 3 die before the open, the write and the close; n = 4
      // completes, and the result is 3.
      env->on_call = [&count, n](Op op, const std::string&) {
        if (!ChangesNothing(op) && ++count == n) _exit(kKilled);
      };
      run();
    });
    if (code != kKilled) {
      EXPECT_EQ(0, code) << "the run itself failed";
      break;
    }
    ++points;
    // A new child, so recovery sees only what is on disk and nothing the killed run had in memory.
    EXPECT_EQ(0, InChild([&] {
      env->on_call = nullptr;
      env->fail_at = 0;
      recover();
    })) << "the clean run after kill point " << n << " failed";
    std::string wrong = check();
    EXPECT_EQ("", wrong) << "killed before call " << n;
    if (!wrong.empty()) break;
  }
  return points;
}

// The caller has to wait for the pid. program is given to execv after the chdir, so a relative
// path is taken from cwd and PATH is not searched.
pid_t StartInBackground(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    int out = open("run.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    // Both streams share one open file and so one offset; opened separately, they would overwrite
    // each other.
    dup2(out, 2);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// The pipe makes the caller wait until the lock is held: the child writes its byte only after
// fcntl succeeded. F_SETLK does not wait, so a lock held elsewhere gives -1.
pid_t HoldByteLock(const std::string& path) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  fflush(stdout);
  const pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    const int fd = open(path.c_str(), O_RDWR);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_len = 1;
    if (fd < 0 || fcntl(fd, F_SETLK, &lk) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    // The lock belongs to this process and goes with it, after a minute at the latest if the test
    // has not killed it.
    sleep(60);
    _exit(0);
  }
  // Without this the read below would block forever when the child exits without writing, as the
  // parent would hold a write end itself.
  close(ready[1]);
  char c;
  const bool held = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  return held ? holder : -1;
}

Snapshot TakeSnapshot(const std::string& root) {
  Snapshot s;
  Walk(root, "", &s);
  return s;
}

namespace {

// The child's side: standard output to out_fd, standard error to err_fd,
// the directory and environment set, the program run.
[[noreturn]] void Child(int out_fd, int err_fd, const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd, const std::vector<std::string>& env_changes) {
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  // A program that reads its input gets end of file at once instead of waiting on the terminal.
  int devnull = open("/dev/null", O_RDONLY);
  dup2(devnull, 0);
  if (chdir(cwd.c_str()) != 0) _exit(127);
  // Done before env_changes is applied, so a caller can still set LC_ALL or RA.
  setenv("LC_ALL", "C", 1);
  unsetenv("RA");
  for (const std::string& e : env_changes) {
    // Splits at the first '=', so "A=B=C" sets A to "B=C", while "A=" removes A. An entry must
    // hold an '='.
    size_t eq = e.find('=');
    if (eq == e.size() - 1) {
      unsetenv(e.substr(0, eq).c_str());
    } else {
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

}  // namespace

SplitResult RunSplit(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     const std::vector<std::string>& env_changes) {
  SplitResult res;
  int o[2], e[2];
  if (pipe(o) != 0 || pipe(e) != 0) return res;
  pid_t pid = fork();
  if (pid == 0) {
    close(o[0]);
    close(e[0]);
    Child(o[1], e[1], program, args, cwd, env_changes);
  }
  // End of file comes only when no write end is open, so the parent has to drop its own copies.
  close(o[1]);
  close(e[1]);
  struct pollfd fds[2] = {{o[0], POLLIN, 0}, {e[0], POLLIN, 0}};
  std::string* to[2] = {&res.out, &res.err};
  int open_fds = 2;
  char buf[65536];
  // Watches both pipes at once: reading one to its end first could hang, with the program blocked
  // on the other pipe once that is full.
  while (open_fds > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      // A closed and drained pipe may report POLLHUP without POLLIN; the read must still happen to
      // return 0 and retire the stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        to[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the other stream can go on alone.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int st = 0;
  waitpid(pid, &st, 0);
  res.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return res;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::vector<std::string>& env_changes) {
  RunResult res;
  int pipefd[2];
  if (pipe(pipefd) != 0) return res;
  pid_t pid = fork();
  if (pid == 0) {
    // Both streams, as a terminal shows them (error lines go to stderr).
    close(pipefd[0]);
    Child(pipefd[1], pipefd[1], program, args, cwd, env_changes);
  }
  close(pipefd[1]);
  char buf[65536];
  // Drained before waitpid, since a program blocked on a full pipe would never exit. A process it
  // leaves behind with the stream open keeps this loop going.
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) res.out.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  res.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return res;
}

// Two TICs of a hub echo from the uplink, each to go to a node and a point,
// one of them passthrough; the node's flow file already holds a line.
void MakeHubTree(const std::string& dir, const std::string& tic_tail) {
  WriteFile("files.ra", Join(std::vector<FILESrecord>{FileArea("Utilities", "AREA1")}));
  for (const char* d : {"IN", "AREA1", "TICOUT", "PASS", "OUT"}) MakeDirs(d);
  WriteFile("MOSSFERN.INI",
            "[Options]\r\nIncomingDir=IN\r\nLogState=1\r\nAddress=2:5020/2\r\nOutbound=" + dir +
                "/OUT\r\nTicOutDirectory=TICOUT\r\nPassthroughDirectory=PASS\r\nDupeHistory=DUPES.HIS\r\n"
                "[Default]\r\nRAArea=1\r\nAddFileToDataBase=1\r\nCheckCRCValueInTIC=1\r\nWhatToDoWithBadCRCs=3\r\n"
                "WhatToDoWithDupes=3\r\nDeleteTIC=1\r\nDeleteIncoming=1\r\n"
                "[ECHO]\r\nRAArea=1\r\nLinks=2:5020/1 2:5020/3 2:5020/4.5\r\n"
                "[PASSECHO]\r\nPassthrough=1\r\nLinks=2:5020/1 2:5020/3 2:5020/4.5\r\n"
                "[Links]\r\n2:5020/1=UP\r\n2:5020/3=PW3\r\n2:5020/4.5=PW45 hold\r\n");
  WriteFile("FDB/HDR/FDB1.HDR", "");
  WriteFile("FDB/IDX/FDB1.IDX", "");
  WriteFile("FDB/TXT/FDB1.TXT", "");
  // The name is net and node in hex: 5020 is 139c and node 3 is 0003.
  WriteFile("OUT/139c0003.flo", "/somewhere/else.zip\n");
  for (const char* n : {"A", "B"}) {
    const std::string data = std::string("the data of ") + n;
    WriteFile(std::string("IN/") + n + ".ZIP", data);
    // tic_tail changes only the TIC's name: with "1", A1.TIC still names A.ZIP. Its Crc is taken
    // from the bytes just written and its Pw matches the UP set for 2:5020/1 under [Links].
    WriteFile(std::string("IN/") + n + tic_tail + ".TIC",
              std::string("Area ") + (n[0] == 'A' ? "ECHO" : "PASSECHO") + "\r\nFile " + n + ".ZIP\r\nDesc Desc of " +
                  n + "\r\nOrigin 2:5020/1\r\nFrom 2:5020/1\r\nCrc " + Crc(data) +
                  "\r\nPath 2:5020/1 1700000000\r\nSeenby 2:5020/1\r\nSeenby 2:5020/2\r\nPw UP\r\n");
  }
}

std::string Crc(const std::string& data) {
  char b[16];
  // The running value starts as all ones and is complemented at the end. Leading zeros are kept,
  // so 0x1A2B3C is written 001A2B3C.
  snprintf(b, sizeof b, "%08X", ~Crc32Update(0xFFFFFFFFu, data.data(), data.size()));
  return b;
}

}  // namespace mr
