// The file-echo hub end to end: a small FidoNet on one machine. The uplink
// 2:5020/1 (a helper that writes its TIC as an uplink's processor does),
// MOSSRAKE's hub 2:5020/2 on a sample BBS tree, and two downlinks, the node
// 2:5020/3 and the point 2:5020/4.5, each a sample tree of its own running
// MOSSRAKE as a receiver. Every system has a Binkley-style outbound; a tiny
// mailer stand-in carries what the flow files name into the next inbound.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "common/tempfile.h"
#include "tests/fidonet.h"
#include "tests/hubtree.h"
#include "tests/jamdecode.h"
#include "tests/sampletree.h"
#include "tests/testutil.h"

namespace mr {
namespace {

// The outgoing TIC of a link against fidonet.md's rules.
void CheckForwarded(const std::string& tic_text, const std::string& to, const std::string& pw,
                    const std::vector<std::string>& seenby, const std::string& data) {
  bool crlf = false;
  const std::vector<std::string> l = SplitLines(tic_text, &crlf);
  EXPECT_TRUE(crlf) << "every line ends CR LF";
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(0u, l[0].find("Created by MOSSRAKE ")) << l[0];
  EXPECT_EQ(std::vector<std::string>{"NODEDIFF"}, With(l, "Area"));
  EXPECT_EQ(std::vector<std::string>{"NODEDIFF.A23"}, With(l, "File"));
  EXPECT_EQ(std::vector<std::string>{"2:5020/1"}, With(l, "Origin"));
  EXPECT_EQ(std::vector<std::string>{"2:5020/2"}, With(l, "From"));
  EXPECT_EQ(std::vector<std::string>{to}, With(l, "To"));
  EXPECT_EQ(std::vector<std::string>{"NODEDIFF.A*"}, With(l, "Replaces"));
  EXPECT_EQ(std::vector<std::string>{std::to_string(std::string(data).size())}, With(l, "Size"));
  EXPECT_EQ(std::vector<std::string>{Crc(data)}, With(l, "Crc"));
  EXPECT_EQ(std::vector<std::string>{"1699999000"}, With(l, "Date"));
  const std::vector<std::string> path = With(l, "Path");
  ASSERT_EQ(2u, path.size());
  EXPECT_EQ("2:5020/1 1700000000 Tue Nov 14 22:13:20 2023 UTC", path[0]);
  EXPECT_EQ(0u, path[1].find("2:5020/2 ")) << path[1];
  EXPECT_NE(std::string::npos, path[1].find(" UTC MOSSRAKE/")) << path[1];
  EXPECT_EQ(seenby, With(l, "Seenby"));
  EXPECT_EQ("Pw " + pw, l.back()) << "the link's password, last";
  EXPECT_EQ(1u, With(l, "Pw").size());
}

TEST_F(HubTest, ImportsAndForwardsToEveryDownlinkWhichTakesItAsAReceiver) {
  UplinkSends("NODEDIFF.A23", kData);
  const RunResult r = Mossrake({"TIC"});
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("1 added, 0 duplicates, 0 bad, 0 kept for the sysop, 0 quarantined, "
                                          "1 forwarded to 2 links.")) << r.out;
  // Imported: in area 3, with its entry; the inbound is empty.
  EXPECT_EQ(kData, ReadFile(P("c/FILES/NODELIST/NODEDIFF.A23")));
  EXPECT_TRUE(InArea(tree_, "FDB3.HDR", "NODEDIFF.A23"));
  EXPECT_EQ("", Shell("ls '" + P("c/INBOUND") + "' | grep -v BAD"));
  // Nothing waits: a TIC that is gone needs no mark that it was forwarded.
  EXPECT_FALSE(Exists(P("MOSSFERN.QUE"))) << ReadFile(P("MOSSFERN.QUE"));
  // The flow files: each link's own link of the file in the spool, then
  // its TIC, both with "^": the file base is never named.
  const std::vector<std::string> f3 = Flow("139c0003.flo"), f45 = Flow("139c0004.pnt/00000005.hlo");
  ASSERT_EQ(2u, f3.size());
  ASSERT_EQ(2u, f45.size());
  EXPECT_NE(f3[1], f45[1]) << "one TIC per link";
  EXPECT_NE(f3[0], f45[0]) << "one name of the file per link";
  for (const auto* f : {&f3, &f45}) {
    const std::string tic = (*f)[1], file = (*f)[0];
    EXPECT_EQ(0u, tic.find("^" + P("c/TICOUT/"))) << tic;
    const std::string tic_name = tic.substr(tic.find_last_of('/') + 1);
    EXPECT_EQ(12u, tic_name.size());
    EXPECT_EQ(tic_name, Shell("basename '" + tic_name + "' | tr A-Z a-z").substr(0, 12)) << "lower case";
    EXPECT_EQ("^" + P("c/TICOUT/" + tic_name.substr(0, 8) + "/NODEDIFF.A23"), file);
    struct stat a, b;
    ASSERT_EQ(0, stat(file.substr(1).c_str(), &a));
    ASSERT_EQ(0, stat(P("c/FILES/NODELIST/NODEDIFF.A23").c_str(), &b));
    EXPECT_EQ(a.st_ino, b.st_ino) << "a hard link of the file in the base";
  }
  const std::vector<std::string> seenby = {"2:5020/1", "2:5020/2", "2:5020/3", "2:5020/4.5"};
  CheckForwarded(ReadFile(f3[1].substr(1)), "2:5020/3", "PW3", seenby, kData);
  CheckForwarded(ReadFile(f45[1].substr(1)), "2:5020/4.5", "PW45", seenby, kData);
  EXPECT_FALSE(Exists(P("outbound/139c0001.flo"))) << "the sender gets nothing back";
  EXPECT_EQ("", Bsys());
  // One line per link in the log; the key in the history.
  const std::string log = ReadFile(P("MOSSFERN.LOG"));
  EXPECT_NE(std::string::npos, log.find("  Sent NODEDIFF.A23 to 2:5020/3 (")) << log;
  EXPECT_NE(std::string::npos, log.find("  Sent NODEDIFF.A23 to 2:5020/4.5 ("));
  EXPECT_EQ("NODEDIFF|NODEDIFF.A23|" + Crc(kData) + "\n", ReadFile(P("c/DUPES.HIS")));
  for (const char* pw : {"PW3", "PW45", "UPPW"}) {
    EXPECT_EQ(std::string::npos, r.out.find(pw)) << pw;
    EXPECT_EQ(std::string::npos, log.find(pw)) << pw;
  }
  // Each downlink's mailer session, then its own TIC run as a receiver.
  const struct {
    const char* tree;
    const char* flow;
  } downs[] = {{"down3", "139c0003.flo"}, {"down45", "139c0004.pnt/00000005.hlo"}};
  for (const auto& d : downs) {
    const std::string t = tree_ + "/" + d.tree;
    Deliver(P(std::string("outbound/") + d.flow), t + "/c/INBOUND");
    const RunResult got = Mossrake({"TIC"}, t);
    EXPECT_EQ(0, got.code) << d.tree << got.out;
    EXPECT_NE(std::string::npos, got.out.find("1 added, 0 duplicates, 0 bad, 0 kept for the sysop, 0 quarantined"))
        << d.tree << got.out;
    EXPECT_EQ(kData, ReadFile(t + "/c/FILES/NODELIST/NODEDIFF.A23")) << d.tree;
    EXPECT_TRUE(InArea(t, "FDB3.HDR", "NODEDIFF.A23")) << d.tree;
  }
  // The mailer deleted the ^ files; the file stays in the file base, and
  // the next run takes the empty directories away.
  EXPECT_EQ("", Shell("find '" + P("c/TICOUT") + "' -type f"));
  EXPECT_TRUE(Exists(P("c/FILES/NODELIST/NODEDIFF.A23")));
  EXPECT_EQ(0, Mossrake({"TIC"}).code);
  EXPECT_EQ("", Shell("ls '" + P("c/TICOUT") + "'"));
}

TEST_F(HubTest, ABusyLinkWaitsInTheQueueAndTheNextRunAddsIt) {
  // A live process holds 2:5020/3's flag.
  WriteFile(P("outbound/139c0003.bsy"), std::to_string(getpid()) + "\n");
  UplinkSends("NODEDIFF.A23", kData);
  RunResult r = Mossrake({"TIC"});
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("  2:5020/3 is busy (")) << r.out;
  EXPECT_FALSE(Exists(P("outbound/139c0003.flo"))) << "a held .bsy keeps the flow file untouched";
  EXPECT_EQ(2u, Flow("139c0004.pnt/00000005.hlo").size()) << "the other link is not held up";
  EXPECT_TRUE(Exists(P("outbound/139c0003.bsy")));
  EXPECT_NE(std::string::npos, ReadFile(P("MOSSFERN.QUE")).find("139c0003.flo"));
  // Still busy: still waiting, never added twice.
  r = Mossrake({"TIC"});
  EXPECT_FALSE(Exists(P("outbound/139c0003.flo")));
  unlink(P("outbound/139c0003.bsy").c_str());
  r = Mossrake({"TIC"});
  EXPECT_EQ(0, r.code) << r.out;
  const std::vector<std::string> f3 = Flow("139c0003.flo");
  ASSERT_EQ(2u, f3.size()) << r.out;
  EXPECT_EQ(0u, f3[0].find("^" + P("c/TICOUT/"))) << f3[0];
  EXPECT_EQ(kData, ReadFile(f3[0].substr(1)));
  EXPECT_NE(std::string::npos, r.out.find("  Sent NODEDIFF.A23 to 2:5020/3 ("));
  EXPECT_FALSE(Exists(P("MOSSFERN.QUE")));
  EXPECT_EQ("", Bsys());
  // A flag of this program's own whose process is gone is taken over, with a line.
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  char host[256] = {0};
  gethostname(host, sizeof host - 1);
  WriteFile(P("outbound/139c0003.bsy"), std::to_string(child) + " MOSSRAKE " + host + "\n");
  UplinkSends("NODEDIFF.A24", "another day");
  r = Mossrake({"TIC"});
  EXPECT_NE(std::string::npos, r.out.find("  Took over the stale busy flag ")) << r.out;
  EXPECT_EQ(4u, Flow("139c0003.flo").size());
  EXPECT_EQ("", Bsys());
}

