// The DOS services: Env, the interface every command reaches through env(),
// and PosixEnv, the one that serves it on Linux through the syscall table
// (syscalls.h), the only way to the operating system.
//
// Every path handed in is a DOS path ("C:\RA\FILES.RA", "temp0", ".\NODE1");
// PosixEnv maps it to a Linux path (drive mapping, separators, case-insensitive
// lookup of each component) before it goes near the kernel. main creates the
// program's PosixEnv and installs it (ScopedEnv); tests install their own
// (TestEnv, a PosixEnv with a captured console), and a dry run wraps whatever
// is installed (env_wrapper.h, dryrun_env.h). Tools that install none get a
// plain PosixEnv.
#ifndef MOSSRAKE_PLATFORM_ENV_H
#define MOSSRAKE_PLATFORM_ENV_H

#include <cstdint>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/console.h"
#include "platform/path_resolver.h"

namespace mr {

// DOS attribute bits as find-first reports them.
enum : uint8_t { kAttrReadOnly = 0x01, kAttrDirectory = 0x10 };
// Beside them in Find's attr: a plain file is listed by its name alone
// (looked false), as its directory entry says it is one; only links and
// what the entry does not say are looked at.
enum : int { kFindNamesOnly = 0x100 };

// Access check kinds of the DOS access service.
enum AccessKind { kAccessExists = 0, kAccessWrite = 2, kAccessRead = 4, kAccessReadWrite = 6 };

// The kinds of system call, as a test's syscall table counts and fails them
// (tests/testutil.h): kStat is a look at a name (stat, lstat), kList a
// directory read, kAttr a change of mode, owner or times.
enum class Op { kOpen, kRead, kWrite, kFlush, kClose, kRename, kRemove, kTruncate, kSystem, kLease, kList,
                kStat, kMakeDir, kLink, kAttr };

struct FindEntry {
  std::string name;   // as stored on disk
  int64_t size = 0;
  uint8_t attrib = 0;
  uint16_t date = 0;  // packed DOS date of the modification time
  uint16_t time = 0;  // packed DOS time
  uint64_t inode = 0; // tells a replaced file from the same one grown
  uint64_t device = 0;
  uint32_t links = 1; // hard links to the file (its other names)
  int64_t mtime_ns = 0;
  bool link = false;  // the entry itself is a symbolic link (DOS has none)
  bool looked = true; // what is above the name is known (not so of a kFindNamesOnly plain file)
};

// An open stream. Binary modes pass bytes unchanged; text modes ("t") write
// "\n" as CR LF and read CR LF as "\n", a Ctrl-Z ending the file.
class File {
 public:
  File(FILE* fp, bool text, std::string path);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Binary read; returns the bytes read (short at end of file or error).
  size_t Read(void* buf, size_t n);
  // Writes n bytes (text mode translates line ends); returns the bytes taken.
  size_t Write(const void* buf, size_t n);
  size_t Write(const std::string& s) { return Write(s.data(), s.size()); }
  // Binary: writes n bytes at the current position straight to the kernel
  // in one call (after what is buffered), so a run killed at any later call
  // never leaves part of them written; false on a failure.
  bool WriteThrough(const void* buf, size_t n);
  // Binary, for a file used only through these two: n bytes at offset in
  // one call each (pread, pwrite), the stream's position and buffer left
  // alone. ReadAt returns the bytes read; WriteAt false unless all went.
  size_t ReadAt(int64_t offset, void* buf, size_t n);
  bool WriteAt(int64_t offset, const void* buf, size_t n);
  // fgets: at most n-1 characters, up to and including a line feed. False at
  // EOF. Reads ahead: a file read by lines is read by lines only (a Seek
  // starts afresh).
  bool ReadLine(char* buf, int n);
  // Copies the rest of src to this file (in the kernel where it can);
  // false when a read or write failed.
  bool CopyFrom(File* src);
  // CopyFrom of the bytes src has now, while a second thread reads the same
  // bytes and passes them in order through *state = sum(*state, bytes, n):
  // a CRC beside the kernel's copy costs no pass of its own. A clone
  // (FICLONE) where the file system has it. Whether the copy was made
  // (errno set when not); *summed says whether the summing read was whole
  // (*state is changed only then).
  using SumFn = uint32_t (*)(uint32_t, const void*, size_t);
  bool CopyFromSummed(File* src, SumFn sum, uint32_t* state, bool* summed);
  // Reads the whole file in two halves at once, a thread each, folding each
  // through sum from init: *first of bytes [0, *split), *second of the rest.
  // False (errno set) when a read failed or the file changed size meanwhile.
  bool SumInTwo(SumFn sum, uint32_t init, uint32_t* first, uint32_t* second, int64_t* split, int64_t* size);
  bool Seek(int64_t offset, int whence = SEEK_SET);
  int64_t Tell();
  int64_t Size();
  bool Flush();
  // Flushes and asks the kernel to put the data on disk.
  bool Sync();
  bool Truncate(int64_t length);
  // Sets the modification time from a packed DOS date and time (flushes first).
  bool SetDosDateTime(uint16_t date, uint16_t time);
  // An flock on the open file, never waiting: 0, or EWOULDBLOCK while
  // another process holds it. It goes with the process, so a killed run
  // leaves no stale lock.
  int TryLock(bool exclusive);
  // A write lease: granted only while no other process has the file open,
  // and while it is held another process's open waits until it is released.
  // 0; EAGAIN when the file is open elsewhere; another errno when leases
  // cannot be had here (not the owner, a file system without them).
  int TakeWriteLease();
  // A POSIX record lock on len bytes from start (what JAM's writers take on
  // byte 0 of .JHR), never waiting: 0, EAGAIN or EACCES while another
  // process holds one. Like every POSIX lock it goes when the process
  // closes any descriptor of the file, so the holder keeps one open.
  int LockRange(int64_t start, int64_t len);
  void UnlockRange(int64_t start, int64_t len);
  void ReleaseLease();
  // Closes; false when buffered data could not be written.
  bool Close();
  // From now on writes are taken and dropped (a dry run's files).
  void DiscardWrites() { discard_ = true; }
  // What an fstat says of the open file now (name: the path it was opened
  // by); false (errno set) when it cannot.
  bool Look(FindEntry* out);
  // What the open's own fstat saw of it, without another (the same name);
  // false for a stream not opened by name.
  bool LookAtOpen(FindEntry* out) const;
  // A look by name found this very file size bytes long: the next Size()
  // takes it when nothing of ours waits in the buffer.
  void SizeSeen(int64_t size);
  // Which file it is, as its open saw it (0 for a stream not opened by name).
  uint64_t device() const { return static_cast<uint64_t>(opened_st_.st_dev); }
  uint64_t inode() const { return static_cast<uint64_t>(opened_st_.st_ino); }
  // The path it was opened by.
  const std::string& path() const { return path_; }
  bool error() const { return error_; }

