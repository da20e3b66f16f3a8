// Test helpers: a scratch directory that is the current directory for the
// test, an Env that captures the console and fails chosen calls, tiny
// fixture builders made with the record encoders, and a runner for the
// real binaries.
#ifndef MOSSRAKE_TESTS_TESTUTIL_H
#define MOSSRAKE_TESTS_TESTUTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/records.h"
#include "platform/env.h"
#include "platform/syscalls.h"

namespace mr {

class TestEnv;

// The console of a test: what it writes is kept in its TestEnv's out (and
// err), and it is at a terminal only when the test says so.
class TestConsole : public Console {
 public:
  explicit TestConsole(TestEnv* env) : env_(env) {}
  bool StdoutIsTerminal() override;
  bool StderrIsTerminal() override;

 protected:
  void Emit(const std::string& s, bool to_stderr) override;

 private:
  TestEnv* env_;
};

// The real file system, a captured console, and, while it lives, a syscall
// table of its own in place (syscalls.h) whose every call of a kind it
// counts and may fail: the Nth call of one kind, on a path that holds a
// given text, fails with a chosen errno. The path of a call on a
// descriptor is the file's, relative to the current directory.
class TestEnv : public PosixEnv {
 public:
  TestEnv();
  ~TestEnv() override;
  TestEnv(const TestEnv&) = delete;
  TestEnv& operator=(const TestEnv&) = delete;

  std::string out;
  Op fail_op = Op::kOpen;
  int fail_at = 0;      // 1-based count of fail_op calls to fail; 0 = never
  int fail_errno = 0;
  std::string fail_path_part;  // only calls whose path holds this text (any case) count
  std::map<Op, int> calls;
  std::map<Op, int> counts;  // every hooked call, failing or not
  std::string failed_path;   // what the injected failure hit
  std::function<void(Op, const std::string&)> on_call;  // runs before every hooked call
  bool tty = false;
  bool fixed_clock = false;  // LocalNow answers 3 March 2001 14:07:36
  std::vector<std::string> commands;  // what System ran

  int64_t clock_offset = 0;  // SleepMs moves the clock on by a second, without waiting

  void LocalNow(struct tm* out) override;
  int64_t Now() override { return PosixEnv::Now() + clock_offset; }
  int64_t MonotonicMs() override { return PosixEnv::MonotonicMs() + clock_offset * 1000; }
  bool stderr_tty = false;
  void SleepMs(int) override { ++clock_offset; }
  int System(const std::string& command, int64_t max_file_bytes = -1) override;

  std::string err;  // what went to standard error (it is in out too, in order)
  Console& console() override { return console_; }

    // The table's question before a call: 0 lets it go on, an errno fails it.
  int Hook(Op op, const std::string& path);

 private:
  TestConsole console_;
  TestEnv* hooked_before_;
  const Syscalls* table_before_;
};

// A read, a stat or a listing: a call that changes nothing on disk.
bool ChangesNothing(Op op);

// A fresh directory, made current for the test and removed afterwards;
// installs a TestEnv and clears config and the loaded settings file.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // config.RAPath "." and FileBasePath "FDB\" with HDR, IDX and TXT below.
  void UseTree();
  std::string dir_;
  std::string root_;  // holds dir_ alone
  std::string old_cwd_;
  TestEnv env_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// Reads a DOS path through the Env (drive mapping, any case); empty when missing.
std::string ReadDos(const std::string& dos);
bool Exists(const std::string& path);
void MakeDirs(const std::string& path);
void SetReadOnly(const std::string& path, bool ro);

template <class R>
std::string Bytes(const R& r) {
  std::string s(R::kSize, '\0');
  Encode(r, reinterpret_cast<uint8_t*>(&s[0]));
  return s;
}
template <class R>
std::vector<R> Records(const std::string& bytes) {
  std::vector<R> v;
  for (size_t off = 0; off + R::kSize <= bytes.size(); off += R::kSize) {
    R r;
    Decode(reinterpret_cast<const uint8_t*>(bytes.data() + off), &r);
    v.push_back(r);
  }
  return v;
}

FILESrecord FileArea(const std::string& name, const std::string& path);
MESSAGErecord MsgArea(const std::string& name, const std::string& jam);
FILESHDRrecord Hdr(const std::string& name, uint8_t attrib = 0, int32_t desc = -1);
FILESIDXrecord Idx(const std::string& name);

template <class R>
std::string Join(const std::vector<R>& rs) {
  std::string s;
  for (const R& r : rs) s += Bytes(r);
  return s;
}

// Every file below root (relative path -> bytes).
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const std::string& root);

// An area's header and index bytes as records: "" when both hold whole
// records and as many of them, else what is wrong.
std::string RecordsInStep(const std::string& hdr, const std::string& idx, std::vector<FILESHDRrecord>* h,
                          std::vector<FILESIDXrecord>* x);
// RecordsInStep over area 1 of the test tree (FDB\HDR\FDB1.HDR and its
// index); *txt (when given) gets its FDB1.TXT.
std::string Area1InStep(std::vector<FILESHDRrecord>* h, std::vector<FILESIDXrecord>* x, std::string* txt = nullptr);

// What LOG keeps of a log, read the plain way from the start: the pieces (a
// line, or 254 bytes of a longer one) that end less than size bytes before
// the end.
std::string LogTail(const std::string& log, int64_t size);

// A TIC's Crc value for these bytes: eight hex digits.
std::string Crc(const std::string& data);

// A kill at every call in turn: for N = 1, 2, ... setup() runs here, then
// run() in a child process that ends itself (as SIGKILL would, no clean-up)
// just before its Nth call that may change the disk (a kill before a read,
// a stat or a listing leaves the disk as a kill before the next change
// does, which the table has); then recover() in a fresh child process
// (a clean run), then check() here: empty when the state is sound, else
// what is wrong (reported as a test failure with N). Ends at the first N that
// run() completes before. Returns the number of kill points.
int KillAtEveryCall(TestEnv* env, const std::function<void()>& setup, const std::function<void()>& run,
                    const std::function<void()>& recover, const std::function<std::string()>& check);

// The in-process hub tree (the current directory, config from UseTree): two
// TICs from the uplink 2:5020/1, ECHO (area 1, AREA1) and PASSECHO
// (passthrough), each to go to the node 2:5020/3 and the point 2:5020/4.5;
// outbound dir/OUT (the node's flow file already holds a line), spool
// TICOUT, history DUPES.HIS. tic_tail follows A and B in the TICs' names.
void MakeHubTree(const std::string& dir, const std::string& tic_tail = "");

// Runs a program with arguments in a directory; extra "NAME=VALUE" pairs
// are added to the environment ("NAME=" alone removes the variable).
// out holds standard output and standard error together, in order.
struct RunResult {
  int code = -1;
  std::string out;
};
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::vector<std::string>& env_changes = {});
// The same with the two streams apart.
struct SplitResult {
  int code = -1;
  std::string out, err;
};
SplitResult RunSplit(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     const std::vector<std::string>& env_changes = {});

// Starts a program in cwd with both streams into cwd/run.out and returns at
// once: its pid, for the test to signal and wait for.
pid_t StartInBackground(const std::string& program, const std::vector<std::string>& args, const std::string& cwd);

// A second process holding a POSIX write lock on byte 0 of path (as a
// tosser holds a JAM base's .jhr) from before this returns until it is
// killed; its pid.
pid_t HoldByteLock(const std::string& path);

}  // namespace mr

#endif