// A run holds each link's flag from its first file to the end of its TICs,
// with the pid a mailer reads; SIGTERM lets them go at once, so the
// mailer is not kept off its links; SIGKILL leaves them, and the next run
// takes them over or removes them. Each file reaches each link once.
TEST_F(HubTest, FlagsHeldForTheRunGoWithASignalAndAfterAKill) {
  const std::string slow = "case \"$1\" in *A24*|*A26*) echo started > " + P("started") + "; sleep 30;; esac; exit 0\n";
  WriteFile(P("ulp.sh"), slow);
  HubSettings("", "RunUploadProcessor=1\r\nUploadProcessorCommandString=/bin/sh " + P("ulp.sh") + " %s\r\n", "");
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGKILL");
    unlink(P("started").c_str());
    const std::string day = sig == SIGTERM ? "A23" : "A25", held = sig == SIGTERM ? "A24" : "A26";
    UplinkSends("NODEDIFF." + day, "day " + day);
    UplinkSends("NODEDIFF." + held, "day " + held);
    const pid_t run = StartInBackground(MOSSRAKE_BIN, {"TIC"}, tree_);
    for (int i = 0; i < 200 && !Exists(P("started")); ++i) usleep(50 * 1000);
    ASSERT_TRUE(Exists(P("started"))) << ReadFile(P("run.out"));
    // The first file went out; the run holds both flags, as a mailer reads them.
    EXPECT_EQ(2u, Flow("139c0003.flo").size() % 4) << ReadFile(P("run.out"));
    for (const char* flag : {"outbound/139c0003.bsy", "outbound/139c0004.pnt/00000005.bsy"})
      EXPECT_EQ(0u, ReadFile(P(flag)).find(std::to_string(run) + " MOSSRAKE ")) << flag;
    kill(run, sig);
    int st = 0;
    waitpid(run, &st, 0);
    Shell("pkill -f '^sleep 30$'");
    if (sig == SIGTERM) {
      ASSERT_TRUE(WIFEXITED(st));
      EXPECT_EQ(143, WEXITSTATUS(st));
      EXPECT_EQ("", Bsys()) << "the mailer gets in at once";
    } else {
      EXPECT_NE("", Bsys()) << "a killed run cannot let go";
      // Its flag of a link that gets nothing next time goes too; a mailer's stays.
      char host[256] = {0};
      gethostname(host, sizeof host - 1);
      WriteFile(P("outbound/139c0009.bsy"), std::to_string(run) + " MOSSRAKE " + host + "\n");
      WriteFile(P("outbound/139c000a.bsy"), std::to_string(run) + "\n");
    }
    // The next run finishes: the held-up file goes out, the stopped run's flags go.
    WriteFile(P("ulp.sh"), "exit 0\n");
    const RunResult r = Mossrake({"TIC"});
    EXPECT_EQ(0, r.code) << r.out;
    if (sig == SIGKILL) {
      EXPECT_NE(std::string::npos, r.out.find("Removed the busy flag " + P("outbound/139c0009.bsy"))) << r.out;
      EXPECT_EQ(P("outbound/139c000a.bsy") + "\n", Bsys()) << "a flag not of this program is not judged by its pid alone";
      unlink(P("outbound/139c000a.bsy").c_str());
    }
    EXPECT_EQ("", Bsys()) << r.out;
    EXPECT_FALSE(Exists(P("MOSSFERN.QUE")));
    for (const char* flow : {"139c0003.flo", "139c0004.pnt/00000005.hlo"}) {
      const std::vector<std::string> f = Flow(flow);
      for (const std::string& name : {"/NODEDIFF." + day, "/NODEDIFF." + held})
        EXPECT_EQ(1, std::count_if(f.begin(), f.end(), [&](const std::string& l) {
                    return l.size() > name.size() && l.compare(l.size() - name.size(), name.size(), name) == 0;
                  }))
            << flow << " names " << name << " once:\n" << ReadFile(P("outbound/" + std::string(flow)));
    }
    WriteFile(P("ulp.sh"), slow);
  }
}

