#include "tic/forward.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include "common/ini.h"
#include "tests/testutil.h"
#include "tic/dupehistory.h"
#include "tic/hub.h"
#include "tic/outbound.h"

namespace mr {
namespace {

// A TIC's lines as its keywords find them: any case, blanks and tabs before
// and between, a NUL ending the text, a longer word no match.
TEST(LineAddressesTest, KeywordsAsTheLineKeywordsAre) {
  const std::vector<std::string> lines = {
      "Seenby 2:5020/1",        "  SEENBY\t2:5020/2 2:5020/3", "seenby 2:5020/4\t 2:5020/5  ",
      "SeenbyX 2:5020/9",       "Seen 2:5020/9",               std::string("SEENBY 2:5020/6\0 2:5020/9", 26),
      "SEENBY",                 "\tPath 2:5020/7 1700000000",  "Origin 2:5020/8 2:5020/9",
  };
  auto text = [](const std::vector<FtnAddress>& v) {
    std::string s;
    for (const FtnAddress& a : v) s += FormatFtnAddress(a) + " ";
    return s;
  };
  EXPECT_EQ("2:5020/1 2:5020/2 2:5020/3 2:5020/4 2:5020/5 2:5020/6 ", text(LineAddresses(lines, "SEENBY", true)));
  EXPECT_EQ("2:5020/1 2:5020/2 2:5020/4 2:5020/6 ", text(LineAddresses(lines, "SEENBY", false)));
  EXPECT_EQ("2:5020/7 ", text(LineAddresses(lines, "PATH", false)));
  EXPECT_EQ("2:5020/8 ", text(LineAddresses(lines, "ORIGIN", false)));
  // The same as LineKeyword says of each line.
  for (const std::string& l : lines) {
    std::string value;
    const std::string word = LineKeyword(l, &value);
    if (word != "SEENBY") continue;
    EXPECT_FALSE(value.find('\0') != std::string::npos) << l;
  }
}

// A line's keyword (upper case) and its value: blanks and tabs around both
// and between them go, a NUL ends the line.
TEST(LineKeywordTest, KeywordAndValueOfALine) {
  struct Case {
    std::string line, keyword, value;
  } cases[] = {
      {"Area BENCH", "AREA", "BENCH"},
      {"  area\t  BENCH files \t", "AREA", "BENCH files"},
      {"Desc\t a  b\t", "DESC", "a  b"},
      {"Crc", "CRC", ""},
      {"Crc \t ", "CRC", ""},
      {"", "", ""},
      {" \t ", "", ""},
      {std::string("File name\0 junk", 16), "FILE", "name"},
      {std::string("\0Area x", 7), "", ""},
  };
  for (const Case& c : cases) {
    std::string value = "stale";
    EXPECT_EQ(c.keyword, LineKeyword(c.line, &value)) << c.line;
    EXPECT_EQ(c.value, value) << c.line;
    EXPECT_EQ(c.keyword, LineKeyword(c.line, nullptr)) << c.line;
    if (c.keyword.empty()) continue;
    std::string is_value;
    EXPECT_TRUE(KeywordIs(c.line, c.keyword.c_str(), &is_value)) << c.line;
    EXPECT_EQ(c.value, is_value) << c.line;
    EXPECT_FALSE(KeywordIs(c.line, (c.keyword + "X").c_str(), &is_value)) << c.line;
    EXPECT_FALSE(KeywordIs(c.line, c.keyword.substr(1).c_str(), &is_value)) << c.line;
  }
}

class ForwardTest : public ScratchTest {
 protected:
  Hub Load(const std::string& ini, HubArea* area = nullptr, const std::string& tag = "NODEDIFF") {
    WriteFile("MOSSFERN.INI", ini);
    const IniRef loaded = LoadIni("MOSSFERN.INI");
    EXPECT_TRUE(loaded);
    if (!loaded) return Hub();
    if (area) *area = LoadHubArea(*loaded, tag);
    return LoadHub(*loaded);
  }
};

FtnAddress A(const char* text) {
  FtnAddress a;
  EXPECT_TRUE(ParseFtnAddress(text, &a)) << text;
  return a;
}

const char kExampleIni[] =
    "[Options]\nAddress=2:5020/2\nOutbound=/var/spool/ftn/outbound\n"
    "[NODEDIFF]\nLinks=2:5020/1 2:5020/3 2:5020/4.5\n"
    "[Links]\n2:5020/1=UPPW\n2:5020/3=PW3\n2:5020/4.5=PW45 hold\n";

// The received TIC of the worked example, as its lines.
std::vector<std::string> ExampleTic() {
  return RawTicLines(
      "Area NODEDIFF\r\nAreadesc Nodelist difference files\r\nFile NODEDIFF.A23\r\nDesc Nodediff for day 023\r\n"
      "Replaces NODEDIFF.A*\r\nOrigin 2:5020/1\r\nFrom 2:5020/1\r\nTo 2:5020/2\r\nSize 12345\r\nDate 1699999000\r\n"
      "Crc 1A2B3C4D\r\nPath 2:5020/1 1700000000 Tue Nov 14 22:13:20 2023 UTC\r\nSeenby 2:5020/1\r\n"
      "Seenby 2:5020/2\r\nPw UPPW\r\n");
}

TEST_F(ForwardTest, TheWorkedExampleLineForLine) {
  HubArea area;
  const Hub hub = Load(kExampleIni, &area);
  Outgoing o;
  o.area = "NODEDIFF";
  o.file_name = "NODEDIFF.A23";
  o.lines = ExampleTic();
  o.has_sender = true;
  o.sender = A("2:5020/1");
  o.size = 12345;
  o.crc = 0x1A2B3C4D;
  const std::vector<FtnAddress> to = Recipients(hub, area, o);
  ASSERT_EQ(2u, to.size());
  EXPECT_EQ("2:5020/3", FormatFtnAddress(to[0]));
  EXPECT_EQ("2:5020/4.5", FormatFtnAddress(to[1]));
  const std::vector<FtnAddress> seenby = SeenbySet(hub, o, to);
  const std::string path = PathLine(A("2:5020/2"), 1700000360);
  EXPECT_EQ("Path 2:5020/2 1700000360 Tue Nov 14 22:19:20 2023 UTC MOSSRAKE/" MOSSRAKE_VERSION, path);
  const std::vector<std::string> want = {
      "Created by MOSSRAKE " MOSSRAKE_VERSION,
      "Area NODEDIFF",
      "Areadesc Nodelist difference files",
      "File NODEDIFF.A23",
      "Desc Nodediff for day 023",
      "Replaces NODEDIFF.A*",
      "Origin 2:5020/1",
      "From 2:5020/2",
      "To 2:5020/4.5",
      "Size 12345",
      "Date 1699999000",
      "Crc 1A2B3C4D",
      "Path 2:5020/1 1700000000 Tue Nov 14 22:13:20 2023 UTC",
      path,
      "Seenby 2:5020/1",
      "Seenby 2:5020/2",
      "Seenby 2:5020/3",
      "Seenby 2:5020/4.5",
      "Pw PW45",
  };
  EXPECT_EQ(want, ForwardedTic(o, AkaToward(hub, to[1]), to[1], path, seenby, "PW45"));
  // The flow files of the example.
  const FlowName n3 = FlowFor(hub, to[0], FindLink(hub, to[0])->flavour);
  const FlowName n45 = FlowFor(hub, to[1], FindLink(hub, to[1])->flavour);
  EXPECT_EQ("/var/spool/ftn/outbound/139c0003.flo", n3.flow);
  EXPECT_EQ("/var/spool/ftn/outbound/139c0003.bsy", n3.busy);
  EXPECT_EQ("/var/spool/ftn/outbound/139c0004.pnt/00000005.hlo", n45.flow);
  EXPECT_EQ("/var/spool/ftn/outbound/139c0004.pnt/00000005.bsy", n45.busy);
}

TEST_F(ForwardTest, MissingKeywordsAreAddedAndOddLinesKept) {
  const Hub hub = Load(kExampleIni);
  Outgoing o;
  // No To, Size, Crc, Path or Seenby; an unknown keyword, a line without a
  // value and a Created line of the sender's.
  o.lines = RawTicLines("Created by Other 1.0\nArea X\nFile F.ZIP\nMagic FOO\nDesc\nFrom 2:5020/1\nX-Unknown some value\n");
  o.file_name = "F.ZIP";
  o.size = 3;
  o.crc = 0xABC;
  const std::vector<std::string> got =
      ForwardedTic(o, A("2:5020/2"), A("2:5020/3"), "Path P", {A("2:5020/2"), A("2:5020/3")}, "");
  const std::vector<std::string> want = {"Created by MOSSRAKE " MOSSRAKE_VERSION,
                                         "Area X",
                                         "File F.ZIP",
                                         "Magic FOO",
                                         "From 2:5020/2",
                                         "To 2:5020/3",
                                         "X-Unknown some value",
                                         "Size 3",
                                         "Crc 00000ABC",
                                         "Path P",
                                         "Seenby 2:5020/2",
                                         "Seenby 2:5020/3"};
  EXPECT_EQ(want, got) << "no Pw line when the link has no password";
}

TEST_F(ForwardTest, FlowFilesByZonePointAndFlavour) {
  const Hub hub = Load("[Options]\nAddress=2:5020/2 1:1/1\nOutbound=/o/out\n");
  const struct {
    const char* to;
    Flavour flavour;
    const char* flow;
  } cases[] = {
      {"2:5020/3", Flavour::kNormal, "/o/out/139c0003.flo"},
      {"2:5020/3", Flavour::kCrash, "/o/out/139c0003.clo"},
      {"2:5020/3", Flavour::kDirect, "/o/out/139c0003.dlo"},
      {"2:5020/3", Flavour::kImmediate, "/o/out/139c0003.ilo"},
      {"2:5020/3.1", Flavour::kHold, "/o/out/139c0003.pnt/00000001.hlo"},
      {"1:250/9999", Flavour::kNormal, "/o/out.001/00fa270f.flo"},
      {"4096:1/2", Flavour::kNormal, "/o/out.1000/00010002.flo"},
      {"2:65535/65535.65535", Flavour::kNormal, "/o/out/ffffffff.pnt/0000ffff.flo"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.flow, FlowFor(hub, A(c.to), c.flavour).flow) << c.to;
}

// Another domain's outbound is a sibling of the base named after it, with
// the zone always; an address without a domain is in its zone's domain.
TEST_F(ForwardTest, FlowFilesByDomain) {
  struct Case {
    const char* address;
    const char* to;
    const char* flow;
  } cases[] = {
      {"2:5020/2", "2:5020/9@othernet", "/o/othernet.002/139c0009.flo"},
      {"2:5020/2", "2:5020/9@fidonet", "/o/out/139c0009.flo"},
      {"2:5020/2", "2:5020/9@FidoNet", "/o/out/139c0009.flo"},
      {"2:5020/2", "21:1/100@fsxnet", "/o/fsxnet.015/00010064.flo"},
      {"2:5020/2 21:1/1@fsxnet", "21:1/100", "/o/fsxnet.015/00010064.flo"},
      {"2:5020/2 21:1/1@fsxnet", "21:1/100.2@fsxnet", "/o/fsxnet.015/00010064.pnt/00000002.flo"},
      {"21:1/1@fsxnet 2:5020/2", "21:1/100", "/o/out/00010064.flo"},
      {"21:1/1@fsxnet 2:5020/2", "2:5020/9@fidonet", "/o/fidonet.002/139c0009.flo"},
      {"2:5020/2@fidonet", "1:1/1", "/o/out.001/00010001.flo"},
  };
  for (const Case& c : cases) {
    const Hub hub = Load(std::string("[Options]\nAddress=") + c.address + "\nOutbound=/o/out\n");
    EXPECT_EQ(c.flow, FlowFor(hub, A(c.to), Flavour::kNormal).flow) << c.address << " -> " << c.to;
  }
}

// A busy flag is taken over when it is old, or when its process is gone and
// it is this program's own of this machine (any age) or another's older
// than the grace (a pid this machine cannot see may be alive elsewhere).
TEST_F(ForwardTest, WhenABusyFlagIsStale) {
  const Hub hub = Load("[Options]\nAddress=2:5020/2\nBusyStaleHours=6\n");
  const std::string own = " MOSSRAKE " + env().HostName() + "\n";
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child), alive = std::to_string(getpid());
  struct Case {
    std::string text;
    int64_t age;
    bool taken;
  } cases[] = {
      {alive + "\n", 60, false},
      {alive + own, 60, false},
      {dead + "\n", 60, false},
      {dead + "\n", kForeignBusyGraceSeconds + 1, true},
      {dead + own, 1, true},
      {dead + " MOSSRAKE otherhost\n", 60, false},
      {"", 60, false},
      {"binkd\n", 60, false},
      {alive + "\n", 6 * 3600 + 1, true},
      {"", 6 * 3600 + 1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.taken, !StaleBusy(hub, c.text, c.age).empty()) << c.text << " aged " << c.age;
}

// A flag is made once for all of a link's entries and flow files, the
// lines go in order with the file's last line ended, and only the flag
// this run made goes at Release: one put in its place meanwhile stays.
TEST_F(ForwardTest, HeldFlagsAreMadeOnceAndOnlyOursGo) {
  MakeDirs("out");
  const Hub hub = Load("[Options]\nAddress=2:5020/2\nOutbound=" + dir_ + "/out\n");
  WriteFile("out/139c0003.flo", "/old/line");  // no line end
  auto entry = [&](const char* flow, const char* tic) {
    FlowEntry e;
    e.link = "2:5020/3";
    e.flow = dir_ + "/out/" + flow;
    e.busy = dir_ + "/out/139c0003.bsy";
    e.lines = {"^/spool/a/FILE", std::string("^/spool/") + tic};
    return e;
  };
  for (bool replaced : {false, true}) {
    BusyFlags flags;
    int err = 0;
    ASSERT_EQ(Busy::kTaken, flags.Take(hub, entry("139c0003.flo", "a.tic"), &err));
    env_.calls.clear();
    ASSERT_EQ(Busy::kTaken, flags.Take(hub, entry("139c0003.hlo", "b.tic"), &err));
    EXPECT_EQ(0, env_.calls[Op::kLink]) << "a held flag is not made again";
    EXPECT_TRUE(flags.Append(entry("139c0003.flo", "a.tic"), false));
    EXPECT_TRUE(flags.Append(entry("139c0003.hlo", "b.tic"), false));
    EXPECT_TRUE(flags.Append(entry("139c0003.flo", "c.tic"), false));
    EXPECT_TRUE(flags.Append(entry("139c0003.flo", "a.tic"), true)) << "noted before and there: nothing added";
    EXPECT_EQ(1u, flags.held());
    if (replaced) {
      unlink("out/139c0003.bsy");
      WriteFile("out/139c0003.bsy", "4242 binkd\n");
    }
    flags.Release();
    EXPECT_EQ(replaced, Exists("out/139c0003.bsy")) << "only the flag this run made goes";
    if (!replaced) {
      EXPECT_EQ("/old/line\n^/spool/a/FILE\n^/spool/a.tic\n^/spool/a/FILE\n^/spool/c.tic\n",
                ReadFile("out/139c0003.flo"));
      EXPECT_EQ("^/spool/a/FILE\n^/spool/b.tic\n", ReadFile("out/139c0003.hlo"));
    }
    unlink("out/139c0003.bsy");
  }
}

// Spool names: ours by two digits of our address, never again after a run
// (the counter is kept a block ahead), lower-case base 36.
TEST_F(ForwardTest, SpoolNamesNeverComeAgain) {
  const Hub a = Load("[Options]\nAddress=2:5020/2\n");
  const Hub b = Load("[Options]\nAddress=2:5020/8\n");
  std::set<std::string> seen;
  std::string last;
  for (int run = 0; run < 3; ++run) {
    SpoolNames names;  // a run of its own, after the one before
    for (int i = 0; i < 1500; ++i) {
      const std::string n = names.Next(a);
      EXPECT_TRUE(IsSpoolStem(n)) << n;
      EXPECT_TRUE(seen.insert(n).second) << n << " came again in run " << run;
      last = n;
    }
  }
  SpoolNames other;
  EXPECT_NE(last.substr(0, 2), other.Next(b).substr(0, 2)) << "another hub's names start otherwise";
  // A lost counter file starts from the clock, past what was used.
  unlink(kSpoolSeqFile);
  SpoolNames fresh;
  EXPECT_EQ(last.substr(0, 2), fresh.Next(a).substr(0, 2));
}

TEST_F(ForwardTest, LinkWordsAndOurAkaTowardEachLink) {
  HubArea area;
  const Hub hub = Load(
      "[Options]\nAddress=2:5020/2 1:1/1 2:5020/2.7\n"
      "[NODEDIFF]\nLinks=2:5020/1,r 1:2/3,w 2:5020/4 bad 2:5020/5,x\n"
      "[Links]\n2:5020/1=UP crash create\n1:2/3=pw paused\n2:5020/4=pw4 2:5020/2.7 direct\n2:5020/9=x frob\n",
      &area);
  ASSERT_EQ(3u, area.links.size());
  EXPECT_TRUE(area.links[0].receives && !area.links[0].sends);
  EXPECT_TRUE(!area.links[1].receives && area.links[1].sends);
  EXPECT_EQ((std::vector<std::string>{"bad", "2:5020/5,x"}), area.bad_links);
  const LinkInfo* up = FindLink(hub, A("2:5020/1.0"));
  ASSERT_TRUE(up);
  EXPECT_EQ("UP", up->password);
  EXPECT_EQ(Flavour::kCrash, up->flavour);
  EXPECT_TRUE(up->create);
  EXPECT_TRUE(FindLink(hub, A("1:2/3"))->paused);
  EXPECT_EQ(Flavour::kDirect, FindLink(hub, A("2:5020/4"))->flavour);
  EXPECT_EQ("2:5020/2.7", FormatFtnAddress(AkaToward(hub, A("2:5020/4"))));
  EXPECT_EQ("1:1/1", FormatFtnAddress(AkaToward(hub, A("1:2/3"))));
  EXPECT_EQ("2:5020/2", FormatFtnAddress(AkaToward(hub, A("3:1/1"))));
  ASSERT_EQ(1u, hub.problems.size());
  EXPECT_NE(std::string::npos, hub.problems[0].find("frob"));
  EXPECT_TRUE(IsOurs(hub, A("1:1/1@fidonet")));
}

TEST_F(ForwardTest, TheQueueKeepsItsEntriesAndMarks) {
  Queue q;
  q.forwarded = {"A.TIC 10 5", "B.TIC 3 7"};
  FlowEntry e;
  e.link = "2:5020/3";
  e.flow = "/o/139c0003.flo";
  e.busy = "/o/139c0003.bsy";
  e.lines = {"/files/A.ZIP", "^/spool/0000abcd.tic"};
  q.entries = {e, e};
  ASSERT_TRUE(WriteQueue(q));
  Queue back;
  ASSERT_TRUE(ReadQueue(&back));
  EXPECT_EQ(q.forwarded, back.forwarded);
  ASSERT_EQ(2u, back.entries.size());
  EXPECT_EQ(e.lines, back.entries[1].lines);
  EXPECT_EQ(e.busy, back.entries[1].busy);
  // Names with tabs, line ends, blanks and the coding's "%" come back whole.
  FlowEntry odd = e;
  odd.lines = {"^/spool/ab\tcd/A\nB.ZIP", "^/spool/x %41 y.tic"};
  odd.flow = "/o/with\rcr/139c0003.flo";
  q.entries = {odd};
  ASSERT_TRUE(WriteQueue(q));
  ASSERT_TRUE(ReadQueue(&back));
  ASSERT_EQ(1u, back.entries.size());
  EXPECT_EQ(odd.lines, back.entries[0].lines);
  EXPECT_EQ(odd.flow, back.entries[0].flow);
  // An older version's queue, its fields as they stood, still reads.
  WriteFile(kQueueFile, "MOSSRAKE queue 1\nflow\t2:5020/3\t/o/1.flo\t/o/1.bsy\t/f/A%41.ZIP\t^/s/a.tic\n");
  ASSERT_TRUE(ReadQueue(&back));
  ASSERT_EQ(1u, back.entries.size());
  EXPECT_EQ("/f/A%41.ZIP", back.entries[0].lines[0]);
  ASSERT_TRUE(WriteQueue(Queue()));
  EXPECT_FALSE(Exists(kQueueFile)) << "an empty queue is no file";
  EXPECT_TRUE(ReadQueue(&back));
  EXPECT_TRUE(back.entries.empty());
}

// A TIC that cannot be spooled for one link, or a queue that cannot be
// written, forwards nothing: the TICs spooled so far go, no flow line or
// queue is written, and the sysop is told the TIC waits.
TEST_F(ForwardTest, AFailedStepForwardsNothing) {
  MakeDirs("out");
  MakeDirs("spool");
  const std::string ini = "[Options]\nAddress=2:5020/2\nOutbound=" + dir_ + "/out\nTicOutDirectory=" + dir_ +
                          "/spool\n[NODEDIFF]\nLinks=2:5020/1 2:5020/3 2:5020/4.5\n"
                          "[Links]\n2:5020/1=UPPW\n2:5020/3=PW3\n2:5020/4.5=PW45 hold\n";
  struct Case {
    const char* what;
    Op op;
    const char* path_part;
    int at;
    const char* says;
    bool busy;  // 2:5020/3 held by a mailer: its entry must wait in the queue
  } cases[] = {
      {"the second link's TIC", Op::kWrite, "spool", 2, "  Could not write a TIC into ", false},
      {"the journal", Op::kOpen, "MOSSFERN.JNL", 1, "  Could not write MOSSFERN.JNL (", false},
      {"the queue of a busy link", Op::kRename, "M+", 1, "  Could not write MOSSFERN.QUE (", true},
  };
  for (const Case& c : cases) {
    if (c.busy) WriteFile("out/139c0003.bsy", std::to_string(getpid()) + "\n");
    HubArea area;
    const Hub hub = Load(ini, &area);
    WriteFile("NODEDIFF.A23", "data");
    Outgoing o;
    o.area = "NODEDIFF";
    o.file_name = "NODEDIFF.A23";
    o.send_path = "NODEDIFF.A23";
    o.lines = ExampleTic();
    o.has_sender = true;
    o.sender = A("2:5020/1");
    o.key = "A.TIC 1 2";
    Queue q;
    SpoolNames names;
    names.Next(hub);  // its counter file is written before the faults start
    env_.out.clear();
    env_.fail_op = c.op;
    env_.fail_path_part = c.path_part;
    env_.fail_at = c.at;
    env_.fail_errno = ENOSPC;
    env_.calls.clear();
    BusyFlags flags;
    TicJournal journal;
    const Forwarded f = Forward(hub, area, o, false, &q, &names, &flags, &journal);
    env_.fail_at = 0;
    flags.Release();
    EXPECT_FALSE(f.ok) << c.what;
    EXPECT_EQ(0, f.links) << c.what;
    EXPECT_NE(std::string::npos, env_.out.find(c.says)) << c.what << ": " << env_.out;
    EXPECT_NE(std::string::npos, env_.out.find("NODEDIFF.A23 is not forwarded and the TIC is kept.")) << c.what;
    EXPECT_TRUE(TakeSnapshot(dir_ + "/spool").empty()) << c.what;
    if (c.busy) unlink("out/139c0003.bsy");
    EXPECT_TRUE(TakeSnapshot(dir_ + "/out").empty()) << c.what << ": nothing is added to a flow file";
    EXPECT_FALSE(Exists(kQueueFile)) << c.what;
    EXPECT_EQ(TicStep::kNone, ReadTicJournal().step) << c.what << ": no TIC is noted as forwarded";
    EXPECT_TRUE(q.entries.empty() && q.forwarded.empty()) << c.what;
  }
}

TEST(SpoolNames, OnlyOurOwnShape) {
  for (const char* yes : {"2alnc3k4.tic", "00000000.tic", "zzzzzzzz.tic"}) EXPECT_TRUE(IsSpoolName(yes)) << yes;
  for (const char* no : {"2ALNC3K4.TIC", "2alnc3k4.TIC", "abc.tic", "2alnc3k4.tix", "2aln-3k4.tic", "2alnc3k45.tic"})
    EXPECT_FALSE(IsSpoolName(no)) << no;
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

class HistoryTest : public ScratchTest {};

// Keys are appended; a line a kill left short is no key; at twice the keys
// kept the file is written whole with the newest ones.
TEST_F(HistoryTest, AppendsIgnoresTornLinesAndCompacts) {
  DupeHistory h;
  ASSERT_TRUE(h.Load("HIS"));
  EXPECT_TRUE(h.Add(DupeKey("echo", "a.zip", 0x1A2B3C4D)));
  EXPECT_TRUE(h.Add(DupeKey("ECHO", "B.ZIP", 1)));
  EXPECT_EQ("ECHO|A.ZIP|1A2B3C4D\nECHO|B.ZIP|00000001\n", ReadFile("HIS"));
  WriteFile("HIS", ReadFile("HIS") + "ECHO|C.ZIP|1A2");  // killed mid-line
  DupeHistory again;
  ASSERT_TRUE(again.Load("HIS"));
  EXPECT_TRUE(again.Has("ECHO|A.ZIP|1A2B3C4D"));
  EXPECT_FALSE(again.Has("ECHO|C.ZIP|1A2"));
  std::string full;
  for (size_t i = 0; i < 2 * kDupeHistoryKeep; ++i) full += DupeKey("E", "F" + std::to_string(i), 7) + "\n";
  WriteFile("HIS", full);
  DupeHistory big;
  ASSERT_TRUE(big.Load("HIS"));
  EXPECT_FALSE(big.Has(DupeKey("E", "F0", 7))) << "only the newest count";
  EXPECT_TRUE(big.Has(DupeKey("E", "F" + std::to_string(2 * kDupeHistoryKeep - 1), 7)));
  ASSERT_TRUE(big.Add(DupeKey("E", "NEW", 7)));
  const std::string now = ReadFile("HIS");
  EXPECT_EQ(kDupeHistoryKeep, static_cast<size_t>(std::count(now.begin(), now.end(), '\n')));
  EXPECT_EQ(0u, now.find(DupeKey("E", "F" + std::to_string(kDupeHistoryKeep + 1), 7) + "\n"));
  EXPECT_NE(std::string::npos, now.find("E|NEW|00000007\n"));
}

}  // namespace
}  // namespace mr