 private:
  // The copy of CopyFrom: to src's end, or of limit bytes when limit >= 0.
  bool Copy(File* src, int64_t limit);
  // What the open's fstat saw (PosixEnv's opens).
  void Opened(const struct stat& st);
  // A write (of any kind) is coming: the size the open saw no longer
  // serves, and looks at this file are made again, and again when its
  // buffered data goes out.
  void Changing() {
    known_size_ = -1;
    wrote_ = true;
    PathResolver::Changed(inode());
  }
  // Next byte of ReadLine's read-ahead; false at the end or on an error.
  bool NextByte(char* c);
  bool PeekByte(char* c);
  friend class PosixEnv;
  // Over the descriptor fd, its stream to be made (in mode) by the first
  // call that needs one: a file read only by ReadAt never has one, so its
  // open costs no fdopen, no fcntl and no buffer.
  File(int fd, const char* mode, bool text, std::string path);
  // The stream, made now if it is not yet; null for a closed file or one
  // whose stream could not be made (error() then says so).
  FILE* Stream();
  // The stream's buffer given to fp_.
  void GiveBuffer();
  int fd_ = -1;  // -1: closed
  FILE* fp_ = nullptr;
  const char* stream_mode_ = nullptr;
  // The size the open's own fstat saw, for the first Size() when nothing
  // was written since (-1: ask the kernel).
  int64_t known_size_ = -1;
  // What the open's fstat saw (opened_ false, all zero: a stream not
  // opened by name): which file it is, and of a plain file, a short read
  // that reaches that size is its end.
  bool opened_ = false;
  struct stat opened_st_ {};
  bool wrote_ = false;
  // The stream's buffer, given when it is made: stdio asks the kernel
  // (fstat) for a size otherwise, at each file's first read or write.
  std::unique_ptr<char[]> buffer_;
  std::string ahead_;  // ReadLine's bytes read and not yet taken
  size_t ahead_at_ = 0;
  bool text_;
  bool eof_ = false;
  bool error_ = false;
  bool discard_ = false;
  std::string path_;
};

class Env {
 public:
  virtual ~Env() = default;