TEST_F(HubTest, SecurityComesBeforeDistribution) {
  struct Case {
    const char* what;
    std::vector<std::string> change;
    const char* area_links;  // Links= of NODEDIFF; null: the example's
    const char* said;
  } cases[] = {
      {"wrong password", {"Pw WRONG"}, nullptr, "  Password check failed for 2:5020/1."},
      {"missing password", {"-Pw"}, nullptr, "  Password check failed for 2:5020/1."},
      {"no link of the area", {"From 2:5020/9", "Origin 2:5020/9"}, nullptr, "  2:5020/9 is no link of NODEDIFF."},
      {"read-only link sends", {}, "2:5020/1,r 2:5020/3 2:5020/4.5", "  2:5020/1 may not send files to NODEDIFF"},
      {"our AKA in its Path", {"+Path 2:5020/2 1700000100 Tue Nov 14 22:15:00 2023 UTC"}, nullptr, "a loop"},
      {"addressed elsewhere", {"To 2:5020/7"}, nullptr, "  The TIC is addressed to 2:5020/7, not to this system."},
  };
  for (const Case& c : cases) {
    HubSettings("", c.area_links ? std::string("Links=") + c.area_links + "\r\n" : "", "");
    UplinkSends("NODEDIFF.A23", kData, c.change);
    const RunResult r = Mossrake({"TIC"});
    EXPECT_EQ(4, r.code) << c.what << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.said)) << c.what << r.out;
    EXPECT_NE(std::string::npos, r.out.find("1 quarantined")) << c.what;
    EXPECT_FALSE(Exists(P("c/FILES/NODELIST/NODEDIFF.A23"))) << c.what << ": imported";
    EXPECT_EQ("", Shell("find '" + P("outbound") + "' '" + P("c/TICOUT") + "' -mindepth 1")) << c.what << ": forwarded";
    EXPECT_EQ("", Shell("ls '" + P("c/INBOUND") + "' | grep -v BAD")) << c.what << ": left in the inbound";
    EXPECT_EQ(std::string::npos, r.out.find("WRONG")) << "the password is never shown";
    ASSERT_EQ(0, system(("rm -f '" + P("c/INBOUND/BAD") + "'/*").c_str()));
  }
}

TEST_F(HubTest, SeenbyAndLinkFlagsChooseTheRecipients) {
  struct Case {
    const char* what;
    std::vector<std::string> change;
    const char* links;
    const char* links_extra;
    bool to3, to45;
  } cases[] = {
      {"3 has it already", {"+Seenby 2:5020/3"}, nullptr, "", false, true},
      {"3 is write-only", {}, "2:5020/1 2:5020/3,w 2:5020/4.5", "", false, true},
      {"the origin gets nothing", {"Origin 2:5020/3"}, nullptr, "", false, true},
  };
  for (const Case& c : cases) {
    HubSettings("", c.links ? std::string("Links=") + c.links + "\r\n" : "", c.links_extra);
    UplinkSends("NODEDIFF.A23", kData, c.change);
    const RunResult r = Mossrake({"TIC"});
    EXPECT_EQ(0, r.code) << c.what << r.out;
    EXPECT_EQ(c.to3, Exists(P("outbound/139c0003.flo"))) << c.what;
    EXPECT_EQ(c.to45, Exists(P("outbound/139c0004.pnt/00000005.hlo"))) << c.what;
    ASSERT_EQ(0, system(("rm -rf '" + P("outbound") + "'/* '" + P("c/TICOUT") + "'/* '" + P("c/DUPES.HIS") + "' '" +
                         P("c/FILES/NODELIST/NODEDIFF.A23") + "'").c_str()));
  }
  // A paused link: a [Links] word.
  WriteFile(P("MOSSFERN.INI"), Shell("sed 's/PW45 hold/PW45 hold paused/' '" + P("MOSSFERN.INI") + "'"));
  UplinkSends("NODEDIFF.A23", kData);
  Mossrake({"TIC"});
  EXPECT_TRUE(Exists(P("outbound/139c0003.flo")));
  EXPECT_FALSE(Exists(P("outbound/139c0004.pnt/00000005.hlo")));
}

TEST_F(HubTest, TheSameFileAgainIsADuplicateByTheHistory) {
  UplinkSends("NODEDIFF.A23", kData);
  ASSERT_EQ(0, Mossrake({"TIC"}).code);
  ASSERT_EQ(0, system(("rm -rf '" + P("outbound") + "'/*").c_str()));
  UplinkSends("NODEDIFF.A23", kData);
  const RunResult r = Mossrake({"TIC"});
  EXPECT_NE(std::string::npos, r.out.find("  Found a duplicate in C:\\DUPES.HIS, deleting file & TIC.")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("1 duplicates"));
  EXPECT_FALSE(Exists(P("outbound/139c0003.flo"))) << "a duplicate is not passed on";
}

