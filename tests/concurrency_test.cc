// Runs beside runs: two MOSSRAKE processes on one tree at once (a cron
// overlap, a mailer hook firing during the nightly job), a run beside a held
// lock, and LOG beside nodes that keep RA.LOG open. Real binaries, real
// processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>

#include "tests/sampletree.h"
#include "tests/testutil.h"

namespace mr {
namespace {

// Starts the binary in the tree without waiting; stdout to out_file.
pid_t Start(const std::string& tree, const std::vector<std::string>& args, const std::string& out_file) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(tree.c_str()) != 0) _exit(127);
    int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    setenv("LC_ALL", "C", 1);
    unsetenv("RA");
    std::vector<char*> argv{const_cast<char*>(MOSSRAKE_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(MOSSRAKE_BIN, argv.data());
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class ConcurrencyTest : public SampleTreeTest {
 protected:
  void SetUp() override {
    SampleTreeTest::SetUp();
    // The sample's own TICs first, so only ours are left.
    ASSERT_EQ(0, RunProgram(MOSSRAKE_BIN, {"TIC"}, tree_).code);
    base_ = tree_ + ".base";
    ASSERT_EQ(0, system(("cp -a '" + tree_ + "' '" + base_ + "'").c_str()));
  }
  void TearDown() override {
    if (system(("rm -rf '" + base_ + "'").c_str()) != 0) {
    }
    SampleTreeTest::TearDown();
  }
  void Restore() { ASSERT_EQ(0, system(("rm -rf '" + tree_ + "' && cp -a '" + base_ + "' '" + tree_ + "'").c_str())); }
  // n TICs for area 1 (UTILS), each with a description of its own.
  void Tics(int n, const std::string& prefix) {
    for (int i = 0; i < n; ++i) {
      const std::string stem = prefix + std::to_string(i);
      const std::string data = "file " + stem + std::string(static_cast<size_t>(i % 7) * 100, 'y');
      WriteFile(P("c/INBOUND/" + stem + ".TXT"), data);
      WriteFile(P("c/INBOUND/" + stem + ".TIC"), "Area UTILS\r\nFile " + stem + ".TXT\r\nDesc description of " +
                                                     stem + "\r\nCrc " +
                                                     Crc(data) + "\r\n");
    }
  }
  // Header and index of an area in step, each name once, each entry with
  // its own description; the names listed (empty string: sound).
  std::string CheckArea(int area, std::map<std::string, int>* listed) {
    const std::string n = std::to_string(area);
    const std::string hdr = AnyCase("c/RA/FDB/HDR/FDB" + n + ".HDR"), idx = AnyCase("c/RA/FDB/IDX/FDB" + n + ".IDX"),
                      txt = AnyCase("c/RA/FDB/TXT/FDB" + n + ".TXT");
    if (hdr.size() % 194 || idx.size() % 41) return "half a record in area " + n;
    auto h = Records<FILESHDRrecord>(hdr);
    auto x = Records<FILESIDXrecord>(idx);
    if (h.size() != x.size()) return "header and index of area " + n + " out of step";
    std::set<int32_t> ptrs;
    for (size_t k = 0; k < h.size(); ++k) {
      const std::string name = h[k].Name.str();
      if (x[k].Name.str() != name || x[k].LongDescPtr != h[k].LongDescPtr) return "index record of " + name + " differs";
      if (++(*listed)[name] > 1) return name + " listed twice";
      if (h[k].LongDescPtr >= 0 && !ptrs.insert(h[k].LongDescPtr).second) return "two entries share a description";
      const std::string stem = name.substr(0, name.find('.'));
      if (name.find('.') != std::string::npos && (stem[0] == 'A' || stem[0] == 'B') && isdigit(static_cast<unsigned char>(stem[1]))) {
        if (h[k].LongDescPtr < 0 || txt.compare(static_cast<size_t>(h[k].LongDescPtr), 15 + stem.size(),
                                                "description of " + stem) != 0)
          return name + " carries another file's description";
      }
    }
    return "";
  }
  // A file's bytes whatever the case of its last two components (FMOVE
  // spells the FDB files in lower case).
  std::string AnyCase(const std::string& rel) {
    RunResult r = RunProgram("/bin/sh", {"-c", "find c/RA/FDB -ipath 'c/RA/FDB/" + rel.substr(9) + "' | head -1"}, tree_);
    if (r.out.empty()) return "";
    return ReadFile(P(r.out.substr(0, r.out.size() - 1)));
  }
  std::string Listing() {
    RunResult r = RunProgram("/bin/sh", {"-c", "ls -R c/INBOUND c/FILES/UTILS; tail -20 MOSSFERN.LOG"}, tree_);
    return r.out;
  }
  std::string base_;
};

TEST_F(ConcurrencyTest, TwoTicRunsAtOnceImportEachFileOnce) {
  for (int round = 0; round < 20; ++round) {
    Restore();
    Tics(200, "A");
    pid_t a = Start(tree_, {"TIC"}, tree_ + "/../a.out");
    pid_t b = Start(tree_, {"TIC"}, tree_ + "/../b.out");
    EXPECT_EQ(0, Wait(a));
    EXPECT_EQ(0, Wait(b));
    std::map<std::string, int> listed;
    ASSERT_EQ("", CheckArea(1, &listed)) << "round " << round;
    for (int i = 0; i < 200; ++i) {
      const std::string stem = "A" + std::to_string(i);
      ASSERT_EQ(1, listed[stem + ".TXT"]) << stem << " round " << round;
      ASSERT_FALSE(Exists(P("c/INBOUND/" + stem + ".TIC"))) << stem;
      ASSERT_FALSE(Exists(P("c/INBOUND/" + stem + ".TXT"))) << stem;
    }
  }
  unlink((tree_ + "/../a.out").c_str());
  unlink((tree_ + "/../b.out").c_str());
}

TEST_F(ConcurrencyTest, TicBesideFsetFmoveAndLog) {
  const std::vector<std::vector<std::string>> others = {
      {"FSET", "DELETED", "ON", "1"}, {"FMOVE", "1", "8"}, {"LOG", "2048", "C:\\RA"}};
  for (const auto& other : others) {
    for (int round = 0; round < 5; ++round) {
      Restore();
      Tics(40, "B");
      pid_t a = Start(tree_, {"TIC"}, "/dev/null");
      pid_t b = Start(tree_, other, "/dev/null");
      const int ta = Wait(a);
      EXPECT_TRUE(ta == 0 || ta == 4) << ta;  // 4: FMOVE came first, the TICs are kept
      EXPECT_EQ(0, Wait(b)) << other[0];
      std::map<std::string, int> listed;
      ASSERT_EQ("", CheckArea(1, &listed)) << other[0];
      ASSERT_EQ("", CheckArea(8, &listed)) << other[0];
      // FMOVE first leaves area 1 unused: the TICs are then kept for the
      // sysop (in the inbound or its BAD directory) with their files.
      for (int i = 0; i < 40; ++i) {
        const std::string stem = "B" + std::to_string(i);
        const bool in_base = listed[stem + ".TXT"] == 1;
        const bool kept = Exists(P("c/INBOUND/" + stem + ".TIC")) || Exists(P("c/INBOUND/BAD/" + stem + ".TIC"));
        ASSERT_NE(in_base, kept) << other[0] << " " << stem << " round " << round << "\n" << Listing();
        if (kept) {
          ASSERT_TRUE(Exists(P("c/INBOUND/" + stem + ".TXT")) || Exists(P("c/INBOUND/BAD/" + stem + ".TXT")));
        }
      }
      if (other[0] == "FSET") {
        // Whatever came first, every entry the FSET saw is marked, and none is half-marked.
        auto h = Records<FILESHDRrecord>(ReadFile(P("c/RA/FDB/HDR/FDB1.HDR")));
        int marked = 0;
        for (const auto& r : h) marked += (r.Attrib & 1) ? 1 : 0;
        EXPECT_TRUE(marked == static_cast<int>(h.size()) || marked == static_cast<int>(h.size()) - 40) << marked;
      }
    }
  }
}

TEST_F(ConcurrencyTest, AHeldLockKeepsWritersOutAndLetsNodeCommandsThrough) {
  // Another run holds the tree.
  int fd = open(P("c/RA/MOSSRAKE.LCK").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, flock(fd, LOCK_EX));
  ASSERT_EQ(6, write(fd, "31337\n", 6));
  Tics(3, "A");
  // A short time-out for the test's sake.
  std::string ini = ReadFile(P("mossrake.ini"));
  ini.replace(ini.find("SharedFileTimeOut=10"), 20, "SharedFileTimeOut=1");
  WriteFile(P("mossrake.ini"), ini);
  Snapshot before = TakeSnapshot(tree_);
  for (const std::vector<std::string>& cmd : std::vector<std::vector<std::string>>{
           {"TIC"}, {"TIC", "DRYRUN"}, {"FSET", "MISSING", "ON", "1"}, {"LOG", "10", "C:\\RA"}, {"FCOPY", "1", "8"}}) {
    auto t0 = std::chrono::steady_clock::now();
    RunResult r = RunProgram(MOSSRAKE_BIN, cmd, tree_);
    EXPECT_EQ(5, r.code) << cmd[0] << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Another MOSSRAKE run (pid 31337) is working on this BBS tree")) << r.out;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
    EXPECT_EQ(before, TakeSnapshot(tree_)) << cmd[0] << " changed the tree";
  }
  // The node's commands never wait for it.
  RunResult dupe = RunProgram(MOSSRAKE_BIN, {"DUPESEARCH", "C:\\UPLOAD\\NEW.ZIP"}, tree_);
  EXPECT_NE(5, dupe.code) << dupe.out;
  RunResult fix = RunProgram(MOSSRAKE_BIN, {"FIXONLINE", "1", "LORD"}, tree_);
  EXPECT_EQ(0, fix.code) << fix.out;
  // A shared hold (another dry run) lets a dry run look, and still keeps writers out.
  ASSERT_EQ(0, flock(fd, LOCK_SH));
  EXPECT_EQ(0, RunProgram(MOSSRAKE_BIN, {"TIC", "DRYRUN"}, tree_).code);
  EXPECT_EQ(5, RunProgram(MOSSRAKE_BIN, {"TIC"}, tree_).code);
  close(fd);
  // Released: the run goes ahead.
  RunResult r = RunProgram(MOSSRAKE_BIN, {"TIC"}, tree_);
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_FALSE(Exists(P("c/INBOUND/A0.TIC")));
}

TEST_F(ConcurrencyTest, ARunAfterAKilledOneIsNotKeptOut) {
  const int n = 300;
  Tics(n, "A");
  pid_t a = Start(tree_, {"TIC"}, "/dev/null");
  // Killed once it has taken its first TIC (TICs go in name order), long
  // before it has taken them all.
  for (int i = 0; i < 50000 && Exists(P("c/INBOUND/A0.TIC")); ++i) usleep(100);
  kill(a, SIGKILL);
  EXPECT_EQ(-1, Wait(a)) << "the run ended before the kill";
  RunResult r = RunProgram(MOSSRAKE_BIN, {"TIC"}, tree_);
  EXPECT_EQ(0, r.code) << r.out;
  std::map<std::string, int> listed;
  ASSERT_EQ("", CheckArea(1, &listed));
  for (int i = 0; i < n; ++i) EXPECT_EQ(1, listed["A" + std::to_string(i) + ".TXT"]) << i;
}

// ---------------------------------------------------------------- LOG beside nodes

std::set<long> NodeLines(const std::string& log) {
  std::set<long> seen;
  for (size_t at = 0; (at = log.find("node line ", at)) != std::string::npos; at += 10)
    seen.insert(atol(log.c_str() + at + 10));
  return seen;
}

TEST_F(ConcurrencyTest, LogLeavesALogThatANodeHoldsOpen) {
  const std::string log = P("c/RA/NODE1/RA.LOG");
  WriteFile(log, std::string(5000, 'o') + "\r\n");
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  pid_t node = fork();
  if (node == 0) {
    // A DOS node under an emulator: the log stays open all session long.
    int fd = open(log.c_str(), O_WRONLY | O_APPEND);
    if (write(ready[1], "x", 1) != 1) _exit(3);
    for (long n = 1; n <= 400; ++n) {
      char line[64];
      int len = snprintf(line, sizeof line, "node line %ld\r\n", n);
      if (write(fd, line, static_cast<size_t>(len)) != len) _exit(4);
      usleep(5000);
    }
    _exit(0);
  }
  char c;
  ASSERT_EQ(1, read(ready[0], &c, 1));
  std::string ini = ReadFile(P("mossrake.ini"));
  ini.replace(ini.find("SharedFileTimeOut=10"), 20, "SharedFileTimeOut=1");
  WriteFile(P("mossrake.ini"), ini);
  RunResult r = RunProgram(MOSSRAKE_BIN, {"LOG", "1000", "C:\\RA\\NODE1"}, tree_);
  EXPECT_EQ(4, r.code);  // a log left as it is is work not done
  EXPECT_NE(std::string::npos, r.out.find("RA.LOG is open by a running node; left as it is.")) << r.out;
  EXPECT_EQ(0, Wait(node));
  std::set<long> seen = NodeLines(ReadFile(log));
  EXPECT_EQ(400u, seen.size());
  EXPECT_EQ(0u, ReadFile(log).find(std::string(5000, 'o')));
}

TEST_F(ConcurrencyTest, LogBesideANodeReopeningForEveryLineLosesNothing) {
  const std::string log = P("c/RA/NODE1/RA.LOG");
  pid_t node = fork();
  if (node == 0) {
    struct stat st;
    long n = 0;
    while (stat((tree_ + "/stop").c_str(), &st) != 0) {
      char line[64];
      int len = snprintf(line, sizeof line, "node line %ld\r\n", ++n);
      int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
      if (fd < 0 || write(fd, line, static_cast<size_t>(len)) != len) _exit(4);
      close(fd);
      usleep(300);
    }
    WriteFile(tree_ + "/node.done", std::to_string(n));
    _exit(0);
  }
  for (int trim = 0; trim < 20; ++trim) {
    usleep(30000);
    RunResult r = RunProgram(MOSSRAKE_BIN, {"LOG", "2048", "C:\\RA\\NODE1"}, tree_);
    ASSERT_EQ(0, r.code) << r.out;
  }
  WriteFile(P("stop"), "");
  EXPECT_EQ(0, Wait(node));
  const long last = atol(ReadFile(P("node.done")).c_str());
  const std::string now = ReadFile(log);
  std::set<long> seen = NodeLines(now);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(last, *seen.rbegin());
  for (long n = *seen.begin(); n <= last; ++n) ASSERT_TRUE(seen.count(n)) << "node line " << n << " was lost";
  // In order, too: nothing is carried over late.
  long prev = 0;
  for (size_t at = 0; (at = now.find("node line ", at)) != std::string::npos; at += 10) {
    long v = atol(now.c_str() + at + 10);
    ASSERT_GT(v, prev);
    prev = v;
  }
  EXPECT_LT(now.size(), 4096u + 2048u);
}

}  // namespace
}  // namespace mr
