// Running nodes and crashes: a second process keeps using the BBS files
// while commands run, and TIC runs are killed at random points.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <set>

#include "common/coding.h"
#include "tests/sampletree.h"
#include "tests/testutil.h"

namespace mr {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

using NodesTest = SampleTreeTest;

// The node: appends numbered lines to its RA.LOG (open, write, close, as a
// DOS program does), rewrites its own USERON.BBS record, and reads FDB1.HDR,
// until the stop file appears. Writes its last line number and the number
// of broken records it saw, then exits.
[[noreturn]] void Node(const std::string& tree) {
  const std::string log = tree + "/c/RA/NODE1/RA.LOG", useron = tree + "/c/RA/USERON.BBS",
                    hdr = tree + "/c/RA/FDB/HDR/FDB1.HDR", stop = tree + "/stop";
  long n = 0, broken = 0;
  // A test that failed early never writes the stop file: the node ends
  // with its parent.
  const pid_t parent = getppid();
  std::string rec;
  {
    int fd = open(useron.c_str(), O_RDONLY);
    rec.resize(214);
    if (pread(fd, &rec[0], 214, 0) != 214) _exit(3);
    close(fd);
  }
  struct stat st;
  while (stat(stop.c_str(), &st) != 0) {
    if (getppid() != parent) _exit(4);
    ++n;
    char line[64];
    int len = snprintf(line, sizeof line, "node line %ld\r\n", n);
    int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd >= 0) {
      if (write(fd, line, static_cast<size_t>(len)) != len) ++broken;
      close(fd);
    }
    PutU16(reinterpret_cast<uint8_t*>(&rec[212]), static_cast<uint16_t>(n));  // NoCalls
    fd = open(useron.c_str(), O_WRONLY);
    if (fd >= 0) {
      if (pwrite(fd, rec.data(), 214, 0) != 214) ++broken;
      close(fd);
    }
    std::string h = ReadFile(hdr);
    for (size_t off = 0; off + 194 <= h.size(); off += 194) {
      uint8_t len_byte = static_cast<uint8_t>(h[off]);
      if (len_byte == 0 || len_byte > 12) ++broken;
      for (size_t i = 1; i <= len_byte && i <= 12; ++i)
        if (static_cast<unsigned char>(h[off + i]) < 0x21) ++broken;
    }
    usleep(500);
  }
  WriteFile(tree + "/node.done", std::to_string(n) + " " + std::to_string(broken));
  _exit(0);
}

