#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <iostream>

#include "common/config.h"
#include "common/ini.h"
#include "common/numbers.h"
#include "common/tempfile.h"
#include "filebase/members.h"
#include "tests/testutil.h"
#include "tic/crc32.h"
#include "tic/fdbentry.h"
#include "tic/process.h"
#include "tic/ticfile.h"
#include "tic/ticjournal.h"
#include "tic/ticlog.h"
#include "tic/ticrun.h"

namespace mr {
namespace {

const char kBaseIni[] =
    "[Options]\r\nIncomingDir=IN\r\nLogState=1\r\n"
    "[Default]\r\nRAArea=1\r\nUploaderName=TIC %s\r\nAddFileToDataBase=1\r\nCheckCRCValueInTIC=1\r\n"
    "WhatToDoWithBadCRCs=3\r\nDeleteTIC=1\r\nDeleteIncoming=1\r\n";

// "123456789": CRC-32 0xCBF43926, signed -873187034.
const char kData[] = "123456789";

class TicTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    UseTree();
    env_.fixed_clock = true;
    FILESrecord unused = FileArea("gone", "AREA3");
    unused.Name.len = 0;
    WriteFile("files.ra", Join(std::vector<FILESrecord>{FileArea("Utilities", "AREA1"), FileArea("Nodelist", "AREA2\\"),
                                                         unused, FileArea("No dir", "")}));
    MakeDirs("IN");
    MakeDirs("AREA1");
    MakeDirs("AREA2");
    Settings("");
    CONFIGrecord cfg;  // the same tree for the real binary
    cfg.SetFileBasePath("FDB\\");
    WriteFile("config.ra", Bytes(cfg));
  }
  void Settings(const std::string& extra) { WriteFile("MOSSFERN.INI", kBaseIni + extra); }
  void Tic(const std::string& name, const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    std::string s;
    for (const std::string& l : lines) s += l + end;
    WriteFile("IN/" + name, s);
  }
  void Announce(const std::string& file, const std::string& data, const std::vector<std::string>& more = {}) {
    std::vector<std::string> lines = {"Area UTILS", "File " + file, "Desc A test file", "Crc " + Crc(data)};
    lines.insert(lines.end(), more.begin(), more.end());
    Tic("A.TIC", lines);
    WriteFile("IN/" + file, data);
  }
  std::vector<FILESHDRrecord> Hdrs(int area) {
    return Records<FILESHDRrecord>(ReadDos("FDB\\HDR\\FDB" + std::to_string(area) + ".HDR"));
  }
  std::vector<FILESIDXrecord> Idxs(int area) {
    return Records<FILESIDXrecord>(ReadDos("FDB\\IDX\\FDB" + std::to_string(area) + ".IDX"));
  }
  std::string Txt(int area) { return ReadDos("FDB\\TXT\\FDB" + std::to_string(area) + ".TXT"); }
  std::string Log() { return ReadFile("MOSSFERN.LOG"); }
  bool LogHas(const std::string& s) { return Log().find(s) != std::string::npos; }
};

// The same tables run in this process and through the real binary.
class TicBothTest : public TicTest, public ::testing::WithParamInterface<bool> {
 protected:
  void Run() {
    if (!GetParam()) return TIC();
    RunResult r = RunProgram(MOSSRAKE_BIN, {"TIC"}, dir_);
    EXPECT_TRUE(r.code == 0 || r.code == 4) << r.code;  // 4: a TIC was kept for the sysop
    env_.out += r.out;
  }
};

