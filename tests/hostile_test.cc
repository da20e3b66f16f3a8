// A hostile inbound: every name and byte in it is the sender's. Each row puts
// one attack into the sample tree, runs the real binary, and checks that
// nothing outside the configured directories was read into an area, written
// or removed (a decoy directory beside the tree stays as it was), that the
// screen and the logs carry no escape codes, and that what a sender sizes is
// bounded.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "filebase/members.h"
#include "platform/dospath.h"
#include "tests/fidonet.h"
#include "tests/sampletree.h"
#include "tests/testutil.h"

namespace mr {
namespace {

class HostileTest : public SampleTreeTest {
 protected:
  void SetUp() override {
    SampleTreeTest::SetUp();
    // The sample's own TICs first, so the inbound holds only the attack.
    ASSERT_EQ(0, RunProgram(MOSSRAKE_BIN, {"TIC"}, tree_).code);
    decoy_ = tree_ + ".decoy";
    MakeDirs(decoy_);
    WriteFile(decoy_ + "/secret.txt", "the sysop's secret\n");
  }
  void TearDown() override {
    if (system(("rm -rf '" + decoy_ + "'").c_str()) != 0) {
    }
    SampleTreeTest::TearDown();
  }
  void Tic(const std::string& name, const std::string& body) { WriteFile(P("c/INBOUND/" + name), body); }
  RunResult RunTic() {
    // Bounded: a run that hangs on a FIFO fails the test instead of the suite.
    RunResult r = RunProgram("/usr/bin/timeout", {"60", MOSSRAKE_BIN, "TIC"}, tree_);
    EXPECT_NE(124, r.code) << "the run hung";
    EXPECT_EQ(std::string::npos, r.out.find('\x1b')) << "an escape code reached the screen";
    EXPECT_EQ(std::string::npos, ReadFile(P("MOSSFERN.LOG")).find('\x1b')) << "an escape code reached the log";
    EXPECT_EQ(std::string::npos, ReadFile(P("NEWFILES.TXT")).find('\x1b')) << "an escape code reached the announcement";
    EXPECT_EQ("the sysop's secret\n", ReadFile(decoy_ + "/secret.txt")) << "the decoy outside the tree was touched";
    return r;
  }
  // The entries of area 1 by name.
  std::vector<std::string> Area1() {
    std::vector<std::string> names;
    for (const auto& h : Records<FILESHDRrecord>(ReadFile(P("c/RA/FDB/HDR/FDB1.HDR")))) names.push_back(h.Name.str());
    return names;
  }
  bool Listed(const std::string& name) {
    for (const std::string& n : Area1())
      if (n == name) return true;
    return false;
  }
  std::string decoy_;
};

TEST_F(HostileTest, NamesWithBackslashesNeverLeaveTheInbound) {
  const std::string config = ReadFile(P("c/RA/CONFIG.RA"));
  // "X.ZIP arrived as ..\RA\CONFIG.RA": the renamed-file search must not take it.
  WriteFile(P("c/INBOUND/..\\RA\\CONFIG.RA"), config);
  Tic("X.TIC", "Area UTILS\r\nFile X.ZIP\r\nDesc x\r\nCrc " + Crc(config) + "\r\n");
  // A TIC whose Linux name walks into another directory.
  MakeDirs(P("c/RA/OTHER"));
  const std::string victim = "Area UTILS\r\nFile VICTIM.TXT\r\nDesc v\r\n";
  WriteFile(P("c/RA/OTHER/VICTIM.TIC"), victim);
  WriteFile(P("c/RA/OTHER/VICTIM.TXT"), "victim");
  WriteFile(P("c/INBOUND/..\\RA\\OTHER\\VICTIM.TIC"), victim);
  // And one that leaves the tree.
  WriteFile(P("c/INBOUND/..\\..\\..\\" + decoy_.substr(decoy_.rfind('/') + 1) + "\\secret.txt"), "decoy");
  RunResult r = RunTic();
  EXPECT_EQ(config, ReadFile(P("c/RA/CONFIG.RA")));
  EXPECT_FALSE(Exists(P("c/FILES/UTILS/X.ZIP")));
  EXPECT_FALSE(Listed("X.ZIP"));
  EXPECT_EQ(victim, ReadFile(P("c/RA/OTHER/VICTIM.TIC")));
  EXPECT_EQ("victim", ReadFile(P("c/RA/OTHER/VICTIM.TXT")));
  EXPECT_FALSE(Listed("VICTIM.TXT"));
  EXPECT_EQ(std::string::npos, r.out.find("VICTIM")) << r.out;
}

TEST_F(HostileTest, FifosDevicesAndLinksAreNoAnnouncedFiles) {
  ASSERT_EQ(0, mkfifo(P("c/INBOUND/FIFO.ZIP").c_str(), 0644));
  Tic("FIFO.TIC", "Area UTILS\r\nFile FIFO.ZIP\r\nDesc f\r\nCrc 00000000\r\n");
  ASSERT_EQ(0, symlink("/dev/zero", P("c/INBOUND/ZERO.ZIP").c_str()));
  Tic("ZERO.TIC", "Area UTILS\r\nFile ZERO.ZIP\r\nDesc z\r\nCrc 00000000\r\n");
  // A link to a file outside, with the CRC and size it really has.
  const std::string secret = ReadFile(decoy_ + "/secret.txt");
  ASSERT_EQ(0, symlink((decoy_ + "/secret.txt").c_str(), P("c/INBOUND/P.ZIP").c_str()));
  Tic("P.TIC", "Area UTILS\r\nFile P.ZIP\r\nDesc p\r\nSize " + std::to_string(secret.size()) + "\r\nCrc " +
                   Crc(secret) + "\r\n");
  // A linked TIC is no TIC.
  WriteFile(decoy_ + "/LINKED.TIC", "Area UTILS\r\nFile README.TXT\r\nDesc l\r\n");
  ASSERT_EQ(0, symlink((decoy_ + "/LINKED.TIC").c_str(), P("c/INBOUND/LINKED.TIC").c_str()));
  // A legitimate TIC after them still runs.
  Tic("GOOD.TIC", "Area UTILS\r\nFile GOOD.TXT\r\nDesc good\r\nCrc " + Crc("good") + "\r\n");
  WriteFile(P("c/INBOUND/GOOD.TXT"), "good");
  RunResult r = RunTic();
  for (const char* n : {"FIFO.ZIP", "ZERO.ZIP", "P.ZIP"}) {
    EXPECT_FALSE(Listed(n)) << n;
    EXPECT_FALSE(Exists(P(std::string("c/FILES/UTILS/") + n))) << n;
  }
  EXPECT_NE(std::string::npos, r.out.find("P.ZIP is not a plain file")) << r.out;
  EXPECT_TRUE(Exists(P("c/INBOUND/BAD/P.TIC")));
  EXPECT_TRUE(Listed("GOOD.TXT")) << r.out;
  EXPECT_TRUE(Exists(decoy_ + "/LINKED.TIC"));
  EXPECT_NE(std::string::npos, r.out.find("LINKED.TIC is a link")) << r.out;
}

TEST_F(HostileTest, ATicNeverAnnouncesATic) {
  const std::string self = "Area UTILS\r\nFile SELF.TIC\r\nDesc me\r\nPw SECRETPW\r\n";
  Tic("SELF.TIC", self);
  const std::string other = "Area UTILS\r\nFile OTHER.TXT\r\nDesc other link's\r\nCrc " + Crc("o") + "\r\n";
  Tic("B.TIC", other);
  WriteFile(P("c/INBOUND/OTHER.TXT"), "o");
  Tic("A.TIC", "Area UTILS\r\nFile B.TIC\r\nDesc steals B\r\n");
  RunResult r = RunTic();
  EXPECT_FALSE(Listed("SELF.TIC"));
  EXPECT_FALSE(Listed("B.TIC"));
  EXPECT_FALSE(Exists(P("c/FILES/UTILS/SELF.TIC")));
  EXPECT_FALSE(Exists(P("c/FILES/UTILS/B.TIC")));
  // B's own announcement still comes through.
  EXPECT_TRUE(Listed("OTHER.TXT")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("SECRETPW"));
  EXPECT_EQ(std::string::npos, ReadFile(P("MOSSFERN.LOG")).find("SECRETPW"));
}

// Quoting holds for one shell; a template that runs a shell itself reads
// the name again. A name a shell would read is never given to a command:
// its TIC is quarantined; plain names still reach the upload processor.
TEST_F(HostileTest, ShellCharactersInNamesRunNothing) {
  const char* templates[] = {"echo \"%s\" >> ulp.log", "sh -c 'echo %s >> ulp.log'", "sh -c \"echo %s >> ulp.log\"",
                             "eval echo %s >> ulp.log", "echo \"$(basename %s)\" >> ulp.log"};
  const char* names[] = {"$(id)", "`id`.ZIP", "&id&.ZIP", "A'B&C.ZIP", "X$IFS$9Y", "!1.ZIP", "A(B).ZIP", "{AB}.ZIP"};
  const std::string base = ReadFile(P("MOSSFERN.INI"));
  for (const char* tpl : templates) {
    std::string ini = base;
    ini.replace(ini.find("[UTILS]\r\nRAArea=1\r\n"), 19,
                std::string("[UTILS]\r\nRAArea=1\r\nRunUploadProcessor=1\r\nUploadProcessorCommandString=") + tpl +
                    "\r\n");
    WriteFile(P("MOSSFERN.INI"), ini);
    int i = 0;
    for (const char* n : names) {
      WriteFile(P(std::string("c/INBOUND/") + n), "n");
      Tic("S" + std::to_string(i++) + ".TIC", std::string("Area UTILS\r\nFile ") + n + "\r\nDesc s\r\nCrc " + Crc("n") + "\r\n");
    }
    WriteFile(P("c/INBOUND/PLAIN.ZIP"), "p");
    Tic("P.TIC", "Area UTILS\r\nFile PLAIN.ZIP\r\nDesc p\r\nCrc " + Crc("p") + "\r\n");
    RunResult r = RunTic();
    const std::string ulp = ReadFile(P("ulp.log"));
    EXPECT_NE(std::string::npos, ulp.find("PLAIN.ZIP")) << tpl << "\n" << ulp;
    EXPECT_EQ(std::string::npos, ulp.find("uid=")) << tpl << ": a name ran a command\n" << ulp;
    EXPECT_EQ(1u, std::count(ulp.begin(), ulp.end(), '\n')) << tpl << ": only the plain name\n" << ulp;
    for (const char* n : names) {
      EXPECT_NE(std::string::npos, r.out.find(std::string("  ") + n + " holds a character a shell reads"))
          << tpl << " " << n << r.out;
      EXPECT_TRUE(Exists(P("c/INBOUND/BAD/" + UpperAscii(n)))) << tpl << " " << n;
      EXPECT_FALSE(Listed(n)) << n;
    }
    ASSERT_EQ(0, system(("rm -rf '" + P("c/INBOUND/BAD") + "'/* '" + P("ulp.log") + "'").c_str()));
  }
  WriteFile(P("MOSSFERN.INI"), base);
  // Names DOS cannot hold are refused outright.
  WriteFile(P("c/INBOUND/A B;C"), "n");
  Tic("BAD.TIC", "Area UTILS\r\nFile A B;C\r\nDesc b\r\n");
  RunResult r = RunTic();
  EXPECT_NE(std::string::npos, r.out.find("A B;C is not a plain DOS file name")) << r.out;
  // Without a command such a name is taken as it always was.
  WriteFile(P("c/INBOUND/A(B).ZIP"), "n");
  Tic("Q.TIC", std::string("Area DOCS\r\nFile A(B).ZIP\r\nDesc q\r\nCrc ") + Crc("n") + "\r\n");
  r = RunTic();
  EXPECT_TRUE(Exists(P("c/FILES/DOCS/A(B).ZIP"))) << r.out;
}

// A long name with a blank: the archiver is given its 8.3 name in the file
// base, so the file is entered; the upload processor would be given the
// inbound's name, so with it the TIC is quarantined.
TEST_F(HostileTest, ALongNameWithABlankReachesNoCommand) {
  const std::string n = "info pack 2026.zip";
  WriteFile(P("c/INBOUND/" + n), "n");
  Tic("L.TIC", "Area UTILS\r\nFile " + n + "\r\nDesc l\r\nCrc " + Crc("n") + "\r\n");
  RunResult r = RunTic();
  EXPECT_TRUE(Listed("INFOPA~1.ZIP")) << r.out;
  EXPECT_EQ("n", ReadFile(P("c/FILES/UTILS/INFOPA~1.ZIP"))) << r.out;
  const std::string base = ReadFile(P("MOSSFERN.INI"));
  std::string ini = base;
  ini.replace(ini.find("[UTILS]\r\nRAArea=1\r\n"), 19,
              "[UTILS]\r\nRAArea=1\r\nRunUploadProcessor=1\r\nUploadProcessorCommandString=echo %s >> ulp.log\r\n");
  WriteFile(P("MOSSFERN.INI"), ini);
  const std::string m = "other pack.zip";
  WriteFile(P("c/INBOUND/" + m), "m");
  Tic("M.TIC", "Area UTILS\r\nFile " + m + "\r\nDesc m\r\nCrc " + Crc("m") + "\r\n");
  r = RunTic();
  EXPECT_NE(std::string::npos, r.out.find("  " + m + " holds a character a shell reads")) << r.out;
  EXPECT_FALSE(Exists(P("ulp.log")));
  EXPECT_FALSE(Listed("OTHERP~1.ZIP"));
  // (under the case of the quarantine's other files, as any new name there)
  EXPECT_EQ(P("c/INBOUND/BAD/OTHER PACK.ZIP") + "\n", Shell("find '" + P("c/INBOUND/BAD") + "' -iname '" + m + "'"));
  WriteFile(P("MOSSFERN.INI"), base);
}

// An archive bomb: a small ZIP whose FILE_ID.DIZ unpacks to 256 MiB. The
// archiver never writes more than the description can hold.
TEST_F(HostileTest, AnArchiveBombWritesAtMost64KiB) {
  if (system("command -v zip >/dev/null") != 0) GTEST_SKIP() << "zip is not installed";
  MakeDirs(P("work"));
  ASSERT_EQ(0, system(("cd '" + P("work") + "' && yes 'a line of a bomb' | head -c 268435456 > FILE_ID.DIZ && "
                       "zip -q -9 ../c/INBOUND/BOMB.ZIP FILE_ID.DIZ && rm FILE_ID.DIZ").c_str()));
  const std::string zip = ReadFile(P("c/INBOUND/BOMB.ZIP"));
  EXPECT_LT(zip.size(), 2u * 1024 * 1024);
  const std::string sample_ini = ReadFile(P("mossrake.ini"));
  // Read in this process, and by the archiver's template.
  for (bool in_process : {true, false}) {
    if (in_process && !InProcessArchives()) continue;
    SCOPED_TRACE(in_process ? "in process" : "the template");
    Tic("BOMB.TIC", "Area UTILS\r\nFile BOMB.ZIP\r\nDesc bomb\r\nCrc " + Crc(zip) + "\r\n");
    WriteFile(P("c/INBOUND/BOMB.ZIP"), zip);
    // The sample's template, with the size of what came out noted beside it
    // (";" would start a comment in mossrake.ini).
    std::string ini = sample_ini;
    const std::string tpl = "uncompress=unzip -o -qq -C ^s ^d >/dev/null 2>&1";
    ASSERT_NE(std::string::npos, ini.find(tpl));
    ini.replace(ini.find(tpl), tpl.size(),
                std::string(in_process ? "" : "InProcess=0\r\n") +
                    "uncompress=(unzip -o -qq -C ^s ^d >/dev/null 2>&1 || true) && wc -c < FILE_ID.DIZ > out.size");
    WriteFile(P("mossrake.ini"), ini);
    unlink(P("c/RA/TEMP/out.size").c_str());
    RunResult r = RunTic();
    const std::string out = ReadFile(P("c/RA/TEMP/out.size"));
    if (in_process) {
      EXPECT_TRUE(out.empty()) << "no archiver ran";
    } else {
      ASSERT_FALSE(out.empty()) << r.out;
      EXPECT_LE(atol(out.c_str()), 64 * 1024 + 4096) << "the archiver wrote past the limit";
    }
    auto h = Records<FILESHDRrecord>(ReadFile(P("c/RA/FDB/HDR/FDB1.HDR")));
    ASSERT_FALSE(h.empty());
    ASSERT_EQ("BOMB.ZIP", h.back().Name.str()) << r.out;
    const std::string txt = ReadFile(P("c/RA/FDB/TXT/FDB1.TXT"));
    const std::string desc = txt.substr(static_cast<size_t>(h.back().LongDescPtr));
    EXPECT_LE(desc.size(), 64u * 1024 + 1);
    EXPECT_EQ(0u, desc.find("a line of a bomb"));
    EXPECT_EQ('\n', desc[desc.size() - 2]) << "cut back to a line end";
    // The next case's file is the same again: the history would refuse it.
    WriteFile(P("c/RA/FDB/HDR/FDB1.HDR"), "");
    WriteFile(P("c/RA/FDB/IDX/FDB1.IDX"), "");
  }
}

// Placing a file replaces a link in the file base itself, never what it
// points at; an incoming file with another name elsewhere (a hard link to
// CONFIG.RA) is copied, and the shared file keeps its owner and mode.
TEST_F(HostileTest, LinksInTheFileBaseAndTheInboundAreNeverWrittenThrough) {
  struct Case {
    const char* keys;
    const char* name;
  } cases[] = {{"DeleteIncoming=1", "X.ZIP"}, {"DeleteIncoming=0", "Y.ZIP"}};
  for (const Case& c : cases) {
    std::string ini = ReadFile(P("MOSSFERN.INI"));
    const std::string was = ini;
    ini.replace(ini.find("[UTILS]\r\nRAArea=1\r\n"), 19, std::string("[UTILS]\r\nRAArea=1\r\n") + c.keys + "\r\n");
    WriteFile(P("MOSSFERN.INI"), ini);
    const std::string in_base = P(std::string("c/FILES/UTILS/") + c.name);
    ASSERT_EQ(0, symlink((decoy_ + "/secret.txt").c_str(), in_base.c_str()));
    WriteFile(P(std::string("c/INBOUND/") + c.name), "the new file");
    Tic("X.TIC", std::string("Area UTILS\r\nFile ") + c.name + "\r\nDesc x\r\nCrc " + Crc("the new file") + "\r\n");
    RunResult r = RunTic();  // checks the decoy
    struct stat st;
    ASSERT_EQ(0, lstat(in_base.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.keys << ": the link was not replaced" << r.out;
    EXPECT_EQ("the new file", ReadFile(in_base)) << c.keys;
    WriteFile(P("MOSSFERN.INI"), was);
  }
  const std::string config = P("c/RA/CONFIG.RA");
  ASSERT_EQ(0, chmod(config.c_str(), 0600));
  struct stat before;
  ASSERT_EQ(0, stat(config.c_str(), &before));
  ASSERT_EQ(0, link(config.c_str(), P("c/INBOUND/CFG.ZIP").c_str()));
  Tic("CFG.TIC", "Area UTILS\r\nFile CFG.ZIP\r\nDesc c\r\nCrc " + Crc(ReadFile(config)) + "\r\n");
  const RunResult r = RunTic();
  struct stat after, placed;
  ASSERT_EQ(0, stat(config.c_str(), &after)) << r.out;
  EXPECT_EQ(before.st_mode, after.st_mode) << "the shared file was chmodded";
  EXPECT_EQ(before.st_uid, after.st_uid);
  EXPECT_EQ(before.st_gid, after.st_gid);
  EXPECT_EQ(before.st_ino, after.st_ino);
  if (stat(P("c/FILES/UTILS/CFG.ZIP").c_str(), &placed) == 0) {
    EXPECT_NE(before.st_ino, placed.st_ino) << "the file base shares CONFIG.RA's inode";
  }
}

// A name with a line end or a tab is no mailer's doing: such a TIC is
// quarantined under a name without them, and never read.
TEST_F(HostileTest, ControlCharactersInTicNamesAreQuarantined) {
  for (const char* name : {"A\nB.TIC", "TAB\tX.TIC", "CR\rY.TIC"}) {
    WriteFile(P("c/INBOUND/N.ZIP"), "n");
    Tic(name, "Area UTILS\r\nFile N.ZIP\r\nDesc n\r\nCrc " + Crc("n") + "\r\n");
    const RunResult r = RunTic();
    EXPECT_NE(std::string::npos, r.out.find("  The TIC's name holds a control character")) << r.out;
    EXPECT_FALSE(Listed("N.ZIP"));
    EXPECT_FALSE(Exists(P(std::string("c/INBOUND/") + name)));
    EXPECT_EQ("", Shell("find '" + P("c/INBOUND") + "' -name '*[[:cntrl:]]*'")) << name;
    ASSERT_EQ(0, system(("rm -rf '" + P("c/INBOUND/BAD") + "'/* '" + P("c/INBOUND/N.ZIP") + "'").c_str()));
  }
}

TEST_F(HostileTest, EscapeCodesNeverReachTheTerminalOrTheLogs) {
  Tic("E.TIC", "Area UTILS\x1b]0;title\a\r\nFile E.TXT\r\nDesc \x1b[2Jwiped\x1b[31m\r\nCrc " + Crc("e") + "\r\n");
  Tic("F.TIC", "Area UTILS\r\nFile F.TXT\r\nDesc \x1b[2Jcleared\r\nCrc " + Crc("f") + "\r\n");
  WriteFile(P("c/INBOUND/E.TXT"), "e");
  WriteFile(P("c/INBOUND/F.TXT"), "f");
  RunResult r = RunTic();  // checks screen, MOSSFERN.LOG and NEWFILES.TXT
  EXPECT_NE(std::string::npos, r.out.find("^[[2Jcleared")) << r.out;
  EXPECT_TRUE(Listed("F.TXT"));
}

// A backspace goes out raw in no locale, nor the 8-bit CSI (0x9B) where
// the terminal takes bytes as they are.
TEST_F(HostileTest, BackspacesAndEightBitControlsAreShownAsCodes) {
  for (const char* locale : {"C", "C.UTF-8"}) {
    Tic("E.TIC", "Area UTILS\r\nFile E.TXT\r\nDesc evil\x9b" "2J\x08\x08 gone\r\nCrc " + Crc("e") + "\r\n");
    WriteFile(P("c/INBOUND/E.TXT"), "e");
    const RunResult r = RunProgram(MOSSRAKE_BIN, {"TIC"}, tree_, {std::string("LC_ALL=") + locale});
    EXPECT_EQ(std::string::npos, r.out.find('\x08')) << locale << ": a backspace reached the terminal";
    if (std::string(locale) == "C") {
      EXPECT_EQ(std::string::npos, r.out.find('\x9b')) << "the 8-bit CSI reached the terminal";
      EXPECT_NE(std::string::npos, r.out.find("evil<9B>2J^H^H gone")) << r.out;
    } else {
      EXPECT_NE(std::string::npos, r.out.find("evil\xc2\xa2" "2J^H^H gone")) << r.out;  // CP437 0x9B is a cent sign
    }
  }
}

TEST_F(HostileTest, SizesTheSenderChoosesAreBounded) {
  // A TIC over 64 KiB, and one of 1,001 description lines.
  Tic("HUGE.TIC", "Area UTILS\r\nFile HUGE.TXT\r\n" + std::string(70 * 1024, 'D') + "\r\n");
  std::string many = "Area UTILS\r\nFile MANY.TXT\r\n";
  for (int i = 0; i < 1001; ++i) many += "Desc line\r\n";
  Tic("MANY.TIC", many);
  WriteFile(P("c/INBOUND/HUGE.TXT"), "h");
  WriteFile(P("c/INBOUND/MANY.TXT"), "m");
  // A file of 2 GiB (sparse): its size does not fit the 32-bit Size field.
  {
    FILE* f = fopen(P("c/INBOUND/BIG.BIN").c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(0, ftruncate(fileno(f), 2147483648LL));
    fclose(f);
  }
  Tic("BIG.TIC", "Area UTILS\r\nFile BIG.BIN\r\nDesc big\r\nSize 2147483648\r\nCrc 00000000\r\n");
  RunResult r = RunTic();
  EXPECT_FALSE(Listed("HUGE.TXT"));
  EXPECT_FALSE(Listed("MANY.TXT"));
  EXPECT_FALSE(Listed("BIG.BIN"));
  EXPECT_TRUE(Exists(P("c/INBOUND/BAD/HUGE.TIC")));
  EXPECT_TRUE(Exists(P("c/INBOUND/BAD/MANY.TIC")));
  EXPECT_TRUE(Exists(P("c/INBOUND/BIG.TIC")));
  EXPECT_NE(std::string::npos, r.out.find("BIG.BIN is 2 GiB or larger")) << r.out;
  unlink(P("c/INBOUND/BIG.BIN").c_str());
}

TEST_F(HostileTest, TheTextFileNeverPassesTwoGiB) {
  const std::string txt = P("c/RA/FDB/TXT/FDB1.TXT");
  const int64_t before = static_cast<int64_t>(ReadFile(txt).size());
  {
    FILE* f = fopen(txt.c_str(), "r+b");
    ASSERT_TRUE(f);
    ASSERT_EQ(0, ftruncate(fileno(f), 2147483647LL - 8));
    fclose(f);
  }
  Tic("T.TIC", "Area UTILS\r\nFile T.TXT\r\nDesc a description longer than eight bytes\r\nCrc " + Crc("t") + "\r\n");
  WriteFile(P("c/INBOUND/T.TXT"), "t");
  const size_t hdr_before = Area1().size();
  RunResult r = RunTic();
  EXPECT_EQ(hdr_before, Area1().size());
  EXPECT_NE(std::string::npos, r.out.find("would grow past 2 GiB")) << r.out;
  EXPECT_TRUE(Exists(P("c/INBOUND/T.TIC")));
  struct stat st;
  ASSERT_EQ(0, stat(txt.c_str(), &st));
  EXPECT_EQ(2147483647LL - 8, st.st_size);
  (void)before;
}

TEST_F(HostileTest, ADescriptionInAnArchiveIsCutAt64KiB) {
  if (system("command -v zip >/dev/null") != 0) GTEST_SKIP() << "zip is not installed";
  std::string diz;
  for (int i = 0; i < 4000; ++i) diz += "line " + std::to_string(i) + " of a very long FILE_ID.DIZ\r\n";
  MakeDirs(P("work"));
  WriteFile(P("work/FILE_ID.DIZ"), diz);
  ASSERT_EQ(0, system(("cd '" + P("work") + "' && zip -q ../c/INBOUND/LONG.ZIP FILE_ID.DIZ").c_str()));
  const std::string zip = ReadFile(P("c/INBOUND/LONG.ZIP"));
  Tic("LONG.TIC", "Area UTILS\r\nFile LONG.ZIP\r\nDesc long\r\nCrc " + Crc(zip) + "\r\n");
  RunResult r = RunTic();
  auto h = Records<FILESHDRrecord>(ReadFile(P("c/RA/FDB/HDR/FDB1.HDR")));
  ASSERT_FALSE(h.empty());
  ASSERT_EQ("LONG.ZIP", h.back().Name.str()) << r.out;
  const std::string txt = ReadFile(P("c/RA/FDB/TXT/FDB1.TXT"));
  const std::string desc = txt.substr(static_cast<size_t>(h.back().LongDescPtr));
  EXPECT_LE(desc.size(), 64u * 1024 + 1);
  EXPECT_EQ('\0', desc.back());
  EXPECT_EQ('\n', desc[desc.size() - 2]) << "cut inside a line";
  EXPECT_EQ(0u, desc.find("line 0 of"));
}

TEST_F(HostileTest, ArcCommentStaysInItsTree) {
  if (system("command -v zip >/dev/null") != 0) GTEST_SKIP() << "zip is not installed";
  ASSERT_EQ(0, symlink("..", P("c/FILES/UTILS/LOOP").c_str()));
  WriteFile(P("greet.txt"), "hello\r\n");
  RunResult r = RunProgram(MOSSRAKE_BIN, {"ARCCOMMENT", "greet.txt", "C:\\FILES\\UTILS"}, tree_);
  EXPECT_EQ(0, r.code);
  size_t n = 0;
  for (size_t at = 0; (at = r.out.find("OLDUTIL.ZIP:", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(1u, n) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("LOOP")) << r.out;
}

}  // namespace
}  // namespace mr