TEST_F(NodesTest, CommandsBesideARunningNode) {
  pid_t node = fork();
  if (node == 0) Node(tree_);
  const int64_t until = NowMs() + 2500;
  int rounds = 0;
  std::string tic = ReadFile(P("c/INBOUND/ECHOES.TIC")), echoes = ReadFile(P("c/INBOUND/ECHOES.TXT"));
  while (NowMs() < until) {
    ++rounds;
    // A fresh announcement for area 1 each round, so TIC appends to FDB1.
    const std::string name = "R" + std::to_string(rounds) + ".TXT";
    std::string t = tic;
    t.replace(t.find("ECHOES.TXT"), 10, name);
    t.replace(t.find("Area DOCS"), 9, "Area UTILS");
    WriteFile(P("c/INBOUND/R" + std::to_string(rounds) + ".TIC"), t);
    WriteFile(P("c/INBOUND/" + name), echoes);
    for (const std::vector<std::string>& cmd : std::vector<std::vector<std::string>>{
             {"LOG", "2048", "C:\\RA\\NODE1"}, {"FIXONLINE", "2", "LORD"}, {"TIC"}, {"FSET", "MISSING", "ON", "1"},
             {"FSET", "MISSING", "OFF", "1"}}) {
      RunResult r = RunProgram(MOSSRAKE_BIN, cmd, tree_);
      ASSERT_EQ(0, r.code) << cmd[0] << r.out;
    }
  }
  WriteFile(P("stop"), "");
  int st = 0;
  waitpid(node, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  long last = 0, broken = -1;
  ASSERT_EQ(2, sscanf(ReadFile(P("node.done")).c_str(), "%ld %ld", &last, &broken));
  EXPECT_EQ(0, broken);
  EXPECT_GT(last, 100);
  // The log ends with every one of the node's lines from the first it kept
  // to the last. (A line the node wrote to the old log during the rename is
  // carried over a moment later, so it may stand after its successor.)
  std::set<long> seen;
  const std::string log = ReadFile(P("c/RA/NODE1/RA.LOG"));
  for (size_t at = 0; (at = log.find("node line ", at)) != std::string::npos; at += 10) seen.insert(atol(log.c_str() + at + 10));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(last, *seen.rbegin());
  for (long n = *seen.begin(); n <= last; ++n) ASSERT_TRUE(seen.count(n)) << "node line " << n << " was lost";
  // Its USERON record holds what it wrote last; node 2 got the door text.
  auto users = Records<USERONrecord>(ReadFile(P("c/RA/USERON.BBS")));
  ASSERT_EQ(2u, users.size());
  EXPECT_EQ("Ann Caller", users[0].Name.str());
  EXPECT_EQ(static_cast<uint16_t>(last), users[0].NoCalls);
  EXPECT_EQ(255, users[1].Status);
  // Every announced file is listed, and every record is whole.
  const std::string hdr = ReadFile(P("c/RA/FDB/HDR/FDB1.HDR"));
  EXPECT_EQ(0u, hdr.size() % 194);
  EXPECT_EQ(Records<FILESHDRrecord>(hdr).size(), Records<FILESIDXrecord>(ReadFile(P("c/RA/FDB/IDX/FDB1.IDX"))).size());
  EXPECT_EQ(static_cast<size_t>(2 + rounds + 1), Records<FILESHDRrecord>(hdr).size());
  printf("[ nodes ] %d rounds of LOG, FIXONLINE, TIC, FSET beside a node that wrote %ld lines\n", rounds, last);
}

// LOG run by a user who does not own RA.LOG gets no write lease: the log
// is left whole, so no line a node appends meanwhile is lost.
TEST_F(NodesTest, LogWithoutALeaseLosesNoLineOfTheNode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run LOG as another user";
  ASSERT_EQ(0, system(("chmod -R a+rwX '" + tree_ + "'").c_str()));
  WriteFile(P("c/RA/MOSSRAKE.LCK"), "");
  ASSERT_EQ(0, chmod(P("c/RA/MOSSRAKE.LCK").c_str(), 0666));
  pid_t node = fork();
  if (node == 0) Node(tree_);
  const int64_t until = NowMs() + 1500;
  int runs = 0;
  while (NowMs() < until) {
    RunResult r = RunProgram("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", MOSSRAKE_BIN,
                                                  "LOG", "2048", "C:\\RA\\NODE1"},
                             tree_);
    ASSERT_EQ(4, r.code) << r.out;
    ASSERT_NE(std::string::npos, r.out.find("no write lease is to be had")) << r.out;
    ++runs;
  }
  WriteFile(P("stop"), "");
  int st = 0;
  waitpid(node, &st, 0);
  long last = 0, broken = -1;
  ASSERT_EQ(2, sscanf(ReadFile(P("node.done")).c_str(), "%ld %ld", &last, &broken));
  const std::string log = ReadFile(P("c/RA/NODE1/RA.LOG"));
  std::set<long> seen;
  for (size_t at = 0; (at = log.find("node line ", at)) != std::string::npos; at += 10) seen.insert(atol(log.c_str() + at + 10));
  for (long n = 1; n <= last; ++n) ASSERT_TRUE(seen.count(n)) << "node line " << n << " was lost";
  printf("[ nodes ] %d LOG runs without a lease beside a node that wrote %ld lines\n", runs, last);
}