INSTANTIATE_TEST_SUITE_P(InProcessAndBinary, TicBothTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Binary" : "InProcess"; });

// The log stays open from one TIC file to the next only while its name
// still names it: moved away (a sysop's rotation) between two TIC files,
// the next block goes to a new file of that name; trimmed in place, the
// blocks go on at its new end.
// A TIC's lines: CR LF, CR or LF ends one, ^Z ends the text; the keyword
// lines are cut at 254 characters, the lines a hub passes on are not, and
// lose their control characters but the tab.
TEST(TicTextLinesTest, LinesAsSendersWriteThem) {
  using Lines = std::vector<std::string>;
  const std::string x300(300, 'x'), x254(254, 'x'), x46(46, 'x');
  struct Case {
    std::string bytes;
    Lines cut, raw;
  } cases[] = {
      {"", {}, {}},
      {"A\r\nB\nC\rD", {"A", "B", "C", "D"}, {"A", "B", "C", "D"}},
      {"A\r\r\nB\r\n", {"A", "", "B"}, {"A", "", "B"}},
      {"\r\n", {""}, {""}},
      {"A\n\x1A" "B\r\n", {"A"}, {"A"}},
      {"A\x1A", {"A"}, {"A"}},
      {x300, {x254, x46}, {x300}},
      {x254 + "\r\nB", {x254, "", "B"}, {x254, "B"}},
      {"A\x01" "B\x7F\tC\r\n", {"A\x01" "B\x7F\tC"}, {"AB\tC"}},
      {"\x01\r\nx\x1B", {"\x01", "x\x1B"}, {"", "x"}},
      {"\x01\r\x01\n", {"\x01", "\x01"}, {"", ""}},
      {"end\x02", {"end\x02"}, {"end"}},
      {"\x02", {"\x02"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.cut, TicTextLines(c.bytes, true, false)) << c.bytes;
    EXPECT_EQ(c.raw, TicTextLines(c.bytes, false, true)) << c.bytes;
  }
}

class TicFileTest : public ScratchTest {};

// A TIC listed by its name alone is what its open saw: the same key as a
// look at it gives (the done list's and the journal's); one gone before
// its open keeps its name.
TEST_F(TicFileTest, ATicListedByNameIsWhatItsOpenSaw) {
  MakeDirs("IN");
  WriteFile("IN/A.TIC", "Area X\r\nFile A.ZIP\r\n");
  const std::vector<FindEntry> listed = env().Find("IN\\*.*", kFindNamesOnly);
  ASSERT_EQ(1u, listed.size());
  EXPECT_FALSE(listed[0].looked);
  const TicFile t = ReadTicFile("IN", listed[0]);
  FindEntry now;
  ASSERT_TRUE(env().Stat("IN\\A.TIC", &now));
  EXPECT_TRUE(t.entry.looked);
  EXPECT_EQ("A.TIC", t.entry.name);
  EXPECT_EQ(now.size, t.entry.size);
  EXPECT_EQ(now.inode, t.entry.inode);
  EXPECT_EQ(now.date, t.entry.date);
  EXPECT_EQ(TicKey(now), TicKey(t.entry));
  EXPECT_EQ("X", t.area);
  FindEntry gone;
  gone.name = "B.TIC";
  gone.looked = false;
  const TicFile g = ReadTicFile("IN", gone);
  EXPECT_EQ(ENOENT, g.open_error);
  EXPECT_EQ("B.TIC", g.entry.name);
  EXPECT_FALSE(g.entry.looked);
}

TEST_F(TicTest, TheLogFollowsItsNameBetweenTicFiles) {
  Tic("A.TIC", {"Area UTILS", "File one.zip", "Desc One", "Crc " + Crc(kData)});
  Tic("B.TIC", {"Area UTILS", "File two.zip", "Desc Two", "Crc " + Crc(kData)});
  Tic("C.TIC", {"Area UTILS", "File six.zip", "Desc Six", "Crc " + Crc(kData)});
  WriteFile("IN/one.zip", kData);
  WriteFile("IN/two.zip", kData);
  WriteFile("IN/six.zip", kData);
  env_.on_call = [&](Op op, const std::string& path) {
    if (op != Op::kRemove) return;
    if (path.find("A.TIC") != std::string::npos) {
      ASSERT_EQ(0, rename("MOSSFERN.LOG", "OLD.LOG"));
    } else if (path.find("B.TIC") != std::string::npos) {
      WriteFile("MOSSFERN.LOG", "");
    }
  };
  TIC();
  env_.on_call = nullptr;
  const std::string old = ReadFile("OLD.LOG"), now = Log();
  EXPECT_NE(std::string::npos, old.find("File Name: one.zip")) << old;
  EXPECT_NE(std::string::npos, old.find("finished processing A.TIC")) << old;
  EXPECT_EQ(std::string::npos, old.find("two.zip")) << old;
  EXPECT_EQ(std::string::npos, now.find("one.zip")) << now;
  EXPECT_NE(std::string::npos, now.find("File Name: two.zip")) << now;
  EXPECT_NE(std::string::npos, now.find("File Name: six.zip")) << now;
  EXPECT_EQ(0u, now.find("\r\nStarted processing at: ")) << now;
  EXPECT_EQ(std::string::npos, now.find('\0')) << "a hole where the trimmed part was";
}

// The area's record is read as FILES.RA stands at each TIC: a directory
// the sysop changed between two TIC files gets the next file.
TEST_F(TicTest, AnAreaChangedBetweenTicFilesIsWhereTheNextFileGoes) {
  Tic("A.TIC", {"Area UTILS", "File one.zip", "Desc One", "Crc " + Crc(kData)});
  Tic("B.TIC", {"Area UTILS", "File two.zip", "Desc Two", "Crc " + Crc(kData)});
  WriteFile("IN/one.zip", kData);
  WriteFile("IN/two.zip", kData);
  MakeDirs("NEWDIR");
  env_.on_call = [&](Op op, const std::string& path) {
    if (op == Op::kRemove && path.find("A.TIC") != std::string::npos) {
      FILESrecord unused = FileArea("gone", "AREA3");
      unused.Name.len = 0;
      WriteFile("files.ra", Join(std::vector<FILESrecord>{FileArea("Utilities", "NEWDIR"), FileArea("Nodelist", "AREA2\\"),
                                                           unused, FileArea("No dir", "")}));
    }
  };
  TIC();
  env_.on_call = nullptr;
  EXPECT_TRUE(Exists("AREA1/one.zip") || Exists("AREA1/ONE.ZIP"));
  EXPECT_TRUE(Exists("NEWDIR/two.zip") || Exists("NEWDIR/TWO.ZIP")) << Log();
}

// The file base's files stay open from one entry to the next only while
// their names name them: a pack that put a new FDB1.HDR (and .IDX) in place
// between two TIC files gets the second entry in the new files.
TEST_F(TicTest, AFileBaseFileReplacedBetweenTicFilesGetsTheNextEntry) {
  Tic("A.TIC", {"Area UTILS", "File one.zip", "Desc One", "Crc " + Crc(kData)});
  Tic("B.TIC", {"Area UTILS", "File two.zip", "Desc Two", "Crc " + Crc(kData)});
  WriteFile("IN/one.zip", kData);
  WriteFile("IN/two.zip", kData);
  auto replace = [&](const std::string& dos) {
    std::string p;
    ASSERT_TRUE(env_.MapPath(dos, &p));
    WriteFile(p + ".new", ReadFile(p));
    ASSERT_EQ(0, rename((p + ".new").c_str(), p.c_str()));
  };
  env_.on_call = [&](Op op, const std::string& path) {
    if (op == Op::kRemove && path.find("A.TIC") != std::string::npos) {
      replace("FDB\\HDR\\FDB1.HDR");
      replace("FDB\\IDX\\FDB1.IDX");
      replace("FDB\\TXT\\FDB1.TXT");
    }
  };
  TIC();
  env_.on_call = nullptr;
  auto h = Hdrs(1);
  ASSERT_EQ(2u, h.size());
  EXPECT_EQ("ONE.ZIP", h[0].Name.str());
  EXPECT_EQ("TWO.ZIP", h[1].Name.str());
  ASSERT_EQ(2u, Idxs(1).size());
  EXPECT_EQ("TWO.ZIP", Idxs(1)[1].Name.str());
  EXPECT_EQ(std::string("One\r\n\0Two\r\n\0", 12), Txt(1));
}

TEST_F(TicTest, CleanFileEndToEnd) {
  Tic("A.TIC", {"Created by a tosser", "Area UTILS", "File test.zip", "Desc First line", "Desc Second line",
                "Path 2:2/100", "Seenby 2:2/100", "Crc cbf43926", "Origin 2:2/100"});
  WriteFile("IN/test.zip", kData);
  TIC();
  EXPECT_FALSE(Exists("IN/A.TIC"));
  EXPECT_FALSE(Exists("IN/test.zip"));
  EXPECT_EQ(kData, ReadDos("AREA1/test.zip"));
  auto h = Hdrs(1);
  ASSERT_EQ(1u, h.size());
  EXPECT_EQ("TEST.ZIP", h[0].Name.str());
  EXPECT_EQ(9, h[0].Size);
  EXPECT_EQ(static_cast<int32_t>(0xCBF43926u), h[0].CRC32);
  EXPECT_EQ("TIC UTILS", h[0].Uploader.str());
  EXPECT_EQ(static_cast<int32_t>((10851u << 16) | 28914u), h[0].UploadDate);
  EXPECT_EQ(h[0].UploadDate, h[0].LastDL);
  EXPECT_EQ(0, h[0].TimesDL);
  EXPECT_EQ(0, h[0].LongDescPtr);
  auto x = Idxs(1);
  ASSERT_EQ(1u, x.size());
  EXPECT_EQ("TEST.ZIP", x[0].Name.str());
  EXPECT_EQ(h[0].UploadDate, x[0].UploadDate);
  EXPECT_EQ(0, x[0].LongDescPtr);
  EXPECT_EQ(std::string("First line\r\nSecond line\r\n\0", 26), Txt(1));
  const std::string stamp = "03-03-2001 14:07:36";
  EXPECT_EQ("\r\nStarted processing at: " + stamp + "\r\n" +
                "\r\n\xFE Processing: A.TIC...\r\n"
                "  File Area: UTILS\r\n"
                "  File Name: test.zip\r\n"
                "  File Desription: First line                                             \r\n"
                "  File Desription: Second line                                            \r\n"
                "  File CRC: -873187034\r\n"
                "  Checking CRC...\r\n"
                "  Calculated CRC: -873187034\r\n"
                "  Copying file to AREA1\\test.zip...\r\n"
                "  Adding description to RA file data base...\r\n"
                "  Deleting TIC file...\r\n"
                "  Deleting incoming file...\r\n"
                "  finished processing A.TIC.\r\n"
                "\r\nFinished processing at: " + stamp + "\r\n\r\n" + std::string(80, '\xC4') + "\r\n",
            Log());
  EXPECT_NE(std::string::npos, env_.out.find("  File CRC: 3421780262\n"));
}

TEST_P(TicBothTest, BadCrcActions) {
  struct Case {
    std::string settings;
    const char* says;
    bool tic_kept, incoming_kept;
    const char* placed;  // where a copy ends up, or ""
    int fdb;             // database that gains the entry, or 0
  } cases[] = {
      {"WhatToDoWithBadCRCs=0\r\n", "  Invalide CRC, deleting file & TIC.\r\n", false, false, "", 0},
      {"WhatToDoWithBadCRCs=1\r\n", "  Invalide CRC, deleting TIC.\r\n", false, true, "", 0},
      {"WhatToDoWithBadCRCs=2\r\nBadCRCDirectory=BAD\r\n", "  Invalide CRC, moving to BAD.\r\n", false, false,
       "BAD/test.zip", 0},
      {"WhatToDoWithBadCRCs=2\r\nBadCRCDirectory=2\r\n", "  Invalide CRC, changing destination area.\r\n", false,
       false, "AREA2/test.zip", 2},
      {"WhatToDoWithBadCRCs=2\r\n", "  Invalide CRC, skiping.\r\n", true, true, "", 0},
      {"WhatToDoWithBadCRCs=3\r\n", "  Invalide CRC, skiping.\r\n", true, true, "", 0},
      {"WhatToDoWithBadCRCs=7\r\n", "  Invalide CRC,   Copying file", false, false, "AREA1/test.zip", 1},
  };
  for (const Case& c : cases) {
    SetUp();
    MakeDirs("BAD");
    Settings("[UTILS]\r\n" + c.settings);
    Announce("test.zip", "damaged");
    WriteFile("IN/A.TIC", ReadFile("IN/A.TIC") + "");
    // The announced CRC is that of other bytes.
    Tic("A.TIC", {"Area UTILS", "File test.zip", "Crc cbf43926"});
    Run();
    EXPECT_TRUE(LogHas(c.says)) << c.settings << Log();
    EXPECT_EQ(c.tic_kept, Exists("IN/A.TIC")) << c.settings;
    EXPECT_EQ(c.incoming_kept, Exists("IN/test.zip")) << c.settings;
    if (*c.placed) {
      EXPECT_EQ("damaged", ReadDos(c.placed)) << c.settings;
    }
    EXPECT_EQ(c.fdb == 1 ? 1u : 0u, Hdrs(1).size()) << c.settings;
    EXPECT_EQ(c.fdb == 2 ? 1u : 0u, Hdrs(2).size()) << c.settings;
    EXPECT_EQ(c.fdb == 0, !LogHas("finished processing")) << c.settings;
    TearDown();
  }
  SetUp();
}

TEST_P(TicBothTest, DuplicateActions) {
  struct Case {
    std::string settings;
    const char* says;
    bool tic_kept, incoming_kept;
  } cases[] = {
      {"WhatToDoWithDupes=0\r\n", "  Found a duplicate,deleting file & TIC.\r\n", false, false},
      {"WhatToDoWithDupes=1\r\n", "  Found a duplicate,deleting TIC.\r\n", false, true},
      {"WhatToDoWithDupes=2\r\nDupeDirectory=DUPES\r\n", "  Found a duplicate,moving to DUPES.\r\n", false, false},
      {"WhatToDoWithDupes=3\r\n", "  Found a duplicate,skiping.\r\n", true, true},
  };
  for (const Case& c : cases) {
    SetUp();
    MakeDirs("DUPES");
    WriteFile("FDB/IDX/FDB2.IDX", Bytes(Idx("OLD.ZIP")));
    Settings("[UTILS]\r\nDupeSearch=1\r\n" + c.settings);
    Announce("old.zip", kData);
    Run();
    EXPECT_TRUE(LogHas(c.says)) << c.settings << Log();
    EXPECT_EQ(c.tic_kept, Exists("IN/A.TIC")) << c.settings;
    EXPECT_EQ(c.incoming_kept, Exists("IN/old.zip")) << c.settings;
    EXPECT_FALSE(Exists("AREA1/old.zip"));
    EXPECT_EQ(0u, Hdrs(1).size());
    TearDown();
  }
  SetUp();
  Settings("[UTILS]\r\nDupeSearch=1\r\nWhatToDoWithDupes=0\r\n");
  Announce("new.zip", kData);
  Run();
  EXPECT_TRUE(LogHas("  Checking for Duplicates...\r\n  Copying file"));
  EXPECT_EQ(1u, Hdrs(1).size());
  // Two TICs of one name in one run, within a second: the second finds the
  // entry the first made (the run's own writes are looked at at once).
  SetUp();
  Settings("[UTILS]\r\nDupeSearch=1\r\nWhatToDoWithDupes=3\r\nDeleteIncoming=0\r\n");
  Announce("twice.zip", kData);
  Tic("B.TIC", {"Area UTILS", "File twice.zip", "Desc Again", "Crc " + Crc(kData)});
  Run();
  EXPECT_EQ(1u, Hdrs(1).size()) << Log();
  EXPECT_TRUE(LogHas("  Found a duplicate,skiping.\r\n")) << Log();
}

// A weekly file comes under last week's name with "Replaces" itself: the
// entry of that name is last week's, unless an area lists it with this very
// CRC-32 (it came again). Listed in area 2 of two.
TEST_F(TicTest, AWeeklyFileReplacesItsNameUnlessItIsThisFileAgain) {
  for (bool again : {false, true}) {
    SetUp();
    FILESHDRrecord listed = Hdr("NODELIST.Z01");
    listed.CRC32 = static_cast<int32_t>(again ? ~Crc32Update(0xFFFFFFFFu, kData, strlen(kData)) : 0x1234u);
    WriteFile("FDB/HDR/FDB2.HDR", Bytes(listed));
    WriteFile("FDB/IDX/FDB2.IDX", Bytes(Idx("NODELIST.Z01")));
    Settings("[UTILS]\r\nDupeSearch=1\r\nWhatToDoWithDupes=3\r\nAllowReplacesCommand=1\r\nReplacesAreas=2\r\n");
    Announce("NODELIST.Z01", kData, {"Replaces NODELIST.Z01"});
    TIC();
    EXPECT_EQ(again ? 0u : 1u, Hdrs(1).size()) << Log();
    EXPECT_EQ(!again, LogHas("  The entry of that name is an older NODELIST.Z01; this one replaces it.\r\n")) << Log();
    EXPECT_EQ(again, LogHas("  Found a duplicate,skiping.\r\n")) << Log();
  }
}

TEST_P(TicBothTest, ReplacesMarksOlderEntriesOnly) {
  WriteFile("FDB/HDR/FDB1.HDR", Join(std::vector<FILESHDRrecord>{Hdr("NODELIST.Z01", 0x04), Hdr("OTHER.ZIP")}));
  WriteFile("FDB/HDR/FDB2.HDR", Bytes(Hdr("nodelist.z01")));
  Settings("[UTILS]\r\nAllowReplacesCommand=1\r\nReplacesAreas=1 2\r\n");
  Announce("NODELIST.Z01", kData, {"Replaces NODELIST.Z01"});
  Run();
  auto h1 = Hdrs(1);
  ASSERT_EQ(3u, h1.size());
  EXPECT_EQ(0x05, h1[0].Attrib);
  EXPECT_EQ(0x00, h1[1].Attrib);
  EXPECT_EQ(0x00, h1[2].Attrib);  // the entry this run added stays listed
  EXPECT_EQ(0x01, Hdrs(2)[0].Attrib);
  EXPECT_TRUE(LogHas("  Replacing NODELIST.Z01...\r\n    Marking NODELIST.Z01 in area 1 for deletion.\r\n"
                     "    Marking NODELIST.Z01 in area 2 for deletion.\r\n"));
}

TEST_P(TicBothTest, ReplacesAllVisitsAreasInUseWithoutAttributes) {
  FILESrecord cd = FileArea("CD", "CD");
  cd.Attrib = 1;
  WriteFile("files.ra", Join(std::vector<FILESrecord>{FileArea("Utilities", "AREA1"), cd, FileArea("Three", "AREA2")}));
  for (int a = 1; a <= 3; ++a) WriteFile("FDB/HDR/FDB" + std::to_string(a) + ".HDR", Bytes(Hdr("OLD.ZIP")));
  Settings("[UTILS]\r\nAllowReplacesCommand=1\r\nReplacesAreas=small\r\n");
  Announce("NEW.ZIP", kData, {"Replaces old.zip"});
  Run();
  EXPECT_EQ(1, Hdrs(1)[0].Attrib);
  EXPECT_EQ(0, Hdrs(2)[0].Attrib);
  EXPECT_EQ(1, Hdrs(3)[0].Attrib);
}

TEST_P(TicBothTest, KeepsAndTouches) {
  Settings("[UTILS]\r\nDeleteTIC=0\r\nDeleteIncoming=0\r\nTouchIncoming=1\r\n");
  Announce("t.zip", kData);
  {
    auto f = env().Open("IN\\t.zip", "r+b");
    f->SetDosDateTime(10273, 0);
  }
  Run();
  EXPECT_TRUE(Exists("IN/A.TIC"));
  EXPECT_TRUE(Exists("IN/t.zip"));
  FindEntry fe;
  ASSERT_TRUE(env().Stat("AREA1\\t.zip", &fe));
  if (GetParam()) {
    EXPECT_NE(10273, fe.date);  // the clock of the run, not the file's date
  } else {
    EXPECT_EQ(10851, fe.date);
    EXPECT_EQ(28914, fe.time);
  }
  EXPECT_TRUE(LogHas("    Touching file date on incoming file.\r\n"));
  // The kept TIC is processed again on the next run.
  Run();
  EXPECT_EQ(2u, Hdrs(1).size());
  Settings("[UTILS]\r\nDeleteTIC=0\r\nDeleteIncoming=0\r\n");
  Run();
  ASSERT_TRUE(env().Stat("AREA1\\t.zip", &fe));
  EXPECT_EQ(10273, fe.date);
}

TEST_P(TicBothTest, RefusedTicsKeepBothFiles) {
  struct Case {
    std::vector<std::string> lines;
    const char* says;
  } cases[] = {
      {{"Area UTILS", "File ..\\escape.zip", "Crc 0"}, "is not a plain DOS file name"},
      {{"Area UTILS", "File /etc/passwd"}, "is not a plain DOS file name"},
      {{"Area UTILS", "File C:X.ZIP"}, "is not a plain DOS file name"},
      {{"Area UTILS", "File *.*"}, "is not a plain DOS file name"},
      {{"Area UTILS", "File .."}, "is not a plain DOS file name"},
      {{"Area UTILS", "File LONGFILENAME.ZIP"}, "has not arrived yet"},  // a long name: it is taken
      {{"Area UTILS", "File " + std::string(256, 'L')}, "is not a plain DOS file name"},
      {{"Area UTILS", "File a;rm -rf.zip"}, "is not a plain DOS file name"},
      {{"Area UTILS", "Desc no file"}, "names no file"},
      {{"Area NONE", "File late.zip"}, "has not arrived yet"},
  };
  Settings("[NONE]\r\nRAArea=1\r\n[NOAREA]\r\nRAArea=3\r\n[NODIR]\r\nRAArea=4\r\n");
  for (const Case& c : cases) {
    Tic("A.TIC", c.lines);
    WriteFile("IN/keep.zip", "k");
    Run();
    EXPECT_TRUE(Exists("IN/A.TIC"));
    EXPECT_TRUE(Exists("IN/keep.zip"));
    EXPECT_NE(std::string::npos, env_.out.find(c.says)) << c.says;
    EXPECT_FALSE(LogHas("finished processing"));
    EXPECT_EQ(0u, Hdrs(1).size());
    WriteFile("MOSSFERN.LOG", "");
  }
  for (const char* area : {"NOAREA", "NODIR"}) {
    Tic("A.TIC", {std::string("Area ") + area, "File keep.zip"});
    Run();
    EXPECT_TRUE(Exists("IN/A.TIC"));
    EXPECT_TRUE(Exists("IN/keep.zip"));
  }
  EXPECT_NE(std::string::npos, env_.out.find("File area 3 is not in use"));
  EXPECT_NE(std::string::npos, env_.out.find("File area 4 has no directory"));
}

// A run killed after deleting its TIC leaves "delete the incoming file" in
// its journal. A file of the same name that arrived since is another file:
// only the very file noted (device, inode, size, time) is deleted.
TEST_F(TicTest, RecoveryDeletesOnlyTheFileItNoted) {
  for (bool same : {true, false}) {
    WriteFile("IN/WEEKLY.ZIP", "last week");
    FindEntry fe;
    ASSERT_TRUE(env().Stat("IN\\WEEKLY.ZIP", &fe));
    TicJournal journal;
    ASSERT_TRUE(journal.Replaced("GONE.TIC 10 5", 0, -1, "IN\\WEEKLY.ZIP", IdentityOf(fe)));
    journal.End();
    if (!same) {
      // This week's file (its TIC still on its way) under the same name.
      unlink("IN/WEEKLY.ZIP");
      WriteFile("IN/OTHER", "x");  // keeps the inode from coming back
      WriteFile("IN/WEEKLY.ZIP", "this week, longer");
    }
    TIC();
    EXPECT_EQ(same, !Exists("IN/WEEKLY.ZIP")) << (same ? "the noted file stays" : "the new file went");
    EXPECT_FALSE(Exists("MOSSFERN.JNL"));
    unlink("IN/OTHER");
  }
}

TEST_F(TicTest, FailedPlacementCostsNothing) {
  Settings("[UTILS]\r\nRAArea=2\r\n");
  Announce("p.zip", kData);
  ASSERT_EQ(0, system("rmdir AREA2"));
  TIC();
  EXPECT_TRUE(Exists("IN/A.TIC"));
  EXPECT_EQ(kData, ReadFile("IN/p.zip"));
  EXPECT_EQ(0u, Hdrs(2).size());
  EXPECT_TRUE(LogHas("the TIC and the file are kept"));
  // A write that falls short (disk full) leaves no part copy behind (a
  // copy: the incoming file stays, so it is not moved).
  Settings("[UTILS]\r\nRAArea=2\r\nDeleteIncoming=0\r\n");
  MakeDirs("AREA2");
  WriteFile("AREA2/p.zip", "older copy");
  env_.fail_op = Op::kWrite;
  env_.fail_path_part = "AREA2";
  env_.fail_at = 1;
  env_.fail_errno = ENOSPC;
  TIC();
  EXPECT_TRUE(Exists("IN/A.TIC"));
  EXPECT_TRUE(Exists("IN/p.zip"));
  EXPECT_EQ("older copy", ReadDos("AREA2/p.zip"));
  EXPECT_EQ(1u, env().Find("AREA2\\*.*", 0).size());
}

TEST_F(TicTest, DatabaseEntryIsAllOrNothing) {
  WriteFile("FDB/HDR/FDB1.HDR", Bytes(Hdr("OLD.ZIP")));
  WriteFile("FDB/IDX/FDB1.IDX", Bytes(Idx("OLD.ZIP")));
  WriteFile("FDB/TXT/FDB1.TXT", std::string("old\0", 4));
  const std::string hdr = ReadFile("FDB/HDR/FDB1.HDR"), idx = ReadFile("FDB/IDX/FDB1.IDX"),
                    txt = ReadFile("FDB/TXT/FDB1.TXT");
  // One write each to TXT, HDR and IDX.
  for (int nth = 1; nth <= 3; ++nth) {
    Announce("e.zip", kData);
    env_.fail_op = Op::kWrite;
    env_.fail_path_part = "FDB";
    env_.fail_at = nth;
    env_.fail_errno = ENOSPC;
    env_.calls.clear();
    TIC();
    EXPECT_EQ(hdr, ReadFile("FDB/HDR/FDB1.HDR")) << nth;
    EXPECT_EQ(idx, ReadFile("FDB/IDX/FDB1.IDX")) << nth;
    EXPECT_EQ(txt, ReadFile("FDB/TXT/FDB1.TXT")) << nth;
    EXPECT_TRUE(Exists("IN/A.TIC")) << nth;
    EXPECT_TRUE(Exists("IN/e.zip")) << nth;
    EXPECT_TRUE(LogHas("nothing was added")) << nth;
  }
}

TEST_F(TicTest, UploadProcessor) {
  Settings("[UTILS]\r\nRunUploadProcessor=1\r\nUploadProcessorCommandString=test -f %s && exit 0; exit 9\r\n"
           "[ULPErrorlevels]\r\nPass=0\r\nFail=9\r\n");
  Announce("it's $(x).zip", kData);
  // The name is no DOS name; the upload processor would see it quoted all the same.
  Tic("A.TIC", {"Area UTILS", "File u.zip"});
  WriteFile("IN/u.zip", kData);
  Settings("[UTILS]\r\nCheckCRCValueInTIC=0\r\nRunUploadProcessor=1\r\n"
           "UploadProcessorCommandString=test -f %s && exit 0; exit 9\r\n[ULPErrorlevels]\r\nPass=0\r\nFail=9\r\n");
  TIC();
  ASSERT_EQ(1u, env_.commands.size());
  EXPECT_NE(std::string::npos, env_.commands[0].find("test -f '"));
  EXPECT_EQ(1u, Hdrs(1).size());
  Tic("A.TIC", {"Area UTILS", "File v.zip"});
  WriteFile("IN/v.zip", kData);
  Settings("[UTILS]\r\nCheckCRCValueInTIC=0\r\nRunUploadProcessor=1\r\nUploadProcessorCommandString=exit 9 %s\r\n"
           "[ULPErrorlevels]\r\nPass=0\r\nFail=9\r\n");
  TIC();
  EXPECT_TRUE(Exists("IN/A.TIC"));
  EXPECT_TRUE(Exists("IN/v.zip"));
  EXPECT_TRUE(LogHas("The upload processor failed the file"));
  EXPECT_EQ(1u, Hdrs(1).size());
}

TEST_P(TicBothTest, InboundAsAreaDirectoryNeverLosesTheFile) {
  WriteFile("files.ra", Bytes(FileArea("Inbound", "IN")));
  Announce("same.zip", kData);
  Run();
  EXPECT_EQ(kData, ReadFile("IN/same.zip"));
  EXPECT_FALSE(Exists("IN/A.TIC"));
  EXPECT_EQ(1u, Hdrs(1).size());
  EXPECT_FALSE(LogHas("Deleting incoming file"));
}

TEST_F(TicTest, MoreEarlyEnds) {
  Announce("a.zip", kData);
  // The move action into a directory that is not there keeps both files.
  Settings("[UTILS]\r\nWhatToDoWithBadCRCs=2\r\nBadCRCDirectory=NOSUCH\\DIR\r\n");
  Tic("A.TIC", {"Area UTILS", "File a.zip", "Crc 1"});
  TIC();
  EXPECT_TRUE(Exists("IN/A.TIC"));
  EXPECT_EQ(kData, ReadFile("IN/a.zip"));
  EXPECT_TRUE(LogHas("  Invalide CRC, moving to NOSUCH\\DIR.\r\n  Could not write to the directory"));
}

TEST_P(TicBothTest, LongTagsAndUploaders) {
  Settings("[FILEECHO_WITH_LONG_TAG]\r\nRAArea=2\r\nUploaderName=" + std::string(30, 'u') + " %s\r\n");
  Tic("A.TIC", {"Area FILEECHO_WITH_LONG_TAG", "File l.zip", "Crc cbf43926"});
  WriteFile("IN/l.zip", kData);
  Run();
  auto h = Hdrs(2);
  ASSERT_EQ(1u, h.size());
  EXPECT_EQ(std::string(30, 'u') + " FILE", h[0].Uploader.str());
}

// Line ends, keyword case, blanks and odd bytes, as the processing reports
// what it read.
TEST_P(TicBothTest, TicLineForms) {
  struct Case {
    std::string bytes;
    std::vector<std::string> said;     // lines on the screen, in order
    std::vector<std::string> not_said;
  } cases[] = {
      {"AREA UTILS\rFILE cr.zip\rCRC ABCDEF01\r", {"  File Area: UTILS\n", "  File Name: cr.zip\n", "  File CRC: 2882400001\n"}, {}},
      {"area UTILS\nfile lf.zip\ncrc 0x1234\n", {"  File Area: UTILS\n", "  File Name: lf.zip\n", "  File CRC: 0\n"}, {}},
      {"Area\tUTILS\nFile a.zip\nFile b.zip\nCrc  12\n",
       {"  File Name: a.zip\n", "  File Name: b.zip\n", "  File CRC: 0\n", "  The TIC has more than one File line"},
       {"File Area:"}},
      {"Area  LEAD\r\nFile c.zip\r\nCrc 123456789\r\n", {"  File Area:  LEAD\n", "  File CRC: 4294967295\n"}, {}},
      {std::string("Area X\0Y\r\nFile d.zip", 20), {"  File Area: X\n", "  File Name: d.zip\n"}, {}},
      {"Area " + std::string(300, 'L') + "\r\nFile e.zip\x1A" "File f.zip\r\n",
       {"  File Area: " + std::string(249, 'L') + "\n", "  File Name: e.zip\n"}, {"f.zip"}},
      {"Desc " + std::string(60, 'd') + "\r\nLDESC art\r\nPath 1:2/3\r\nFile g.zip\r\n",
       {"  File Desription: " + std::string(60, 'd') + "\n", "  File Name: g.zip\n"}, {"art", "1:2/3"}},
  };
  for (const Case& c : cases) {
    WriteFile("IN/A.TIC", c.bytes);
    env_.out.clear();
    Run();
    size_t at = 0;
    for (const std::string& line : c.said) {
      size_t found = env_.out.find(line, at);
      EXPECT_NE(std::string::npos, found) << line << " in\n" << env_.out;
      if (found != std::string::npos) at = found + line.size();
    }
    for (const std::string& no : c.not_said) EXPECT_EQ(std::string::npos, env_.out.find(no)) << no;
  }
}

TEST_F(TicTest, RunLevelMessages) {
  TIC();
  EXPECT_NE(std::string::npos, env_.out.find("\xFE No TIC files found!\n"));
  WriteFile("MOSSFERN.INI", "[Options]\r\nLogState=1\r\n");
  env_.out.clear();
  TIC();
  EXPECT_NE(std::string::npos, env_.out.find("no IncomingDir"));
  ASSERT_EQ(0, system("rm MOSSFERN.INI"));
  env_.out.clear();
  TIC();
  EXPECT_EQ("\xFE Could not access MOSSFERN.INI.\n", env_.out);
  ASSERT_EQ(0, system("rm files.ra"));
  env_.out.clear();
  TIC();
  EXPECT_EQ("\xFE Could not access the file base list.\n", env_.out);
  EXPECT_FALSE(Exists("MOSSFERN.LOG"));
}

TEST_P(TicBothTest, NoLogWhenLogStateIsOff) {
  WriteFile("MOSSFERN.INI", std::string(kBaseIni).replace(std::string(kBaseIni).find("LogState=1"), 10, "LogState=0"));
  Announce("n.zip", kData);
  Run();
  EXPECT_FALSE(Exists("MOSSFERN.LOG"));
  EXPECT_EQ(1u, Hdrs(1).size());
}

// The same description whether the member is read in this process or the
// archiver's template extracts it (InProcess=0); only the template needs a
// TempDirectory.
TEST_P(TicBothTest, DescriptionFromTheArchive) {
  if (env().System("command -v zip >/dev/null && command -v unzip >/dev/null") != 0) GTEST_SKIP() << "no zip";
  for (bool in_process : {false, true}) {
    if (in_process && !InProcessArchives()) continue;
    SCOPED_TRACE(in_process ? "in process" : "the template");
    SetUp();
    const std::string zip_section = std::string("[ZIP]\r\nAS1=80\r\nAS2=75\r\nAS3=3\r\nAS4=4\r\n") +
                                    (in_process ? "" : "InProcess=0\r\n") + "uncompress=unzip -o -qq ^s ^d\r\n";
    MakeDirs("TMP");
    WriteFile("mossrake.ini", "[Defaults]\r\nTempDirectory=TMP\r\n[Archivers]\r\n1=ZIP\r\n" + zip_section +
                                  "[CommentFiles]\r\n1=DESC.SDI\r\n2=FILE_ID.DIZ\r\n");
    strcpy(config.TempDir, "TMP");
    WriteFile("FILE_ID.DIZ", "Archive description\r\nsecond line\r\n");
    ASSERT_EQ(0, env().System("zip -q IN/diz.zip FILE_ID.DIZ"));
    const std::string zip = ReadFile("IN/diz.zip");
    Settings("[UTILS]\r\nFindAndUseDescInArchive=1\r\n");
    Announce("diz.zip", zip);
    env_.commands.clear();
    Run();
    EXPECT_EQ(std::string("Archive description\r\nsecond line\r\n\0", 35), Txt(1));
    EXPECT_TRUE(LogHas("    Finding description in archive...\r\n    Found description file: FILE_ID.DIZ.\r\n"));
    if (!GetParam()) {
      EXPECT_EQ(in_process ? 0u : 2u, env_.commands.size());
    }
    EXPECT_FALSE(Exists("TMP/FILE_ID.DIZ"));
    EXPECT_EQ(nullptr, hiddenBKWMCI);
    // Without a usable TempDirectory the archiver never runs.
    config.TempDir[0] = 0;
    WriteFile("mossrake.ini", "[Archivers]\r\n1=ZIP\r\n" + zip_section + "[CommentFiles]\r\n1=FILE_ID.DIZ\r\n");
    env_.commands.clear();
    Announce("diz.zip", zip);
    Run();
    EXPECT_TRUE(env_.commands.empty());
    EXPECT_EQ(in_process ? std::string("Archive description\r\nsecond line\r\n\0", 35) : std::string("A test file\r\n\0", 14),
              Txt(1).substr(35));
  }
}

// An LHA archive of one stored (-lh0-) member, with a level-0 header: no
// tool here makes one.
std::string StoredLha(const std::string& name, const std::string& data) {
  uint16_t crc = 0;  // CRC-16 (0xA001, reflected)
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  std::string h = "-lh0-" + le32(static_cast<uint32_t>(data.size())) + le32(static_cast<uint32_t>(data.size())) +
                  le32(0x5A210000u) + std::string("\x20\x00", 2) + char(name.size()) + name +
                  std::string{char(crc), char(crc >> 8)};
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  return std::string{char(h.size()), char(sum)} + h + data + std::string(1, '\0');
}

// Each format read in this process gives the description the archiver's
// own template gives (InProcess=0); a format not read here (ARJ) still
// gets its description from the template. A format whose tool is missing
// is skipped with a line.
TEST_F(TicTest, ArchiveDescriptionsReadInProcessAreTheArchiversOwn) {
  if (!InProcessArchives()) GTEST_SKIP() << "built without libarchive";
  const std::string diz = "Nodelist tools \xB3 v2.1\r\nfor FidoNet\r\n" + std::string(300, 'x') + "\r\n";
  struct Case {
    const char* format;
    const char* tool;       // must be there to make the archive
    const char* make;       // in the directory of FILE_ID.DIZ, makes a.arc
    const char* signature;  // AS1..AS4
    const char* uncompress;
    bool in_process;        // read here
  } cases[] = {
      {"ZIP", "zip", "zip -q a.arc FILE_ID.DIZ", "AS1=80\r\nAS2=75\r\nAS3=3\r\nAS4=4",
       "unzip -o -qq -C ^s ^d >/dev/null 2>&1", true},
      {"7Z", "7z", "7z a -bd -t7z a.arc FILE_ID.DIZ >/dev/null", "AS1=55\r\nAS2=122\r\nAS3=188\r\nAS4=175",
       "7z e -y -bd ^s ^d >/dev/null 2>&1", true},
      {"TGZ", "tar", "tar czf a.arc FILE_ID.DIZ", "AS1=31\r\nAS2=139\r\nAS3=-1\r\nAS4=-1",
       "tar xzf ^s ^d >/dev/null 2>&1", true},
      // lha matches names in the case it lists them: a level-0 name in lower case.
      {"LZH", "lha", "", "AS1=-1\r\nAS2=-1\r\nAS3=45\r\nAS4=108",
       "lha xfq ^s $(echo ^d | tr A-Z a-z) >/dev/null 2>&1", true},
      {"RAR", "rar", "rar a -inul a.arc FILE_ID.DIZ", "AS1=82\r\nAS2=97\r\nAS3=114\r\nAS4=33",
       "unrar e -o+ -inul ^s ^d", true},
      {"ARJ", "arj", "arj a a.arc FILE_ID.DIZ >/dev/null", "AS1=96\r\nAS2=234\r\nAS3=-1\r\nAS4=-1",
       "arj e -y ^s ^d >/dev/null 2>&1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    if (env().System(std::string("command -v ") + c.tool + " >/dev/null") != 0) {
      std::cout << "[ skipped    ] " << c.format << ": " << c.tool << " is not installed\n";
      continue;
    }
    std::string descs[2];
    for (int in_process = 0; in_process < 2; ++in_process) {
      SetUp();
      MakeDirs("TMP");
      MakeDirs("MAKE");
      WriteFile("MAKE/FILE_ID.DIZ", diz);
      if (*c.make) {
        ASSERT_EQ(0, env().System(std::string("cd MAKE && ") + c.make));
      } else {
        WriteFile("MAKE/a.arc", StoredLha("file_id.diz", diz));
      }
      const std::string arc = ReadFile("MAKE/a.arc");
      WriteFile("mossrake.ini", std::string("[Defaults]\r\nTempDirectory=TMP\r\n[Archivers]\r\n1=") + c.format +
                                    "\r\n[" + c.format + "]\r\n" + c.signature + "\r\n" +
                                    (in_process ? "" : "InProcess=0\r\n") + "uncompress=" + c.uncompress +
                                    "\r\n[CommentFiles]\r\n1=DESC.SDI\r\n2=FILE_ID.DIZ\r\n");
      strcpy(config.TempDir, "TMP");
      Settings("[UTILS]\r\nFindAndUseDescInArchive=1\r\n");
      Announce("a.arc", arc);
      env_.commands.clear();
      TIC();
      descs[in_process] = Txt(1);
      const std::string stored = *c.make ? "FILE_ID.DIZ" : "file_id.diz";
      EXPECT_TRUE(LogHas("    Found description file: " + stored + ".\r\n")) << Log();
      EXPECT_EQ(in_process && c.in_process ? 0u : 2u, env_.commands.size()) << (in_process ? "read here" : "");
      EXPECT_FALSE(Exists("TMP/FILE_ID.DIZ"));
    }
    EXPECT_EQ(diz + std::string(1, '\0'), descs[0]);
    EXPECT_EQ(descs[0], descs[1]);
  }
}

// With the incoming file kept and no upload processor, the copy is made in
// the CRC check's pass: it must give the tree the plain copy gives, and a
// CRC that fails or a refusal after the check leaves no copy behind.
TEST_F(TicTest, TheCopyBesideTheCrcLeavesTheTreeThePlainCopyLeaves) {
  auto temps_in_area = [&] {
    std::string dir;
    env().MapPath("AREA1", &dir);
    int n = 0;
    for (const auto& f : TakeSnapshot(dir)) n += TempOwner(f.first) != 0;
    return n;
  };
  struct Result {
    std::string file, hdr, idx, txt;
    int64_t mtime = 0;
  };
  auto run = [&](const std::string& settings, const std::string& crc, bool keep_base = false) {
    Settings("[UTILS]\r\nDeleteIncoming=0\r\n" + settings);
    for (const char* f : {"FDB\\HDR\\FDB1.HDR", "FDB\\IDX\\FDB1.IDX", "FDB\\TXT\\FDB1.TXT", "AREA1\\e.zip"})
      if (!keep_base || f[0] == 'A') env().Remove(f);
    Announce("e.zip", kData);
    struct timespec when[2] = {{1700000000, 0}, {1700000000, 0}};  // one date for every run
    utimensat(AT_FDCWD, "IN/e.zip", when, 0);
    if (!crc.empty()) Tic("A.TIC", {"Area UTILS", "File e.zip", "Desc A test file", "Crc " + crc});
    TIC();
    Result r;
    r.file = ReadDos("AREA1\\e.zip");
    r.hdr = ReadDos("FDB\\HDR\\FDB1.HDR");
    r.idx = ReadDos("FDB\\IDX\\FDB1.IDX");
    r.txt = ReadDos("FDB\\TXT\\FDB1.TXT");
    struct stat st;
    std::string p;
    if (env().MapPath("AREA1\\e.zip", &p) && stat(p.c_str(), &st) == 0) r.mtime = st.st_mtime;
    return r;
  };
  const Result plain = run("CheckCRCValueInTIC=0\r\n", ""), staged = run("", "");
  EXPECT_EQ(kData, staged.file) << env_.out;
  EXPECT_EQ(plain.file, staged.file);
  EXPECT_EQ(plain.hdr, staged.hdr);
  EXPECT_EQ(plain.idx, staged.idx);
  EXPECT_EQ(plain.txt, staged.txt);
  EXPECT_EQ(plain.mtime, staged.mtime);
  EXPECT_EQ(0, temps_in_area());
  struct Case {
    const char* what;
    std::string settings, crc;
  } refused[] = {
      {"a bad CRC, kept for the sysop", "WhatToDoWithBadCRCs=3\r\n", "cbf43927"},
      {"a bad CRC, TIC deleted", "WhatToDoWithBadCRCs=1\r\n", "cbf43927"},
      {"a duplicate after the check", "DupeSearch=1\r\nWhatToDoWithDupes=3\r\n", ""},
  };
  for (const Case& c : refused) {
    if (c.crc.empty()) run("", "");  // the entry the duplicate check finds
    const Result r = run(c.settings, c.crc, c.crc.empty());
    EXPECT_EQ("", r.file) << c.what;
    EXPECT_EQ(0, temps_in_area()) << c.what;
  }
}

// The description's bytes are what a DOS text file of its lines reads back
// as, so an entry made from memory equals one made through such a file.
TEST_F(TicTest, DescriptionTextIsWhatATextFileReadsBack) {
  const std::string long_line(1030, 'x');
  struct Case {
    const char* name;
    std::string lines, text;
  } cases[] = {
      {"none", "", ""},
      {"lines in order", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"an empty line", "\nb\n", "\r\nb\r\n"},
      {"a lone CR stays", "a\rb\n", "a\rb\r\n"},
      {"a CR before the end", "a\r\n", "a\r\r\n"},
      {"a NUL ends its line", std::string("ab\0cd\nef\n", 9), "ab\r\nef\r\n"},
      {"a ^Z ends the text", "ab\x1A" "cd\nef\n", "ab\r\n"},
      {"a ^Z at a line's start", "ab\n\x1A" "cd\n", "ab\r\n"},
      {"a long line in pieces of 1,023", long_line + "\n",
       std::string(1023, 'x') + "\r\n" + std::string(7, 'x') + "\r\n"},
      {"1,022 and its end fit", std::string(1022, 'y') + "\n", std::string(1022, 'y') + "\r\n"},
      {"1,023 leave the end alone", std::string(1023, 'z') + "\n", std::string(1023, 'z') + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, DescriptionText(c.lines)) << c.name;
    std::unique_ptr<File> w = env().Open("LINES.TXT", "wt");
    ASSERT_TRUE(w && w->Write(c.lines) == c.lines.size() && w->Close());
    std::unique_ptr<File> r = env().Open("LINES.TXT", "rt");
    ASSERT_TRUE(r);
    std::string read;
    char line[1024];
    while (r->ReadLine(line, sizeof line)) {
      std::string s = line;
      if (!s.empty() && s.back() == '\n') s.pop_back();
      read += s + "\r\n";
    }
    EXPECT_EQ(read, DescriptionText(c.lines)) << c.name;
  }
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// An index that is there but cannot be read answers nothing: the TIC waits,
// it is not imported over a file the area may already have.
TEST_F(TicTest, AnUnreadableIndexIsNoAnswerToTheDuplicateCheck) {
  Settings("[UTILS]\r\nDupeSearch=1\r\nWhatToDoWithDupes=1\r\n");
  MakeDirs("FDB/IDX/FDB2.IDX");  // a directory where area 2's index should be
  Announce("e.zip", kData);
  TIC();
  EXPECT_TRUE(Exists("IN/A.TIC"));
  EXPECT_TRUE(Exists("IN/e.zip"));
  EXPECT_TRUE(Hdrs(1).empty());
  EXPECT_TRUE(LogHas("Not every file index could be searched; the TIC and the file are kept."));
}

// A run keeps the settings it started with: an edit of MOSSFERN.INI while
// it runs, even one that leaves the file unreadable, waits for the next
// run, and every TIC of this one is handled by one set of settings.
TEST_F(TicTest, ARunKeepsTheSettingsItStartedWith) {
  Settings("[UTILS]\r\nDupeSearch=1\r\n");
  Announce("e.zip", kData);
  Tic("B.TIC", {"Area UTILS", "File f.zip", "Desc other", "Crc " + Crc("f")});
  WriteFile("IN/f.zip", "f");
  bool edited = false;
  env_.on_call = [&](Op op, const std::string& path) {
    if (op != Op::kOpen || edited || path.find("FDB") == std::string::npos) return;
    edited = true;
    WriteFile("MOSSFERN.INI", ReadFile("MOSSFERN.INI") + "[UTILS]\r\nRAArea=99\r\n");
    env_.fail_op = Op::kOpen;  // and from now on it cannot be read
    env_.fail_path_part = "MOSSFERN.INI";
    env_.fail_at = 1;
    env_.fail_errno = EIO;
  };
  TIC();
  env_.on_call = nullptr;
  EXPECT_TRUE(edited);
  EXPECT_FALSE(Exists("IN/B.TIC")) << env_.out;
  EXPECT_EQ("f", ReadDos("AREA1\\f.zip")) << env_.out;
  EXPECT_EQ(std::string::npos, env_.out.find("There is no file area 99"));
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// A tree whose files are all lower case gets its new FDB files in lower case.
TEST_F(TicTest, NewDatabaseFilesFollowTheCaseOfTheTree) {
  ASSERT_EQ(0, system("rm -rf FDB && mkdir -p fdb/hdr fdb/idx fdb/txt && touch fdb/hdr/fdb9.hdr fdb/idx/fdb9.idx "
                      "fdb/txt/fdb9.txt"));
  Announce("e.zip", kData);
  TIC();
  EXPECT_TRUE(Exists("fdb/hdr/fdb1.hdr")) << env_.out;
  EXPECT_TRUE(Exists("fdb/idx/fdb1.idx"));
  EXPECT_TRUE(Exists("fdb/txt/fdb1.txt"));
  EXPECT_FALSE(Exists("fdb/hdr/FDB1.HDR"));
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// FILE values: only a plain DOS name of the inbound is one.
TEST(SafeTicFileName, Table) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {
      {"FILE.ZIP", true},     {"A", true},           {"12345678.ABC", true}, {"$(ls).ZIP", true},  // quoting makes it harmless
      {"it's.zip", true},     {"A&B.ZIP", true},     {"~X{1}.^A", true},     {"..\\A.ZIP", false},
      {"..\\..\\X", false},   {"C:X.ZIP", false},    {"/etc/pw", false},     {"A/B", false},
      {"..", false},          {".", false},          {"", false},            {"123456789.ABC", false},
      {"A B.ZIP", false},     {"A;B.ZIP", false},    {"A*.ZIP", false},      {"A?.ZIP", false},
      {"A\"B", false},        {"A<B", false},        {"A>B", false},         {"A|B", false},
      {"A+B", false},         {"A,B", false},        {"A=B", false},         {"A[B]", false},
      {"A\tB", false},        {"A\x1b[2J", false},   {"A\x7f", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.safe, SafeTicFileName(c.name)) << c.name;
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// The call log of a run on a hostile inbound: no write, rename, truncation
// or removal names a path outside the tree.
TEST_F(TicTest, HostileNamesNeverReachOutsideTheTree) {
  Settings("[UTILS]\r\nFindRenamedFiles=1\r\n");
  const std::string decoy = dir_ + "_decoy";
  MakeDirs(decoy);
  WriteFile(decoy + "/secret.txt", kData);
  const std::string up = "..\\..\\" + decoy.substr(decoy.rfind('/') + 1) + "\\secret.txt";
  WriteFile("IN/" + up, kData);                     // a Linux name holding backslashes
  WriteFile("IN/..\\AREA1\\OLD.ZIP", kData);
  Tic("A.TIC", {"Area UTILS", "File A.ZIP", "Desc a", "Crc " + Crc(kData)});  // "arrived as" one of them?
  Tic("B.TIC", {"Area UTILS", "File " + up.substr(0, 12), "Desc b"});
  Tic("C.TIC", {"Area UTILS", "File ..\\C.ZIP", "Desc c"});
  std::vector<std::pair<Op, std::string>> calls;
  env_.on_call = [&](Op op, const std::string& path) {
    if (op == Op::kWrite || op == Op::kRename || op == Op::kRemove || op == Op::kTruncate) calls.push_back({op, path});
  };
  TIC();
  env_.on_call = nullptr;
  ASSERT_FALSE(calls.empty());
  char real[4096];
  ASSERT_TRUE(realpath(dir_.c_str(), real));
  for (const auto& c : calls) {
    std::string mapped;
    ASSERT_TRUE(env().MapAbsolute(c.second, &mapped)) << c.second;
    char* r = realpath(mapped.substr(0, mapped.rfind('/')).c_str(), nullptr);
    ASSERT_TRUE(r) << mapped;
    EXPECT_EQ(0u, std::string(r).find(real)) << c.second << " -> " << r;
    free(r);
  }
  EXPECT_EQ(kData, ReadFile(decoy + "/secret.txt"));
  EXPECT_FALSE(Exists("AREA1/A.ZIP"));
  if (system(("rm -rf '" + decoy + "'").c_str()) != 0) {
  }
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// A dry run in this process, under the test Env: it says what it would do
// (on the test's console) and the tree stays byte for byte.
TEST_F(TicTest, DryRunInProcessChangesNothing) {
  Settings("[UTILS]\r\nDupeSearch=1\r\nAllowReplacesCommand=1\r\nReplacesAreas=1\r\n");
  Announce("e.zip", kData, {"Replaces OLD.ZIP"});
  WriteFile("FDB/HDR/FDB1.HDR", Bytes(Hdr("OLD.ZIP")));
  WriteFile("FDB/IDX/FDB1.IDX", Bytes(Idx("OLD.ZIP")));
  const Snapshot before = TakeSnapshot(".");
  TICDryRun();
  Snapshot after = TakeSnapshot(".");
  EXPECT_TRUE(before == after);
  EXPECT_NE(std::string::npos, env_.out.find("Would copy IN\\e.zip to AREA1\\e.zip.")) << env_.out;
  EXPECT_NE(std::string::npos, env_.out.find("Would delete IN\\A.TIC.")) << env_.out;
  EXPECT_NE(std::string::npos, env_.out.find("\xFE TIC: 1 added")) << env_.out;
  // The dry run wraps the installed Env: the test's faults reach it too.
  env_.out.clear();
  env_.fail_op = Op::kRead;
  env_.fail_path_part = "e.zip";
  env_.fail_at = 1;
  env_.fail_errno = EIO;
  TICDryRun();
  EXPECT_NE(std::string::npos, env_.failed_path.find("e.zip")) << env_.out;
  EXPECT_NE(std::string::npos, env_.out.find("0 added")) << env_.out;
  EXPECT_TRUE(TakeSnapshot(".") == before);
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// A file that is to leave the inbound is renamed into its area; the tree
// it leaves is the copy's: the same bytes, mode, date and entry, and the
// copy is what happens when the rename cannot be done.
TEST_F(TicTest, AMoveLeavesTheTreeACopyLeaves) {
  struct Result {
    std::string file, hdr, idx, txt;
    mode_t mode = 0;
    int64_t mtime = 0;
    bool incoming_left = true;
    bool same_inode = false;  // the incoming file itself is in the area
  };
  auto run = [&](bool rename_fails) {
    Settings("[UTILS]\r\nDeleteIncoming=1\r\n");
    for (const char* f : {"FDB/HDR/FDB1.HDR", "FDB/IDX/FDB1.IDX", "FDB/TXT/FDB1.TXT", "AREA1/e.zip"}) unlink(f);
    Announce("e.zip", kData);
    chmod("IN/e.zip", 0600);  // as a mailer leaves it
    // One date for both runs' incoming files, so the dates compare.
    struct timespec when[2] = {{1700000000, 0}, {1700000000, 0}};
    utimensat(AT_FDCWD, "IN/e.zip", when, 0);
    struct stat in;
    stat("IN/e.zip", &in);
    env_.fail_op = Op::kRename;
    env_.fail_path_part = "e.zip";
    env_.fail_at = rename_fails ? 1 : 0;
    env_.fail_errno = EXDEV;
    TIC();
    env_.fail_at = 0;
    Result r;
    r.file = ReadDos("AREA1\\e.zip");
    r.hdr = ReadDos("FDB\\HDR\\FDB1.HDR");
    r.idx = ReadDos("FDB\\IDX\\FDB1.IDX");
    r.txt = ReadDos("FDB\\TXT\\FDB1.TXT");
    std::string linux_path;
    env().MapPath("AREA1\\e.zip", &linux_path);
    struct stat st;
    if (stat(linux_path.c_str(), &st) == 0) {
      r.mode = st.st_mode & 07777;
      r.mtime = st.st_mtime;
      r.same_inode = st.st_ino == in.st_ino;
    }
    r.incoming_left = Exists("IN/e.zip") || Exists("IN/E.ZIP");
    return r;
  };
  const Result moved = run(false), copied = run(true);
  EXPECT_EQ(kData, moved.file) << env_.out;
  EXPECT_EQ(copied.file, moved.file);
  EXPECT_EQ(copied.hdr, moved.hdr);
  EXPECT_EQ(copied.idx, moved.idx);
  EXPECT_EQ(copied.txt, moved.txt);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(0666 & ~mask, moved.mode) << "the mode a new file gets, not the mailer's";
  EXPECT_EQ(copied.mode, moved.mode);
  EXPECT_EQ(copied.mtime, moved.mtime);
  EXPECT_TRUE(moved.same_inode) << "renamed, not copied";
  EXPECT_FALSE(copied.same_inode);
  EXPECT_FALSE(moved.incoming_left);
  EXPECT_FALSE(copied.incoming_left);
  EXPECT_FALSE(Exists("MOSSFERN.JNL"));
}

}  // namespace
}  // namespace mr