  // Drive mapping: letter -> Linux directory.
  virtual void SetDrive(char letter, const std::string& dir) = 0;
  virtual void ClearDrives() = 0;
  // Maps a DOS path to a Linux path. False (and one stderr note per drive)
  // when the path is on a drive that is not mapped.
  virtual bool MapPath(const std::string& dos, std::string* out) = 0;

  // fopen-like open of a DOS path; nullptr with *err set on failure. Mode
  // "rbn" opens only a regular file that is no link (the inbound's files).
  virtual std::unique_ptr<File> Open(const std::string& dos, const char* mode, int* err = nullptr) = 0;
  // The null device read as an empty file (a dry run's stand-in for a file
  // that is not there): the one device the program opens.
  virtual std::unique_ptr<File> OpenNullDevice(bool text, int* err) = 0;
  // Exclusive create (binary write); nullptr when it exists or fails.
  virtual std::unique_ptr<File> CreateNew(const std::string& dos, bool text = false, int* err = nullptr) = 0;
  // The DOS access check; 0 when it passes, else an errno value.
  virtual int Access(const std::string& dos, int kind) = 0;
  // Files only; 0 or errno (errno set to it; left as it was on success).
  virtual int Remove(const std::string& dos) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;  // 0 or errno
  virtual int MakeDir(const std::string& dos) = 0;
  // An empty directory; 0 or errno.
  virtual int RemoveDir(const std::string& dos) = 0;
  // Gives a file the mode a file this process creates gets (0666 under the
  // umask) and, when running as root, the owner and group of the directory
  // of place (where it is to go; its own directory when it stays): what a
  // copy there would have. 0 or errno. (Every file and directory a run as
  // root creates takes its directory's owner and group.)
  virtual int MakeOwn(const std::string& dos, const std::string& place) = 0;
  // A second name for a file (a hard link), never over one that is there:
  // EEXIST then. 0 or errno.
  virtual int Link(const std::string& from, const std::string& to) = 0;
  // Replaces target by temp in one rename. temp first takes target's owner,
  // group and mode (*owner_kept false when the owner could not be kept); a
  // link is followed, so its target is what gets replaced, unless
  // follow_links is false: then a link is replaced itself (a file placed in
  // the file base never writes through one) and temp keeps its own mode.
  // EACCES, and nothing done, when target is read-only (no write bit: DOS
  // read-only).
  virtual int Replace(const std::string& temp, const std::string& target, bool* owner_kept,
                      bool follow_links = true) = 0;
  // The same result by exchanging the two names, so the old file is then
  // under temp's name for the caller to remove: ext4 writes a file's data
  // out before a rename over another file, an exchange it does not (a file
  // rewritten several times a TIC). ENOENT, nothing done, when target is
  // not a file that is there; ENOSYS where names cannot be exchanged.
  virtual int Exchange(const std::string& temp, const std::string& target, bool* owner_kept) = 0;
  // Renames from to a name that is not there, never over a file (EEXIST
  // then: nothing done); ENOSYS where the file system cannot say so.
  virtual int RenameNew(const std::string& from, const std::string& to) = 0;
  // Sets a file's modification time (a link's own) from a packed DOS date
  // and time. 0 or errno.
  virtual int SetFileDate(const std::string& dos, uint16_t date, uint16_t time) = 0;
  // The file that a path finally names after following links, as an
  // absolute Linux path; the path itself when it is no link.
  virtual std::string FollowLinks(const std::string& dos) = 0;
  virtual int Pid() = 0;
  // This machine's name (gethostname); empty when it has none.
  virtual std::string HostName() = 0;
  virtual bool ProcessAlive(int pid) = 0;
  // find-first/find-next over a DOS pattern; entries in name order. *err
  // (when given) is 0, or why the directory could not be listed.
  // An entry that cannot be looked at (other than one gone meanwhile) is
  // left out and its error is *err.
  virtual std::vector<FindEntry> Find(const std::string& dos_pattern, int attr, int* err = nullptr) = 0;
  // False when the path names nothing; *err (when given) is then ENOENT, or
  // why it could not be looked at.
  virtual bool Stat(const std::string& dos, FindEntry* out, int* err = nullptr) = 0;
  // A regular file and not a link.
  virtual bool IsPlainFile(const std::string& dos) = 0;
  // MapPath, made absolute against the current directory.
  virtual bool MapAbsolute(const std::string& dos, std::string* out) = 0;
  // Identity of a file (device, inode) for "is this the same file".
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
  virtual int ChangeDir(const std::string& dos) = 0;  // 0 or errno
  // After the current directory changed, relative lookups start afresh.
  virtual void ForgetPaths() = 0;
  // New names are made exactly as spelled (a mailer's outbound wants lower
  // case whatever the directory holds); see ExactNames.
  virtual void set_exact_names(bool on) = 0;
  // Runs a command line through /bin/sh -c; returns its exit status
  // (errorlevel). max_file_bytes >= 0: no file the command writes grows past
  // it (RLIMIT_FSIZE; the command's write fails there), so an archive bomb
  // never fills the disk.
  virtual int System(const std::string& command, int64_t max_file_bytes = -1) = 0;
  virtual int64_t Now() = 0;                 // seconds, for time-outs
  virtual int64_t MonotonicMs() = 0;         // milliseconds of a clock that only goes on
  virtual void SleepMs(int ms) = 0;
  virtual void LocalNow(struct tm* out) = 0; // local date and time of day
  virtual bool GetEnv(const std::string& name, std::string* value) = 0;
  // Where the run's messages go (console.h).
  virtual Console& console() = 0;
};

// The Env of Linux: the drive map, the path lookups (path_resolver.h) and
// the console are its own; every call goes through the syscall table.
class PosixEnv : public Env {
 public:
  void SetDrive(char letter, const std::string& dir) override;
  void ClearDrives() override;
  bool MapPath(const std::string& dos, std::string* out) override;
  std::unique_ptr<File> Open(const std::string& dos, const char* mode, int* err = nullptr) override;
  std::unique_ptr<File> OpenNullDevice(bool text, int* err) override;
  std::unique_ptr<File> CreateNew(const std::string& dos, bool text = false, int* err = nullptr) override;
  int Access(const std::string& dos, int kind) override;
  int Remove(const std::string& dos) override;
  int Rename(const std::string& from, const std::string& to) override;
  int MakeDir(const std::string& dos) override;
  int RemoveDir(const std::string& dos) override;
  int MakeOwn(const std::string& dos, const std::string& place) override;
  int Link(const std::string& from, const std::string& to) override;
  int Replace(const std::string& temp, const std::string& target, bool* owner_kept,
              bool follow_links = true) override;
  int Exchange(const std::string& temp, const std::string& target, bool* owner_kept) override;
  int RenameNew(const std::string& from, const std::string& to) override;
  int SetFileDate(const std::string& dos, uint16_t date, uint16_t time) override;
  std::string FollowLinks(const std::string& dos) override;
  int Pid() override;
  std::string HostName() override;
  bool ProcessAlive(int pid) override;
  std::vector<FindEntry> Find(const std::string& dos_pattern, int attr, int* err = nullptr) override;
  bool Stat(const std::string& dos, FindEntry* out, int* err = nullptr) override;
  bool IsPlainFile(const std::string& dos) override;
  bool MapAbsolute(const std::string& dos, std::string* out) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  int ChangeDir(const std::string& dos) override;
  void ForgetPaths() override { paths_.Forget(); }
  void set_exact_names(bool on) override { exact_names_ = on; }
  int System(const std::string& command, int64_t max_file_bytes = -1) override;
  int64_t Now() override;
  int64_t MonotonicMs() override;
  void SleepMs(int ms) override;
  void LocalNow(struct tm* out) override;
  bool GetEnv(const std::string& name, std::string* value) override;
  Console& console() override { return console_; }