// Writes DIR with 20 TICs for area 1 of the sample tree.
void ManyTics(const std::string& tree) {
  for (int i = 0; i < 20; ++i) {
    std::string data = "file number " + std::to_string(i) + std::string(static_cast<size_t>(i * 997), 'x');
    const std::string crc = Crc(data);
    const std::string name = "K" + std::to_string(i) + ".TXT";
    WriteFile(tree + "/c/INBOUND/" + name, data);
    WriteFile(tree + "/c/INBOUND/K" + std::to_string(i) + ".TIC",
              "Area UTILS\r\nFile " + name + "\r\nDesc killed " + std::to_string(i) + "\r\nCrc " + crc + "\r\n");
  }
}

TEST_F(NodesTest, KilledTicRunsLoseNothing) {
  // The sample's own TICs go first, so every kill lands among the 20.
  ASSERT_EQ(0, RunProgram(MOSSRAKE_BIN, {"TIC"}, tree_).code);
  const std::string base = tree_ + ".base";
  ASSERT_EQ(0, system(("cp -a '" + tree_ + "' '" + base + "'").c_str()));
  ManyTics(tree_);
  // Kills land within the time a whole run takes (measured, not a floor a
  // fast run finishes inside of).
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(0, RunProgram(MOSSRAKE_BIN, {"TIC"}, tree_).code);
  const int64_t full_us = std::max<int64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count(), 2000);
  std::mt19937 rng(20261222);
  int kills = 0, lost = 0;
  for (int round = 0; round < 40; ++round) {
    ASSERT_EQ(0, system(("rm -rf '" + tree_ + "' && cp -a '" + base + "' '" + tree_ + "'").c_str()));
    ManyTics(tree_);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(tree_.c_str()) != 0) _exit(127);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      execl(MOSSRAKE_BIN, MOSSRAKE_BIN, "TIC", static_cast<char*>(nullptr));
      _exit(127);
    }
    usleep(static_cast<useconds_t>(rng() % static_cast<uint32_t>(full_us * 9 / 10)));
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    if (WIFSIGNALED(st)) ++kills;
    RunResult again = RunProgram(MOSSRAKE_BIN, {"TIC"}, tree_);
    ASSERT_EQ(0, again.code);
    // Every file is in the area or still inbound; every entry has its file;
    // header and index are whole and in step.
    for (int i = 0; i < 20; ++i) {
      const std::string name = "K" + std::to_string(i) + ".TXT";
      if (!Exists(P("c/FILES/UTILS/" + name)) && !Exists(P("c/INBOUND/" + name))) ++lost;
    }
    const std::string hdr = ReadFile(P("c/RA/FDB/HDR/FDB1.HDR")), idx = ReadFile(P("c/RA/FDB/IDX/FDB1.IDX"));
    ASSERT_EQ(0u, hdr.size() % 194) << round;
    ASSERT_EQ(0u, idx.size() % 41) << round;
    auto h = Records<FILESHDRrecord>(hdr);
    auto x = Records<FILESIDXrecord>(idx);
    ASSERT_EQ(h.size(), x.size()) << round;
    std::set<std::string> listed;
    for (size_t k = 0; k < h.size(); ++k) {
      ASSERT_EQ(h[k].Name.str(), x[k].Name.str()) << round;
      ASSERT_TRUE(Exists(P("c/FILES/UTILS/" + h[k].Name.str()))) << h[k].Name.str() << " listed without its file";
      listed.insert(h[k].Name.str());
    }
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(listed.count("K" + std::to_string(i) + ".TXT")) << round << " " << i;
  }
  if (system(("rm -rf '" + base + "'").c_str()) != 0) {
  }
  printf("[ kills ] %d runs killed at random points of a %.1f ms run, %d files lost\n", kills, full_us / 1000.0,
         lost);
  EXPECT_EQ(0, lost);
  EXPECT_GT(kills, 10);
}

}  // namespace
}  // namespace mr