// A passthrough file waits in the inbound with its TIC until each link has
// it under a name of its own in the spool; then both go, and the spool
// empties as the mailer sends.
TEST_F(HubTest, PassthroughFilesGoToEachLinkUnderItsOwnName) {
  HubSettings("", "Passthrough=1\r\n", "");
  UplinkSends("NODEDIFF.A23", kData);
  RunResult r = Mossrake({"TIC"});
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_FALSE(Exists(P("c/FILES/NODELIST/NODEDIFF.A23"))) << "not imported";
  EXPECT_FALSE(InArea(tree_, "FDB3.HDR", "NODEDIFF.A23"));
  EXPECT_EQ("", Shell("ls '" + P("c/INBOUND") + "' | grep -v BAD"));
  EXPECT_EQ("", Shell("ls '" + P("c/PASS") + "'")) << "PassthroughDirectory is not used";
  const std::vector<std::string> f3 = Flow("139c0003.flo"), f45 = Flow("139c0004.pnt/00000005.hlo");
  ASSERT_EQ(2u, f3.size());
  ASSERT_EQ(2u, f45.size());
  EXPECT_NE(f3[0], f45[0]);
  EXPECT_EQ(kData, ReadFile(f3[0].substr(1)));
  EXPECT_EQ(kData, ReadFile(f45[0].substr(1)));
  // One link has it; the other's is still there for its mailer.
  Deliver(P("outbound/139c0003.flo"), tree_ + "/down3/c/INBOUND");
  r = Mossrake({"TIC"});
  EXPECT_EQ(kData, ReadFile(f45[0].substr(1))) << r.out;
  EXPECT_EQ(kData, ReadFile(tree_ + "/down3/c/INBOUND/NODEDIFF.A23"));
  Deliver(P("outbound/139c0004.pnt/00000005.hlo"), tree_ + "/down45/c/INBOUND");
  r = Mossrake({"TIC"});
  EXPECT_EQ("", Shell("ls '" + P("c/TICOUT") + "'")) << r.out;
}

TEST_F(HubTest, AnUplinkThatMayCreateAreasMakesANewOne) {
  // RemoteAccess 2.50: FILES.RDX beside FILES.RA, areas numbered.
  std::string rdx;
  auto areas = Records<FILESrecord>(ReadFile(P("c/RA/FILES.RA")));
  std::string list;
  for (size_t i = 0; i < areas.size(); ++i) {
    if (areas[i].Name.len) SetAreaNum(&areas[i].FreeSpace, static_cast<uint16_t>(i + 1));
    list += Bytes(areas[i]);
    rdx += std::string(1, static_cast<char>(areas[i].Name.len ? i + 1 : 0)) + std::string(1, '\0');
  }
  WriteFile(P("c/RA/FILES.RA"), list);
  WriteFile(P("c/RA/FILES.RDX"), rdx);
  // Without "create" the unknown area is quarantined.
  HubSettings("AutoCreate=1\r\n", "", "");
  UplinkSends("NEWFILE.ZIP", kData, {"Areadesc Brand new files; really"}, "NEWECHO");
  RunResult r = Mossrake({"TIC"});
  EXPECT_EQ(4, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("  NEWECHO is no area here, and 2:5020/1 may not create areas.")) << r.out;
  EXPECT_EQ(list, ReadFile(P("c/RA/FILES.RA")));
  ASSERT_EQ(0, system(("rm -f '" + P("c/INBOUND/BAD") + "'/*").c_str()));
  // With it: area 4 (the first free record), its directory, its section.
  WriteFile(P("MOSSFERN.INI"), Shell("sed 's/UPPW/UPPW create/' '" + P("MOSSFERN.INI") + "'"));
  UplinkSends("NEWFILE.ZIP", kData, {"Areadesc Brand new files; really"}, "NEWECHO");
  r = Mossrake({"TIC"});
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("  Created the file area 4 (NEWECHO) in C:\\FILES\\NEWECHO\\")) << r.out;
  const auto now = Records<FILESrecord>(ReadFile(P("c/RA/FILES.RA")));
  ASSERT_EQ(areas.size(), now.size());
  EXPECT_EQ("NEWECHO", now[3].Name.str());
  EXPECT_EQ("C:\\FILES\\NEWECHO\\", now[3].FilePath.str());
  EXPECT_EQ(areas[0].Security, now[3].Security) << "the template's other fields";
  EXPECT_EQ(4, AreaNum(now[3].FreeSpace));
  EXPECT_EQ(4, static_cast<unsigned char>(ReadFile(P("c/RA/FILES.RDX"))[6]));
  EXPECT_EQ(kData, ReadFile(P("c/FILES/NEWECHO/NEWFILE.ZIP")));
  EXPECT_TRUE(InArea(tree_, "FDB4.HDR", "NEWFILE.ZIP"));
  const std::string ini = ReadFile(P("MOSSFERN.INI"));
  EXPECT_NE(std::string::npos,
            ini.find("\r\n[NEWECHO]\r\nRAArea=4\r\nLinks=2:5020/1\r\nDescription=Brand new files, really\r\n"))
      << ini;
  // The next file of the echo goes into the area made.
  UplinkSends("NEWFILE2.ZIP", "more", {}, "NEWECHO");
  r = Mossrake({"TIC"});
  EXPECT_TRUE(Exists(P("c/FILES/NEWECHO/NEWFILE2.ZIP"))) << r.out;
  EXPECT_EQ(areas.size(), Records<FILESrecord>(ReadFile(P("c/RA/FILES.RA"))).size());
}

