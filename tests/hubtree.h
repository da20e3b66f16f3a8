// The small FidoNet of the hub's end-to-end tests: the uplink 2:5020/1 (a
// helper that writes its TIC as an uplink's processor does), MOSSRAKE's hub
// 2:5020/2 on a sample BBS tree, and two downlinks, the node 2:5020/3 and
// the point 2:5020/4.5, each a sample tree of its own running MOSSRAKE as a
// receiver. Every system has a Binkley-style outbound; a tiny mailer
// stand-in carries what the flow files name into the next inbound.
#ifndef MOSSRAKE_TESTS_HUBTREE_H
#define MOSSRAKE_TESTS_HUBTREE_H

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fidonet.h"
#include "tests/sampletree.h"
#include "tests/testutil.h"

namespace mr {

class HubTest : public SampleTreeTest {
 protected:
  void SetUp() override {
    SampleTreeTest::SetUp();
    Clean(tree_);
    uplink_ = tree_ + "/uplink";
    MakeDirs(uplink_ + "/outbound");
    MakeDirs(P("c/TICOUT"));
    MakeDirs(P("c/PASS"));
    MakeDirs(P("outbound"));
    HubSettings("", "", "");
    for (const char* d : {"down3", "down45"}) {
      const std::string t = tree_ + "/" + d;
      ASSERT_EQ(0, RunProgram(MKSAMPLE_BIN, {t}, "/").code);
      Clean(t);
      MakeDirs(t + "/outbound");
      MakeDirs(t + "/c/TICOUT");
    }
    Downlink("down3", "2:5020/3", "PW3");
    Downlink("down45", "2:5020/4.5", "PW45");
  }
  static void Clean(const std::string& t) {
    ASSERT_EQ(0, system(("find '" + t + "'/c/INBOUND -maxdepth 1 -type f -delete").c_str()));
  }
  // The hub's MOSSFERN.INI: the worked example's links.
  void HubSettings(const std::string& options, const std::string& area, const std::string& links_extra) {
    WriteFile(P("MOSSFERN.INI"), HubIni(P("outbound"), options, area, links_extra));
  }
  // A downlink takes the hub as its only link for NODEDIFF.
  void Downlink(const std::string& name, const std::string& address, const std::string& pw) {
    const std::string t = tree_ + "/" + name;
    WriteFile(t + "/MOSSFERN.INI", DownlinkIni(t + "/outbound", address, pw));
  }
  // The uplink's processor writes its TIC and flow file; the mailer carries both.
  void UplinkSends(const std::string& file, const std::string& data, const std::vector<std::string>& change = {},
                   const std::string& area = "NODEDIFF") {
    const std::string name = "up" + std::to_string(++sent_) + ".tic";
    WriteFile(uplink_ + "/" + file, data);
    WriteFile(uplink_ + "/" + name, UplinkTic(file, data, change, area));
    WriteFile(uplink_ + "/outbound/139c0002.flo", uplink_ + "/" + file + "\n^" + uplink_ + "/" + name + "\n");
    Deliver(uplink_ + "/outbound/139c0002.flo", P("c/INBOUND"));
  }
  // A mailer session: every file a flow file names goes to the inbound;
  // "^" files are deleted, the flow file goes.
  static void Deliver(const std::string& flow, const std::string& inbound) {
    for (const std::string& l : SplitLines(ReadFile(flow))) {
      if (l.empty() || l[0] == '~') continue;
      const bool kill = l[0] == '^';
      const std::string path = kill || l[0] == '#' ? l.substr(1) : l;
      const size_t cut = path.find_last_of('/');
      WriteFile(inbound + "/" + path.substr(cut + 1), ReadFile(path));
      if (kill) unlink(path.c_str());
    }
    unlink(flow.c_str());
  }
  RunResult Mossrake(const std::vector<std::string>& words, const std::string& tree = "") {
    return RunProgram(MOSSRAKE_BIN, words, tree.empty() ? tree_ : tree);
  }
  // The hub's flow file for a link, parsed: the file's line, then ^TIC.
  std::vector<std::string> Flow(const std::string& rel) { return SplitLines(ReadFile(P("outbound/" + rel))); }
  std::string Bsys() { return Shell("find '" + tree_ + "' -name '*.bsy'"); }
  bool InArea(const std::string& tree, const std::string& hdr, const std::string& name) {
    return RunProgram(RAREADER_BIN, {"c/RA/FDB/HDR/" + hdr}, tree).out.find("\"" + name + "\"") != std::string::npos;
  }

  std::string uplink_;
  int sent_ = 0;
};

}  // namespace mr

#endif