 private:
  // rename(2) of two Linux paths, the listings following; 0 or errno.
  // a_left and b_left: what it leaves at each name, when that is known.
  // no_replace: never over a file at b (renameat2's RENAME_NOREPLACE).
  int RenameFollowed(const std::string& a, const std::string& b,
                     PathResolver::Left a_left = PathResolver::Left::kLook,
                     PathResolver::Left b_left = PathResolver::Left::kLook, bool no_replace = false);
  // PathResolver::CaseForNew unless names are to stay as given.
  void NewNameCaseFor(std::string* path) {
    if (!exact_names_) paths_.CaseForNew(path);
  }
  // MapPath and a stat of the result, using the check the path cache made.
  bool MapAndStat(const std::string& dos, std::string* path, struct stat* st, int* err);
  bool PrepareOpen(const std::string& dos, std::string* path, int* err);
  std::unique_ptr<File> OpenPlain(const std::string& path, const std::string& dos, bool text, int* err);
  FILE* OpenRegular(const std::string& path, const std::string& mode, int* err, struct stat* st);
  const char* DriveBase(char drive);
  std::map<char, std::string> drives_;
  // What DriveBase said of each drive in the hold that lives (the hold
  // it was asked in, the answer).
  struct DriveSeen {
    uint64_t hold = 0;
    const char* base = nullptr;
  };
  DriveSeen drive_seen_[256];
  // DOS paths as mapped (before the lookup), with the drive's directory then.
  struct Mapped {
    char drive;
    std::string base, collapsed;
  };
  std::unordered_map<std::string, Mapped> mapped_;
  PathResolver paths_;
  std::string warned_;
  bool exact_names_ = false;
  Console console_;
};

Env& env();
void SetEnv(Env* e);  // nullptr restores the plain one

// Installs an Env for as long as it lives, then puts back the one before.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env* e) : before_(&env()) { SetEnv(e); }
  ~ScopedEnv() { SetEnv(before_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* before_;
};

// SIGTERM and SIGINT end the run at once with 128 + the signal (143, 130),
// and the command it runs (upload processor, archiver) with it; the
// journals finish what it left next time, as after a kill.
void InstallSignalHandlers();

// Files that such a signal removes as the run ends (the busy flags a run
// holds, so the mailer is not kept off its links until the next run), by
// their Linux path. Room for kSignalRemovals paths of under 1,024 bytes:
// false when there is none, and a kill then leaves the file as any kill
// does.
constexpr int kSignalRemovals = 64;
bool RemoveOnSignal(const std::string& linux_path);
void KeepOnSignal(const std::string& linux_path);

// What env().Stat says of a path: that it is there; that it is a directory.
bool PathExists(const std::string& dos);
bool IsDirectory(const std::string& dos);
// Whether dos names the very file f has open (as f's open saw it): false
// once another file was put in its place or the name went. When it does,
// the look's size serves f's next Size().
bool StillNames(const std::string& dos, File& f);

// New names made while it lives are spelled as given (outbound, TIC spool).
class ExactNames {
 public:
  ExactNames() : env_(&env()) { env_->set_exact_names(true); }
  ~ExactNames() { env_->set_exact_names(false); }
  ExactNames(const ExactNames&) = delete;
  ExactNames& operator=(const ExactNames&) = delete;

 private:
  Env* env_;
};

// While one lives, a path this process just looked at is not looked at
// again until it changes something itself (a write, a rename) or waits:
// a check and the open after it cost one lstat. For short stretches of
// this process's own steps; another process's change meanwhile is a race
// either way.
class LooksHold {
 public:
  LooksHold() { PathResolver::Reuse(1); }
  ~LooksHold() { PathResolver::Reuse(-1); }
  LooksHold(const LooksHold&) = delete;
  LooksHold& operator=(const LooksHold&) = delete;
};
// The next look at any path asks the system again (after a wait).
inline void LookAgain() { PathResolver::Changed(); }

// Saves the current directory by handle and restores it on destruction.
class SavedDir {
 public:
  SavedDir();
  ~SavedDir();
  bool ok() const { return fd_ >= 0; }
 private:
  int fd_;
};

// Quotes one word for /bin/sh.
std::string ShellQuote(const std::string& s);

}  // namespace mr

#endif