TEST_F(HubTest, HostileTagsCreateNothingAndEscapesAreNotPassedOn) {
  HubSettings("AutoCreate=1\r\n", "", "");
  WriteFile(P("MOSSFERN.INI"), Shell("sed 's/UPPW/UPPW create/' '" + P("MOSSFERN.INI") + "'"));
  const std::string list = ReadFile(P("c/RA/FILES.RA"));
  const Snapshot files = TakeSnapshot(P("c/FILES"));
  for (const std::string& tag : {std::string("..\\..\\EVIL"), std::string("../../EVIL"), std::string("A]B"),
                                 std::string("X=Y"), std::string("TAG;RM"), std::string("MY ECHO"),
                                 std::string(41, 'T'), std::string("C:EVIL")}) {
    const std::string ini = ReadFile(P("MOSSFERN.INI"));
    UplinkSends("EVIL.ZIP", kData, {}, tag);
    const RunResult r = Mossrake({"TIC"});
    EXPECT_EQ(4, r.code) << tag << r.out;
    EXPECT_NE(std::string::npos, r.out.find("cannot be the tag of a new area")) << tag << r.out;
    EXPECT_EQ(list, ReadFile(P("c/RA/FILES.RA"))) << tag;
    EXPECT_EQ(ini, ReadFile(P("MOSSFERN.INI"))) << tag;
    EXPECT_TRUE(TakeSnapshot(P("c/FILES")) == files) << tag;
    EXPECT_FALSE(Exists(tree_ + "/EVIL") || Exists(tree_ + "/c/EVIL")) << tag;
    ASSERT_EQ(0, system(("rm -f '" + P("c/INBOUND/BAD") + "'/* '" + P("c/INBOUND") + "'/*.* 2>/dev/null").c_str()));
  }
  // A sender's escape codes stay out of what the hub sends on.
  UplinkSends("NODEDIFF.A23", kData, {"+Ldesc \x1b[2J\x07 art \x1b[0m"});
  ASSERT_EQ(0, Mossrake({"TIC"}).code);
  const std::vector<std::string> f3 = Flow("139c0003.flo");
  ASSERT_EQ(2u, f3.size());
  const std::string tic = ReadFile(f3[1].substr(1));
  EXPECT_EQ(std::string::npos, tic.find('\x1b'));
  EXPECT_EQ(std::string::npos, tic.find('\x07'));
  EXPECT_NE(std::string::npos, tic.find("Ldesc [2J art [0m\r\n")) << tic;
}

TEST_F(HubTest, FlowFilesNameDosPathsForAMailerUnderTheEmulator) {
  HubSettings("FlowPaths=DOS\r\n", "Passthrough=1\r\n", "");
  UplinkSends("NODEDIFF.A23", kData);
  RunResult r = Mossrake({"TIC"});
  EXPECT_EQ(0, r.code) << r.out;
  const std::vector<std::string> f3 = Flow("139c0003.flo");
  ASSERT_EQ(2u, f3.size());
  EXPECT_EQ(0u, f3[0].find("^C:\\TICOUT\\")) << f3[0];
  EXPECT_EQ(f3[0].size() - 13, f3[0].find("\\NODEDIFF.A23")) << f3[0];
  EXPECT_EQ(0u, f3[1].find("^C:\\TICOUT\\")) << f3[1];
  const std::string tic = f3[1].substr(f3[1].find_last_of('\\') + 1);
  EXPECT_TRUE(Exists(P("c/TICOUT/" + tic)));
  // The clean-up reads them in that form too: named, they stay.
  r = Mossrake({"TIC"});
  EXPECT_TRUE(Exists(P("c/TICOUT/" + tic))) << r.out;
  EXPECT_TRUE(Exists(P("c/TICOUT/" + tic.substr(0, 8) + "/NODEDIFF.A23")));
  ASSERT_EQ(0, system(("rm -rf '" + P("outbound") + "'/*").c_str()));
  r = Mossrake({"TIC"});
  EXPECT_EQ("", Shell("ls '" + P("c/TICOUT") + "'")) << r.out;
}

TEST_F(HubTest, HatchSendsALocalFileToEveryLink) {
  WriteFile(P("NODEDIFF.A30"), kData);
  RunResult r = Mossrake({"HATCH", "NODEDIFF", "NODEDIFF.A30", "DESC", "Nodediff", "for", "day", "030"});
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_EQ(kData, ReadFile(P("c/FILES/NODELIST/NODEDIFF.A30")));
  EXPECT_TRUE(InArea(tree_, "FDB3.HDR", "NODEDIFF.A30"));
  EXPECT_NE(std::string::npos, r.out.find("HATCH: NODEDIFF.A30 into NODEDIFF, sent to 3 links.")) << r.out;
  // Nothing of its own making is left behind: no journal, no temporary file.
  for (const auto& f : TakeSnapshot(tree_)) {
    EXPECT_EQ(0, TempOwner(f.first.substr(f.first.find_last_of('/') + 1))) << f.first;
    EXPECT_EQ(std::string::npos, f.first.find("MOSSFERN.JNL")) << f.first;
  }
  const struct {
    const char* flow;
    const char* to;
    const char* pw;
  } links[] = {{"139c0001.flo", "2:5020/1", "UPPW"}, {"139c0003.flo", "2:5020/3", "PW3"},
               {"139c0004.pnt/00000005.hlo", "2:5020/4.5", "PW45"}};
  for (const auto& l : links) {
    const std::vector<std::string> f = Flow(l.flow);
    ASSERT_EQ(2u, f.size()) << l.flow;
    const std::vector<std::string> t = SplitLines(ReadFile(f[1].substr(1)));
    EXPECT_EQ(std::vector<std::string>{"2:5020/2"}, With(t, "Origin"));
    EXPECT_EQ(std::vector<std::string>{"2:5020/2"}, With(t, "From"));
    EXPECT_EQ(std::vector<std::string>{l.to}, With(t, "To"));
    EXPECT_EQ(std::vector<std::string>{"Nodediff for day 030"}, With(t, "Desc"));
    EXPECT_EQ(std::vector<std::string>{"Nodelist difference files"}, With(t, "Areadesc"));
    EXPECT_EQ(std::vector<std::string>{Crc(kData)}, With(t, "Crc"));
    EXPECT_EQ(1u, With(t, "Path").size());
    EXPECT_EQ((std::vector<std::string>{"2:5020/2", "2:5020/1", "2:5020/3", "2:5020/4.5"}), With(t, "Seenby"));
    EXPECT_EQ(std::string("Pw ") + l.pw, t.back());
  }
  // The same file again is refused; bad words are refused with nothing done.
  r = Mossrake({"HATCH", "NODEDIFF", "NODEDIFF.A30", "DESC", "again"});
  EXPECT_EQ(4, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("went through NODEDIFF already")) << r.out;
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"HATCH", "NODEDIFF", "NODEDIFF.A30", "Nodediff", "x"},
        std::vector<std::string>{"HATCH", "NODEDIFF", "NODEDIFF.A30", "REPLACES", "NODEDIFF.A*"},
        std::vector<std::string>{"HATCH", "NODEDIFF", "NODEDIFF.A30", "x", "REPLACES"}}) {
    r = Mossrake(words);
    EXPECT_EQ(6, r.code) << r.out;
  }
  r = Mossrake({"HATCH", "NOSUCH", "NODEDIFF.A30", "DESC", "x"});
  EXPECT_EQ(4, r.code);
  EXPECT_NE(std::string::npos, r.out.find("MOSSFERN.INI has no section [NOSUCH]; nothing was hatched.")) << r.out;
}

