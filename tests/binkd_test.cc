// The hub through the real mailer: binkd sessions on loopback. The uplink
// 2:5020/1 polls the hub 2:5020/2, whose binkd runs `mossrake TIC` after the
// session with the very exec line of examples/binkd-hook.conf; the hub then
// polls its downlink 2:5020/3, and the downlink's own `mossrake TIC` takes
// the file in. Every wait is bounded; every binkd is stopped by its pid.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/fidonet.h"
#include "tests/sampletree.h"
#include "tests/testutil.h"

namespace mr {
namespace {

std::string Binkd() {
  for (const char* p : {"/usr/sbin/binkd", "/usr/bin/binkd", "/usr/local/sbin/binkd", "/usr/local/bin/binkd"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

// A port nobody listens on now, chosen by the kernel.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

struct System {
  std::string name, address, dir, inbound, outbound;
  int port = 0;
  pid_t server = -1;
  std::string cfg() const { return dir + "/binkd.cfg"; }
};

struct Peer {
  const System* system;
  std::string password;
};

class BinkdTest : public SampleTreeTest {
 protected:
  void SetUp() override {
    binkd_ = Binkd();
    if (binkd_.empty()) GTEST_SKIP() << "binkd is not installed here (Debian's binkd package); the binkd tests did not run";
    SampleTreeTest::SetUp();
    ASSERT_EQ(0, system(("find '" + tree_ + "'/c/INBOUND -maxdepth 1 -type f -delete").c_str()));
    down_tree_ = tree_ + "/down3";
    ASSERT_EQ(0, RunProgram(MKSAMPLE_BIN, {down_tree_}, "/").code);
    ASSERT_EQ(0, system(("find '" + down_tree_ + "'/c/INBOUND -maxdepth 1 -type f -delete").c_str()));
    Make(&uplink_, "uplink", "2:5020/1", tree_ + "/uplink/inbound", tree_ + "/uplink/outbound");
    Make(&hub_, "hub", "2:5020/2", P("c/INBOUND"), P("outbound"));
    Make(&down_, "down3", "2:5020/3", down_tree_ + "/c/INBOUND", down_tree_ + "/outbound");
    MakeDirs(P("c/TICOUT"));
    MakeDirs(P("c/PASS"));
    MakeDirs(down_tree_ + "/c/TICOUT");
    WriteFile(P("MOSSFERN.INI"), HubIni(hub_.outbound, "", "Links=2:5020/1 2:5020/3\r\n", ""));
    WriteFile(down_tree_ + "/MOSSFERN.INI", DownlinkIni(down_.outbound, "2:5020/3", "PW3"));
    Configure(uplink_, {{&hub_, "UPPW"}}, "");
    Configure(hub_, {{&uplink_, "UPPW"}, {&down_, "PW3"}}, ExecLine());
    Configure(down_, {{&hub_, "PW3"}}, "");
  }
  void TearDown() override {
    if (binkd_.empty()) return;
    for (System* s : {&uplink_, &hub_, &down_}) Stop(s);
    SampleTreeTest::TearDown();
  }
  void Make(System* s, const std::string& name, const std::string& address, const std::string& inbound,
            const std::string& outbound) {
    s->name = name;
    s->address = address;
    s->dir = tree_ + "/binkd-" + name;
    s->inbound = inbound;
    s->outbound = outbound;
    s->port = FreePort();
    for (const std::string& d : {s->dir + "/insecure", s->dir + "/tmp", inbound, outbound}) MakeDirs(d);
  }
  // examples/binkd-hook.conf's line, with this build's binary and this tree.
  std::string ExecLine() {
    std::string hook = ReadFile(std::string(MOSSRAKE_SOURCE_DIR) + "/examples/binkd-hook.conf");
    std::string line;
    for (const std::string& l : SplitLines(hook))
      if (l.compare(0, 5, "exec ") == 0) line = l;
    EXPECT_FALSE(line.empty()) << "examples/binkd-hook.conf has no exec line";
    for (const auto& r : {std::make_pair(std::string("/usr/bin/mossrake"), std::string(MOSSRAKE_BIN)),
                          std::make_pair(std::string("/srv/bbs"), tree_)}) {
      const size_t at = line.find(r.first);
      EXPECT_NE(std::string::npos, at) << line;
      if (at != std::string::npos) line.replace(at, r.first.size(), r.second);
    }
    return line;
  }
  static void Configure(const System& s, const std::vector<Peer>& peers, const std::string& exec) {
    std::string c = "domain fidonet " + s.outbound + " 2\n"
                    "address " + s.address + "@fidonet\n"
                    "sysname " + s.name + "\nsysop Test\nlocation Loopback\nnodeinfo 115200,TCP,BINKP\n"
                    "inbound " + s.inbound + "\ninbound-nonsecure " + s.dir + "/insecure\n"
                    "temp-inbound " + s.dir + "/tmp\nlog " + s.dir + "/binkd.log\nloglevel 6\nconlog 0\n"
                    "iport " + std::to_string(s.port) + "\nlisten 127.0.0.1\nbindaddr 127.0.0.1\n"
                    "pid-file " + s.dir + "/binkd.pid\nsend-if-pwd\ntimeout 30s\nconnect-timeout 10s\n";
    for (const Peer& p : peers)
      c += "node " + p.system->address + "@fidonet 127.0.0.1:" + std::to_string(p.system->port) + " " + p.password + "\n";
    if (!exec.empty()) c += exec + "\n";
    WriteFile(s.cfg(), c);
  }
  // A server in the foreground, ready when its port answers.
  void Serve(System* s) {
    s->server = fork();
    if (s->server == 0) {
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execl(binkd_.c_str(), binkd_.c_str(), "-s", s->cfg().c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const bool up = WaitFor([&] { return Listening(s->port); }, 20);
    ASSERT_TRUE(up) << s->name << "'s binkd did not start: " << ReadFile(s->dir + "/binkd.log");
  }
  static bool Listening(int port) {
    int c = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(c);
    return ok;
  }
  static void Stop(System* s) {
    if (s->server <= 0) return;
    kill(s->server, SIGTERM);
    const bool gone = WaitFor([&] { return waitpid(s->server, nullptr, WNOHANG) == s->server; }, 10);
    if (!gone) {
      kill(s->server, SIGKILL);
      waitpid(s->server, nullptr, 0);
    }
    s->server = -1;
  }
  // One call: `from` polls `to` once and exits (bounded by timeout(1)).
  void Poll(const System& from, const System& to) {
    RunProgram("/usr/bin/timeout", {"60", binkd_, "-p", "-P", to.address, from.cfg()}, from.dir);
  }
  // The hub's own TIC runs are over: its run lock is free.
  bool HubIdle() {
    return Shell("flock -n '" + P("c/RA/MOSSRAKE.LCK") + "' true && echo free") == "free\n";
  }
  bool InboundHasTic(const std::string& inbound) {
    return !Shell("find '" + inbound + "' -maxdepth 1 -iname '*.tic'").empty();
  }
  // The uplink's processor hatched a file: its TIC and flow file in its outbound.
  void UplinkHatches(const std::string& file, const std::string& data) {
    const std::string files = tree_ + "/uplink/files";
    MakeDirs(files);
    WriteFile(files + "/" + file, data);
    WriteFile(files + "/a1b2c3d4.tic", UplinkTic(file, data, {}, "NODEDIFF"));
    WriteFile(uplink_.outbound + "/139c0002.flo", files + "/" + file + "\n^" + files + "/a1b2c3d4.tic\n");
  }
  // Uplink to hub, through the hub's exec line; false when nothing came.
  // `stored` is the file's name in the hub's file base.
  void UplinkToHub(const std::string& stored = "NODEDIFF.A23") {
    Serve(&hub_);
    Poll(uplink_, hub_);
    const bool done = WaitFor([&] { return Exists(P("c/FILES/NODELIST/" + stored)) && !InboundHasTic(hub_.inbound) && HubIdle(); }, 60);
    Stop(&hub_);
    ASSERT_TRUE(done) << "the hub did not take the file in: " << ReadFile(hub_.dir + "/binkd.log")
                      << ReadFile(P("MOSSFERN.LOG"));
  }
  void HubToDownlink() {
    Serve(&down_);
    Poll(hub_, down_);
    Stop(&down_);
  }
  // What the chain must have done once the downlink ran its TIC command.
  // `stored` is the file's 8.3 name in both file bases.
  std::string Delivered(const std::string& data, const std::string& stored = "NODEDIFF.A23") {
    const RunResult r = RunProgram(MOSSRAKE_BIN, {"TIC"}, down_tree_);
    if (r.out.find("1 added, 0 duplicates") == std::string::npos) return "the downlink added nothing: " + r.out;
    if (!Exists(down_tree_ + "/c/FILES/NODELIST/" + stored) ||
        ReadFile(down_tree_ + "/c/FILES/NODELIST/" + stored) != data)
      return "the file is not byte-identical in the downlink's file base";
    if (RunProgram(RAREADER_BIN, {"c/RA/FDB/HDR/FDB3.HDR"}, down_tree_).out.find("\"" + stored + "\"") ==
        std::string::npos)
      return "the downlink's file base has no entry";
    if (ReadFile(P("c/FILES/NODELIST/" + stored)) != data) return "the hub's copy is gone or changed";
    if (RunProgram(RAREADER_BIN, {"c/RA/FDB/HDR/FDB3.HDR"}, tree_).out.find("\"" + stored + "\"") == std::string::npos)
      return "the hub's file base has no entry";
    if (!Shell("find '" + P("c/TICOUT") + "' -type f").empty()) return "binkd left the ^ TIC in TicOutDirectory";
    if (!Shell("find '" + hub_.outbound + "' -name '*.?lo' -size +0").empty()) return "the hub's flow file is left";
    if (!Shell("find '" + tree_ + "' -name '*.bsy'").empty()) return "a .bsy is left";
    return "";
  }

  std::string binkd_, down_tree_;
  System uplink_, hub_, down_;
};

TEST_F(BinkdTest, AFileGoesFromTheUplinkThroughTheHubToTheDownlink) {
  UplinkHatches("NODEDIFF.A23", kData);
  UplinkToHub();
  const std::vector<std::string> flow = SplitLines(ReadFile(hub_.outbound + "/139c0003.flo"));
  ASSERT_EQ(2u, flow.size());
  EXPECT_EQ(0u, flow[0].find("^" + P("c/TICOUT/"))) << flow[0];
  HubToDownlink();
  EXPECT_EQ("", Delivered(kData));
  // binkd removed the link's own name of the file and its TIC ("^"); the
  // file stays in the hub's base.
  EXPECT_FALSE(Exists(flow[0].substr(1)));
  EXPECT_FALSE(Exists(flow[1].substr(1)));
  EXPECT_EQ(kData, ReadFile(P("c/FILES/NODELIST/NODEDIFF.A23")));
}

// A long name goes the whole way: the uplink sends the file under it, the
// hub keeps it as NODELI~1.A23 and sends it on under the long name with an
// Lfile line, and the downlink finds it and keeps it under the same 8.3 name.
TEST_F(BinkdTest, ALongNamedFileGoesThroughTheHubUnderItsLongName) {
  const std::string long_name = "nodelist diff 2026.a23";
  UplinkHatches(long_name, kData);
  UplinkToHub("NODELI~1.A23");
  const std::vector<std::string> flow = SplitLines(ReadFile(hub_.outbound + "/139c0003.flo"));
  ASSERT_EQ(2u, flow.size());
  EXPECT_EQ("/" + long_name, flow[0].substr(flow[0].rfind('/'))) << flow[0];
  const std::string tic = ReadFile(flow[1].substr(1));
  EXPECT_NE(std::string::npos, tic.find("File " + long_name + "\r\n")) << tic;
  EXPECT_NE(std::string::npos, tic.find("Lfile " + long_name + "\r\n")) << tic;
  HubToDownlink();
  EXPECT_TRUE(Exists(down_.inbound + "/" + long_name)) << "binkd did not bring the long name";
  EXPECT_EQ("", Delivered(kData, "NODELI~1.A23"));
  EXPECT_NE(std::string::npos, ReadFile(down_tree_ + "/c/RA/FDB/TXT/FDB3.LFN").find("NODELI~1.A23\tnodelist%20diff%202026.a23"));
  EXPECT_NE(std::string::npos, RunProgram(RAREADER_BIN, {"c/RA/FDB/TXT/FDB3.TXT"}, down_tree_).out.find(long_name));
}

TEST_F(BinkdTest, TheChecksFailWhenTheFileNeverArrives) {
  UplinkHatches("NODEDIFF.A23", kData);
  UplinkToHub();
  // A line binkd cannot open: nothing but the TIC can reach the downlink.
  const std::vector<std::string> flow = SplitLines(ReadFile(hub_.outbound + "/139c0003.flo"));
  ASSERT_EQ(2u, flow.size());
  WriteFile(hub_.outbound + "/139c0003.flo", P("c/FILES/NODELIST/NOSUCH.A23") + "\n" + flow[1] + "\n");
  HubToDownlink();
  EXPECT_NE("", Delivered(kData));
}

TEST_F(BinkdTest, AHeldBusyFlagDefersTheLinkUntilItIsReleased) {
  const std::string bsy = hub_.outbound + "/139c0003.bsy";
  WriteFile(bsy, std::to_string(getpid()) + "\n");
  UplinkHatches("NODEDIFF.A23", kData);
  UplinkToHub();
  EXPECT_FALSE(Exists(hub_.outbound + "/139c0003.flo")) << "MOSSRAKE wrote past a held .bsy";
  EXPECT_NE(std::string::npos, ReadFile(P("MOSSFERN.QUE")).find("139c0003.flo"));
  // binkd skips the held link: nothing reaches the downlink.
  HubToDownlink();
  EXPECT_FALSE(InboundHasTic(down_.inbound));
  EXPECT_FALSE(Exists(down_.inbound + "/NODEDIFF.A23"));
  EXPECT_TRUE(Exists(bsy)) << "binkd took a flag that was not its own";
  // Released: the next TIC run adds the waiting lines, the next session delivers.
  unlink(bsy.c_str());
  const RunResult r = RunProgram(MOSSRAKE_BIN, {"-q", "-c", tree_, "TIC"}, "/");
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_FALSE(Exists(P("MOSSFERN.QUE")));
  HubToDownlink();
  EXPECT_EQ("", Delivered(kData));
}

}  // namespace
}  // namespace mr
