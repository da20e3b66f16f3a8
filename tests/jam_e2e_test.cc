// POST end to end on the sample tree, whose message areas are JAM bases:
// 1 local (SYSOP), 2 netmail, 3 unused, 4 and 5 echomail (FIDOTEST with its
// own Origin line, the system's AKA 2:280/1). Every field of a post is read
// back with the tests' own decoder; rareader lists it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "jam/jambase.h"
#include "tests/jamdecode.h"
#include "tests/sampletree.h"
#include "tests/testutil.h"

namespace mr {
namespace {

class PostTest : public SampleTreeTest {
 protected:
  RunResult Mossrake(const std::vector<std::string>& words) { return RunProgram(MOSSRAKE_BIN, words, tree_); }
  std::string Base(const char* tag) { return P(std::string("c/RA/MSGBASE/") + tag); }
};

bool IsHex8(const std::string& s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (!isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

TEST_F(PostTest, AnEchomailPostAsALocalPosterWritesIt) {
  WriteFile(P("RULES.TXT"), "Be kind.\r\nNo\tbinaries.\n\xC4 CP437 stays\r\n\x1A");
  const RunResult r =
      Mossrake({"POST", "4", "RULES.TXT", "FROM", "The", "Moderator", "TO", "All", "Readers", "SUBJECT", "Echo", "rules"});
  ASSERT_EQ(0, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Posted as message 1 of FN: FIDOTEST (C:\\RA\\MSGBASE\\FIDOTEST).")) << r.out;
  JamDecoded d;
  ASSERT_EQ("", DecodeJam(Base("FIDOTEST"), &d));
  EXPECT_EQ(1u, d.active);
  EXPECT_EQ(1u, d.mod);
  ASSERT_EQ(1u, d.msgs.size());
  const JamDecoded::Msg& m = d.msgs[0];
  EXPECT_EQ(1u, m.number);
  EXPECT_EQ(0x01000001u, m.attribute) << "LOCAL|TYPEECHO, never SENT";
  EXPECT_EQ(JamCrc("all readers"), m.to_crc);
  EXPECT_EQ("The Moderator", MsgField(m, 2));
  EXPECT_EQ("All Readers", MsgField(m, 3));
  EXPECT_EQ("Echo rules", MsgField(m, 6));
  EXPECT_EQ("2:280/1", MsgField(m, 0));
  EXPECT_EQ("", MsgField(m, 1)) << "no DADDRESS outside netmail";
  const std::string msgid = MsgField(m, 4);
  ASSERT_EQ(0u, msgid.find("2:280/1 ")) << msgid;
  EXPECT_TRUE(IsHex8(msgid.substr(8))) << msgid;
  EXPECT_EQ(JamCrc(msgid), m.msgid_crc);
  EXPECT_EQ("MOSSRAKE " MOSSRAKE_VERSION, MsgField(m, 7));
  std::vector<std::string> kludges;
  for (const auto& f : m.fields)
    if (f.first == 2000) kludges.push_back(f.second);
  ASSERT_EQ(2u, kludges.size());
  EXPECT_EQ("CHRS: CP437 2", kludges[0]);
  EXPECT_EQ(0u, kludges[1].find("TZUTC: ")) << kludges[1];
  EXPECT_EQ(std::string::npos, kludges[1].find('+')) << "east has no sign";
  EXPECT_EQ("Be kind.\rNo\tbinaries.\r\xC4 CP437 stays\r--- MOSSRAKE " MOSSRAKE_VERSION
            "\r * Origin: Mossrake Sample BBS (2:280/1)\r",
            m.text);
  EXPECT_EQ("C:\\RA\\MSGBASE\\FIDOTEST 1\r\n", ReadFile(P("c/RA/MSGBASE/ECHOMAIL.JAM")));
  // A second post: the next number, its line after the first.
  const RunResult again = Mossrake({"POST", "4", "RULES.TXT"});
  ASSERT_EQ(0, again.code) << again.out;
  d = JamDecoded();
  ASSERT_EQ("", DecodeJam(Base("FIDOTEST"), &d));
  ASSERT_EQ(2u, d.msgs.size()) << again.out;
  EXPECT_EQ("RULES.TXT", MsgField(d.msgs[1], 6)) << "the subject defaults to the file's name";
  EXPECT_EQ("Sample Sysop", MsgField(d.msgs[1], 2)) << "the sender to CONFIG.RA's sysop";
  EXPECT_EQ("All", MsgField(d.msgs[1], 3));
  EXPECT_NE(MsgField(d.msgs[0], 4), MsgField(d.msgs[1], 4)) << "a MSGID of its own";
  EXPECT_EQ("C:\\RA\\MSGBASE\\FIDOTEST 1\r\nC:\\RA\\MSGBASE\\FIDOTEST 2\r\n",
            ReadFile(P("c/RA/MSGBASE/ECHOMAIL.JAM")));
  // rareader lists it, by its name alone or its .JHR.
  const RunResult list = RunProgram(RAREADER_BIN, {"--text", "C:\\RA\\MSGBASE\\FIDOTEST"}, tree_);
  EXPECT_EQ(0, list.code) << list.out;
  for (const char* want : {"ActiveMsgs=2", "1: Attribute=LOCAL TYPEECHO Written=", "  SENDERNAME=\"The Moderator\"",
                           "  RECEIVERNAME=\"All Readers\"", "  SUBJECT=\"Echo rules\"", "  OADDRESS=\"2:280/1\"",
                           "  FTSKLUDGE=\"CHRS: CP437 2\"", "  | \"No\\x09binaries.\"", "  | \" * Origin: Mossrake"})
    EXPECT_NE(std::string::npos, list.out.find(want)) << want << "\n" << list.out;
  const RunResult by_jhr = RunProgram(RAREADER_BIN, {"c/RA/MSGBASE/FIDOTEST.jhr"}, tree_);
  EXPECT_EQ(0, by_jhr.code);
  EXPECT_NE(std::string::npos, by_jhr.out.find("ActiveMsgs=2")) << by_jhr.out;
  EXPECT_EQ(std::string::npos, by_jhr.out.find("  | ")) << "the text only with --text";
}

// The attribute word by area type, and what each type adds.
TEST_F(PostTest, ALocalAreaTakesLocalAndTypeLocalAndNoOrigin) {
  WriteFile(P("NOTE.TXT"), "For the sysop\n");
  ASSERT_EQ(0, Mossrake({"POST", "1", "NOTE.TXT"}).code);
  JamDecoded d;
  ASSERT_EQ("", DecodeJam(Base("SYSOP"), &d));
  ASSERT_EQ(1u, d.msgs.size());
  EXPECT_EQ(0x00800001u, d.msgs[0].attribute) << "LOCAL|TYPELOCAL";
  EXPECT_EQ("For the sysop\r", d.msgs[0].text);
  EXPECT_FALSE(Exists(P("c/RA/MSGBASE/ECHOMAIL.JAM"))) << "nothing for the tosser to send";
}

// What is refused posts nothing, says why, and ends with 4 (a word of its
// own with 6).
TEST_F(PostTest, RefusedPostsChangeNoBase) {
  WriteFile(P("OK.TXT"), "fine\n");
  WriteFile(P("BELL.TXT"), "ring\x07\n");
  WriteFile(P("BIG.TXT"), std::string(64 * 1024 + 1, 'x'));
  struct Case {
    std::vector<std::string> words;
    int code;
    const char* says;
  } cases[] = {
      {{"POST", "2", "OK.TXT"}, 4, "message area 2 (FN: NETMAIL) is a netmail area"},
      {{"POST", "3", "OK.TXT"}, 4, "message area 3 is not in use"},
      {{"POST", "9", "OK.TXT"}, 4, "message area 9 does not exist"},
      {{"POST", "4", "BELL.TXT"}, 4, "BELL.TXT holds a control character (7) in line 1"},
      {{"POST", "4", "BIG.TXT"}, 4, "BIG.TXT is larger than 64 KiB"},
      {{"POST", "4", "MISSING.TXT"}, 4, "could not open MISSING.TXT"},
      {{"POST", "4", "OK.TXT", "CC", "x"}, 6, "POST takes FROM, TO or SUBJECT here, not CC"},
      {{"POST", "4", "OK.TXT", "TO", "a", "TO", "b"}, 6, "TO is given twice"},
      {{"POST", "0", "OK.TXT"}, 6, "area 0 is outside 1-65535"},
  };
  const Snapshot before = TakeSnapshot(P("c/RA/MSGBASE"));
  for (const Case& c : cases) {
    const RunResult r = Mossrake(c.words);
    EXPECT_EQ(c.code, r.code) << c.says << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.says)) << r.out;
    EXPECT_TRUE(before == TakeSnapshot(P("c/RA/MSGBASE"))) << c.says;
  }
}

// A tosser holding the base's lock: the post waits SharedFileTimeOut, then
// gives up whole with 4.
TEST_F(PostTest, ATosserHoldingTheLockKeepsThePostOut) {
  std::string ini = ReadFile(P("mossrake.ini"));
  const size_t at = ini.find("SharedFileTimeOut=10");
  ASSERT_NE(std::string::npos, at);
  WriteFile(P("mossrake.ini"), ini.replace(at, 20, "SharedFileTimeOut=1"));
  WriteFile(P("OK.TXT"), "fine\n");
  const pid_t tosser = HoldByteLock(P("c/RA/MSGBASE/FIDOTEST.jhr"));
  ASSERT_GT(tosser, 0);
  const Snapshot before = TakeSnapshot(P("c/RA/MSGBASE"));
  const RunResult r = Mossrake({"POST", "4", "OK.TXT"});
  kill(tosser, SIGKILL);
  waitpid(tosser, nullptr, 0);
  EXPECT_EQ(4, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("FIDOTEST.jhr is locked by another program")) << r.out;
  EXPECT_TRUE(before == TakeSnapshot(P("c/RA/MSGBASE")));
  EXPECT_EQ(0, Mossrake({"POST", "4", "OK.TXT"}).code) << "and goes in once the lock is free";
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// The sample's TIC run announces the files it added in FN: FIDOTEST (area
// 4, AnnounceArea=4), once; a dry run only says so.
TEST_F(PostTest, ATicRunAnnouncesWhatItAddedOnce) {
  const RunResult dry = Mossrake({"TIC", "DRYRUN"});
  EXPECT_NE(std::string::npos,
            dry.out.find("Would post 3 new file(s) in 1 message(s) to message area 4 (FN: FIDOTEST).")) << dry.out;
  JamDecoded d;
  ASSERT_EQ("", DecodeJam(Base("FIDOTEST"), &d));
  EXPECT_TRUE(d.msgs.empty()) << "a dry run posts nothing";
  const RunResult r = Mossrake({"TIC"});
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Announced in message 1 of FN: FIDOTEST.")) << r.out;
  ASSERT_EQ("", DecodeJam(Base("FIDOTEST"), &d));
  ASSERT_EQ(1u, d.msgs.size());
  const JamDecoded::Msg& m = d.msgs[0];
  EXPECT_EQ(0x01000001u, m.attribute);
  EXPECT_EQ("Sample Sysop", MsgField(m, 2));
  EXPECT_EQ("All", MsgField(m, 3));
  EXPECT_EQ("New files", MsgField(m, 6));
  EXPECT_EQ("2:280/1", MsgField(m, 0));
  EXPECT_EQ(0u, MsgField(m, 4).find("2:280/1 ")) << "MSGID";
  EXPECT_EQ("MOSSRAKE " MOSSRAKE_VERSION, MsgField(m, 7));
  EXPECT_EQ("CHRS: CP437 2", MsgField(m, 2000));
  for (const char* want : {"\rArea 1 - Utilities\r", "\rNEWUTIL.ZIP         280  Disk catalogue, version 2.0\r",
                           "\rArea 3 - Nodelists\r", "\rArea 5 - Documents\r", "\r * Origin: Mossrake Sample BBS (2:280/1)\r"})
    EXPECT_NE(std::string::npos, m.text.find(want)) << want << "\n" << m.text;
  EXPECT_EQ(0u, m.text.find("New files received ")) << m.text;
  EXPECT_EQ("C:\\RA\\MSGBASE\\FIDOTEST 1\r\n", ReadFile(P("c/RA/MSGBASE/ECHOMAIL.JAM")));
  // Nothing new: nothing posted.
  EXPECT_EQ(0, Mossrake({"TIC"}).code);
  d = JamDecoded();
  ASSERT_EQ("", DecodeJam(Base("FIDOTEST"), &d));
  EXPECT_EQ(1u, d.msgs.size());
  // An announcement area that is netmail is said, and nothing else changes.
  std::string ini = ReadFile(P("MOSSFERN.INI"));
  ini.replace(ini.find("AnnounceArea=4"), 14, "AnnounceArea=2");
  WriteFile(P("MOSSFERN.INI"), ini);
  WriteFile(P("c/INBOUND/X.TXT"), "x");
  WriteFile(P("c/INBOUND/X.TIC"), "Area UTILS\r\nFile X.TXT\r\nDesc x\r\nCrc " + Crc("x") + "\r\n");
  const RunResult net = Mossrake({"TIC"});
  EXPECT_EQ(4, net.code) << net.out;
  EXPECT_NE(std::string::npos, net.out.find("is a netmail area; posts go into local and echomail areas; nothing was announced.")) << net.out;
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// A real JAM reader: Debian's crashmail scans the announcement out of FN:
// FIDOTEST into a packet for a downlink. Its amd64 build reads JAM's
// integers through a signed char (a byte from 80h up is misread, so it
// cannot read a message whose header holds one); only a build that reads
// them right serves, else the test says why and skips.
TEST_F(PostTest, ATosserScansTheAnnouncementOut) {
  if (system("command -v crashmail >/dev/null 2>&1") != 0) GTEST_SKIP() << "crashmail is not installed";
  ASSERT_EQ(0, Mossrake({"TIC"}).code);
  for (const char* d : {"ftn/in", "ftn/out", "ftn/tmp", "ftn/pkt"}) MakeDirs(P(d));
  WriteFile(P("cm.prefs"), "SYSOP \"Sample Sysop\"\nLOGFILE \"" + P("cm.log") + "\"\nLOGLEVEL 6\nDUPEFILE \"" +
                               P("ftn/dupes") + "\" 200\nINBOUND \"" + P("ftn/in") + "\"\nOUTBOUND \"" + P("ftn/out") +
                               "\"\nTEMPDIR \"" + P("ftn/tmp") + "\"\nCREATEPKTDIR \"" + P("ftn/tmp") +
                               "\"\nPACKETDIR \"" + P("ftn/pkt") + "\"\nDEFAULTZONE 2\nAKA 2:280/1\nDOMAIN \"FidoNet\"\n"
                               "NODE 2:280/2 \"\" \"\"\nAREA \"BAD\" 2:280/1 JAM \"" + P("ftn/BAD") + "\"\n"
                               "AREA \"FIDOTEST\" 2:280/1 JAM \"" + Base("FIDOTEST") + "\"\nEXPORT 2:280/2\n");
  const RunResult scan = RunProgram("/bin/sh", {"-c", "crashmail SETTINGS cm.prefs SCANAREA FIDOTEST 2>&1"}, tree_);
  if (scan.out.find("Failed to read message") != std::string::npos)
    GTEST_SKIP() << "the installed crashmail misreads JAM integers from 80h up (its signed char); none usable:\n"
                 << scan.out;
  const std::string packets = RunProgram("/bin/sh", {"-c", "cat '" + P("ftn") + "'/out/* '" + P("ftn") + "'/pkt/* 2>/dev/null"}, "/").out;
  EXPECT_NE(std::string::npos, packets.find("New files received")) << scan.out;
  EXPECT_NE(std::string::npos, packets.find(" * Origin: Mossrake Sample BBS (2:280/1)")) << scan.out;
  EXPECT_NE(std::string::npos, packets.find("MOSSRAKE " MOSSRAKE_VERSION)) << "its PID";
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// The README's first command ends in examples/demo: it shows the run, the
// file areas, the log and the announcement the run posted.
TEST(Demo, ShowsTheRunAndItsAnnouncement) {
  std::string bin = MOSSRAKE_BIN;
  bin = bin.substr(0, bin.rfind('/'));
  const RunResult r =
      RunProgram("/bin/sh", {std::string(MOSSRAKE_SOURCE_DIR) + "/examples/demo", bin}, "/tmp");
  EXPECT_EQ(0, r.code) << r.out;
  for (const char* want : {"=== mossrake TIC", "=== File area 1 after the run", "=== MOSSFERN.LOG",
                           "=== The announcement in message area 4", "  SUBJECT=\"New files\"",
                           "NEWUTIL.ZIP         280  Disk catalogue, version 2.0", " * Origin: Mossrake Sample BBS (2:280/1)",
                           "=== NEWFILES.TXT"})
    EXPECT_NE(std::string::npos, r.out.find(want)) << want << "\n" << r.out;
}

}  // namespace
}  // namespace mr