// A dry run of the hub says what it would do and leaves the three trees
// and the outbound as they were; no password is shown.
TEST_F(HubTest, DryRunsShowEverythingAndChangeNoTree) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::function<std::vector<std::string>()> said;  // in the tree of the case
  } cases[] = {
      {"a file for the links (one busy)",
       [&] {
         UplinkSends("NODEDIFF.A23", kData);
         WriteFile(P("outbound/139c0003.bsy"), std::to_string(getpid()) + "\n");
       },
       [&]() -> std::vector<std::string> {
         return {"  Would send NODEDIFF.A23 to 2:5020/3 with this TIC:",
                 "  Would send NODEDIFF.A23 to 2:5020/4.5 with this TIC:", "    To 2:5020/4.5\n",
                 "    Size " + std::to_string(strlen(kData)) + "\n", "    Seenby 2:5020/4.5\n",
                 "    and these lines in " + P("outbound/139c0004.pnt/00000005.hlo"),
                 "\\NODEDIFF.A23 (a link of C:\\FILES\\NODELIST\\\\NODEDIFF.A23)\n"};
       }},
      {"a new area a link creates",
       [&] {
         HubSettings("AutoCreate=1\r\n", "", "");
         WriteFile(P("MOSSFERN.INI"), Shell("sed 's/UPPW/UPPW create/' '" + P("MOSSFERN.INI") + "'"));
         UplinkSends("NEWFILE.ZIP", kData, {}, "NEWECHO");
       },
       []() -> std::vector<std::string> {
         return {"  Would create the file area 4 (NEWECHO) in C:\\FILES\\NEWECHO\\", "    Would copy "};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.setup();
    const Snapshot before = TakeSnapshot(tree_);
    const RunResult r = Mossrake({"TIC", "DRYRUN"});
    EXPECT_EQ(0, r.code) << r.out;
    EXPECT_TRUE(TakeSnapshot(tree_) == before);
    for (const std::string& s : c.said()) EXPECT_NE(std::string::npos, r.out.find(s)) << s << "\n" << r.out;
    for (const char* pw : {"PW3", "PW45", "UPPW"}) EXPECT_EQ(std::string::npos, r.out.find(pw)) << pw;
  }
}

TEST_F(HubTest, WithoutTheHubKeysNothingIsForwarded) {
  // Today's settings: no Address=, no Links=: the summary and the tree as before.
  WriteFile(P("MOSSFERN.INI"),
            "[Options]\r\nIncomingDir=C:\\INBOUND\r\n[Default]\r\nRAArea=3\r\nAddFileToDataBase=1\r\nDeleteTIC=1\r\n"
            "DeleteIncoming=1\r\n");
  UplinkSends("NODEDIFF.A23", kData);
  const RunResult r = Mossrake({"TIC"});
  EXPECT_NE(std::string::npos, r.out.find("1 added, 0 duplicates, 0 bad, 0 kept for the sysop, 0 quarantined.\n"))
      << r.out;
  EXPECT_EQ("", Shell("find '" + P("outbound") + "' '" + P("c/TICOUT") + "' -mindepth 1"));
  EXPECT_FALSE(Exists(P("MOSSFERN.QUE")));
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// FILEFIX from the command line: the answer on standard output, the one
// Links= line changed and every other byte of MOSSFERN.INI kept (its mode
// too); a refused tag changes nothing (6), an unknown link neither (4).
TEST_F(HubTest, FileFixFromTheCommandLineChangesOnlyTheLinksLine) {
  chmod(P("MOSSFERN.INI").c_str(), 0640);
  const std::string before = ReadFile(P("MOSSFERN.INI"));
  const RunResult r = Mossrake({"FILEFIX", "2:5020/3", "-NODEDIFF", "%QUERY"});
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(" NODEDIFF ......................................... removed")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(" 0 area(s) linked")) << r.out;
  const std::string after = ReadFile(P("MOSSFERN.INI"));
  std::string want = before;
  const size_t at = want.find("Links=2:5020/1 2:5020/3 2:5020/4.5\r\n");
  ASSERT_NE(std::string::npos, at);
  want.replace(at, 36, "Links=2:5020/1 2:5020/4.5\r\n");
  EXPECT_EQ(want, after);
  struct stat st;
  ASSERT_EQ(0, stat(P("MOSSFERN.INI").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
  // The node is off the echo: the next file goes to the point alone.
  UplinkSends("NODEDIFF.A23", "day 23");
  EXPECT_EQ(0, Mossrake({"TIC"}).code);
  EXPECT_FALSE(Exists(P("outbound/139c0003.flo")));
  EXPECT_TRUE(Exists(P("outbound/139c0004.pnt/00000005.hlo")));
  // Refused and unknown: nothing written.
  const RunResult bad = Mossrake({"FILEFIX", "2:5020/3", "+NODE]DIFF"});
  EXPECT_EQ(6, bad.code) << bad.out;
  EXPECT_EQ(after, ReadFile(P("MOSSFERN.INI")));
  const RunResult stranger = Mossrake({"FILEFIX", "2:5020/99", "+NODEDIFF"});
  EXPECT_EQ(4, stranger.code) << stranger.out;
  EXPECT_NE(std::string::npos, stranger.out.find("2:5020/99 has no line in [Links]")) << stranger.out;
  EXPECT_EQ(after, ReadFile(P("MOSSFERN.INI")));
  // Back on.
  EXPECT_EQ(0, Mossrake({"FILEFIX", "2:5020/3", "+NODEDIFF"}).code);
  EXPECT_NE(std::string::npos, ReadFile(P("MOSSFERN.INI")).find("Links=2:5020/1 2:5020/4.5 2:5020/3\r\n"));
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// The FileFix robot: requests put into the sample's netmail base (area 2)
// as a tosser puts them, answered by netmail. Each kind of request, the
// answer read field by field, the settings changed or not, what is marked.
TEST_F(HubTest, TheFileFixRobotAnswersRequestsByNetmail) {
  const std::string base = P("c/RA/MSGBASE/NETMAIL");
  auto request = [&](const std::string& from, const std::string& to_name, const std::string& to, const std::string& pw,
                     const std::string& text, uint32_t attribute = 0x02000010) {
    AppendJamForTest(base,
                     {{2, "Joe Node"}, {3, to_name}, {6, pw}, {0, from}, {1, to}, {4, from + " 1234abcd"}},
                     text, attribute);
  };
  request("2:5020/3", "FileFix", "2:5020/2", "pw3", "-NODEDIFF\r%QUERY\r---\r+NODEDIFF\r");
  request("2:5020/3", "filefix", "2:5020/2", "WRONG", "+NODEDIFF\r");
  request("2:5020/99", "FileMgr", "2:5020/2", "x", "+NODEDIFF\r");
  request("2:5020/3", "AreaFix", "2:5020/2", "PW3", "+NODEDIFF\r");
  request("2:5020/3", "FileFix", "2:5020/7", "PW3", "+NODEDIFF\r");
  request("2:5020/3", "FileFix", "2:5020/2", "PW3", "+NODEDIFF\r", 0x02000018);  // read already
  const std::string ini_before = ReadFile(P("MOSSFERN.INI"));
  const std::string base_before = ReadFile(base + ".jhr");

  const RunResult dry = Mossrake({"FILEFIX", "DRYRUN"});
  EXPECT_EQ(0, dry.code) << dry.out;
  EXPECT_NE(std::string::npos, dry.out.find("Would answer: the FileFix request from 2:5020/3 (Joe Node) is answered")) << dry.out;
  EXPECT_NE(std::string::npos, dry.out.find("     NODEDIFF ......................................... removed")) << dry.out;
  EXPECT_EQ(ini_before, ReadFile(P("MOSSFERN.INI")));
  EXPECT_EQ(base_before, ReadFile(base + ".jhr")) << "a dry run writes nothing";

  const RunResult r = Mossrake({"FILEFIX"});
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("2:5020/99 (Joe Node), no link of ours, is not answered")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("WRONG")) << "no password is shown";
  EXPECT_EQ(std::string::npos, r.out.find("pw3"));
  EXPECT_NE(std::string::npos, r.out.find("FILEFIX: 3 request(s) handled.")) << r.out;
  JamDecoded d;
  ASSERT_EQ("", DecodeJam(base, &d));
  ASSERT_EQ(8u, d.msgs.size()) << "two answers: none to the unknown system";
  // The requests: the three handled are read (with the date), the others as they were.
  const uint32_t kRead = 0x08;
  EXPECT_TRUE(d.msgs[0].attribute & kRead);
  EXPECT_NE(0u, d.msgs[0].date_received);
  EXPECT_TRUE(d.msgs[1].attribute & kRead);
  EXPECT_TRUE(d.msgs[2].attribute & kRead) << "the unknown system's is read too: handled once";
  EXPECT_FALSE(d.msgs[3].attribute & kRead) << "not to a robot name";
  EXPECT_FALSE(d.msgs[4].attribute & kRead) << "not to our AKA";
  EXPECT_EQ(0u, d.msgs[5].date_received) << "read before: untouched";
  // The answer to the request: every field.
  const JamDecoded::Msg& a = d.msgs[6];
  EXPECT_EQ(0x02000005u, a.attribute) << "LOCAL|TYPENET|PRIVATE";
  EXPECT_EQ("FileFix", MsgField(a, 2));
  EXPECT_EQ("Joe Node", MsgField(a, 3));
  EXPECT_EQ("Filefix reply: node change request", MsgField(a, 6));
  EXPECT_EQ("2:5020/2", MsgField(a, 0));
  EXPECT_EQ("2:5020/3", MsgField(a, 1));
  EXPECT_EQ("2:5020/3 1234abcd", MsgField(a, 5)) << "REPLYID";
  EXPECT_EQ(0u, MsgField(a, 4).find("2:5020/2 ")) << "a MSGID of ours";
  EXPECT_EQ("MOSSRAKE " MOSSRAKE_VERSION, MsgField(a, 7));
  for (const char* want : {" NODEDIFF ......................................... removed\r", " 0 area(s) linked\r",
                           " Your request:\r", " -NODEDIFF\r", " %QUERY\r"})
    EXPECT_NE(std::string::npos, a.text.find(want)) << want << "\n" << a.text;
  EXPECT_EQ(std::string::npos, a.text.find("pw3")) << "the password is not quoted";
  EXPECT_NE(std::string::npos, a.text.find(" ---\r +NODEDIFF\r")) << "quoted whole; the Links= below shows --- ended it";
  const JamDecoded::Msg& v = d.msgs[7];
  EXPECT_EQ("Filefix reply: security violation", MsgField(v, 6));
  EXPECT_NE(std::string::npos, v.text.find(" password error\r"));
  // The one Links= line changed; the tosser told of both answers.
  std::string want = ini_before;
  const size_t at = want.find("Links=2:5020/1 2:5020/3 2:5020/4.5\r\n");
  ASSERT_NE(std::string::npos, at);
  want.replace(at, 36, "Links=2:5020/1 2:5020/4.5\r\n");
  EXPECT_EQ(want, ReadFile(P("MOSSFERN.INI")));
  EXPECT_EQ("C:\\RA\\MSGBASE\\NETMAIL 7\r\nC:\\RA\\MSGBASE\\NETMAIL 8\r\n", ReadFile(P("c/RA/MSGBASE/NETMAIL.JAM")));
  EXPECT_FALSE(Exists(P("MOSSFIX.JNL")));
  // Nothing new: nothing answered again.
  const RunResult again = Mossrake({"FILEFIX"});
  EXPECT_NE(std::string::npos, again.out.find("FILEFIX: 0 request(s) handled.")) << again.out;
  d = JamDecoded();
  ASSERT_EQ("", DecodeJam(base, &d));
  EXPECT_EQ(8u, d.msgs.size());
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// A tosser holding the netmail base's lock: the request waits, noted, and
// the next run answers it once. A long request is answered in numbered
// parts; FileFixDeleteRequests=1 deletes what it answered.
TEST_F(HubTest, FileFixBesideATosserAndLongRequests) {
  std::string mini = ReadFile(P("mossrake.ini"));
  const size_t to = mini.find("SharedFileTimeOut=10");
  ASSERT_NE(std::string::npos, to);
  WriteFile(P("mossrake.ini"), mini.replace(to, 20, "SharedFileTimeOut=1"));
  HubSettings("FileFixDeleteRequests=1\r\n", "", "");
  const std::string base = P("c/RA/MSGBASE/NETMAIL");
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "+NOSUCH" + std::to_string(i) + "\r";
  AppendJamForTest(base, {{2, "Joe"}, {3, "FileFix"}, {6, "PW3"}, {0, "2:5020/3"}, {1, "2:5020/2"}, {4, "2:5020/3 1"}},
                   text, 0x02000010);
  const pid_t tosser = HoldByteLock(base + ".jhr");
  ASSERT_GT(tosser, 0);
  const RunResult held = Mossrake({"FILEFIX"});
  kill(tosser, SIGKILL);
  waitpid(tosser, nullptr, 0);
  EXPECT_EQ(4, held.code) << held.out;
  EXPECT_NE(std::string::npos, held.out.find("is locked by another program")) << held.out;
  EXPECT_TRUE(Exists(P("MOSSFIX.JNL"))) << "noted for the next run";
  const RunResult r = Mossrake({"FILEFIX"});
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_FALSE(Exists(P("MOSSFIX.JNL")));
  JamDecoded d;
  ASSERT_EQ("", DecodeJam(base, &d));
  ASSERT_GT(d.msgs.size(), 3u);
  EXPECT_TRUE(d.msgs[0].attribute & 0x80000000u) << "the request is deleted";
  EXPECT_EQ(d.msgs.size() - 1, d.active);
  size_t lines = 0;
  for (size_t i = 1; i < d.msgs.size(); ++i) {
    const std::string subject = MsgField(d.msgs[i], 6);
    EXPECT_EQ("Filefix reply: node change request (" + std::to_string(i) + ")", subject);
    EXPECT_LE(d.msgs[i].text.size(), 12u * 1024 + 100) << "part " << i;
    for (size_t at = 0; (at = d.msgs[i].text.find("not found\r", at)) != std::string::npos; ++at) ++lines;
  }
  EXPECT_EQ(2000u, lines) << "every line answered once";
  const RunResult again = Mossrake({"FILEFIX"});
  EXPECT_NE(std::string::npos, again.out.find("FILEFIX: 0 request(s) handled.")) << again.out;
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// %RESEND: a file of the echo's area sent to one link again with a TIC of
// ours, from the command line and by request; sent once.
TEST_F(HubTest, FileFixResendsAFileToOneLink) {
  UplinkSends("NODEDIFF.A23", "day 23");
  ASSERT_EQ(0, Mossrake({"TIC"}).code);
  ASSERT_EQ(2u, Flow("139c0003.flo").size());
  ASSERT_EQ(2u, Flow("139c0004.pnt/00000005.hlo").size());
  const RunResult r = Mossrake({"FILEFIX", "2:5020/3", "%RESEND", "NODEDIFF.A23", "NODEDIFF"});
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(" NODEDIFF NODEDIFF.A23 ............................ sent again")) << r.out;
  const std::vector<std::string> f3 = Flow("139c0003.flo");
  ASSERT_EQ(4u, f3.size()) << r.out;
  EXPECT_EQ("day 23", ReadFile(f3[2].substr(1)));
  const std::string tic = ReadFile(f3[3].substr(1));
  for (const char* want : {"Area NODEDIFF\r\n", "File NODEDIFF.A23\r\n", "Origin 2:5020/2\r\n", "From 2:5020/2\r\n",
                           "To 2:5020/3\r\n", "Crc ", "Pw PW3\r\n"})
    EXPECT_NE(std::string::npos, tic.find(want)) << want << "\n" << tic;
  EXPECT_EQ(2u, Flow("139c0004.pnt/00000005.hlo").size()) << "the other link gets nothing";
  // By request: sent once, however often FILEFIX runs.
  AppendJamForTest(P("c/RA/MSGBASE/NETMAIL"),
                   {{2, "Pat Point"}, {3, "FileFix"}, {6, "PW45"}, {0, "2:5020/4.5"}, {1, "2:5020/2"}, {4, "2:5020/4.5 9"}},
                   "%RESEND NODEDIFF.A23 NODEDIFF\r", 0x02000010);
  const RunResult robot = Mossrake({"FILEFIX"});
  EXPECT_EQ(0, robot.code) << robot.out;
  EXPECT_EQ(4u, Flow("139c0004.pnt/00000005.hlo").size()) << robot.out;
  EXPECT_EQ(0, Mossrake({"FILEFIX"}).code);
  EXPECT_EQ(4u, Flow("139c0004.pnt/00000005.hlo").size());
  EXPECT_EQ(4u, Flow("139c0003.flo").size());
  EXPECT_EQ("", Bsys());
  // A name with a path reaches no file.
  const RunResult bad = Mossrake({"FILEFIX", "2:5020/3", "%RESEND", "../MOSSFERN.INI", "NODEDIFF"});
  EXPECT_EQ(6, bad.code) << bad.out;
  EXPECT_EQ(4u, Flow("139c0003.flo").size());
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// A Links= word that is no link, or a Links= too long for a line, is said
// with the TIC (exit 4), never passed over in silence.
TEST_F(HubTest, LinksThatCannotBeReadAreSaid) {
  HubSettings("", "Links=2:5020/1 2:5020/3 bogus 2:5020/4.5,x\r\n", "");
  UplinkSends("NODEDIFF.A23", "day 23");
  RunResult r = Mossrake({"TIC"});
  EXPECT_EQ(4, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Links= of [NODEDIFF] holds bogus, which is no link; it is left out.")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("holds 2:5020/4.5,x, which is no link")) << r.out;
  EXPECT_EQ(2u, Flow("139c0003.flo").size()) << "the good link still gets it";
  // A Links= of many links, longer than any line buffer: every link is read,
  // none made of half an address.
  std::string many = "Links=2:5020/1 2:5020/3";
  for (int i = 0; i < 200; ++i) many += " 2:5020/" + std::to_string(1000 + i);
  many += " 2:5020/4.5";
  HubSettings("", many + "\r\n", "");
  UplinkSends("NODEDIFF.A24", "day 24");
  r = Mossrake({"TIC"});
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("1 forwarded to 202 links.")) << r.out;
  EXPECT_EQ(2u, Flow("139c0004.pnt/00000005.hlo").size()) << "the last link too (it had a bad word before)";
}

}  // namespace
}  // namespace mr
