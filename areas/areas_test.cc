/*
 * Runs the area commands on small FILES.RA and MESSAGES.RA lists, then checks what is left on
 * disk, often byte for byte, and what was said on the console. A test writes a list through the
 * AreasTest fixture, calls the command function directly, then reads the list back and decodes it;
 * element n - 1 of the decoded vector is area n. Failures are staged through env_: fail_op picks
 * the operation, fail_at which call of it fails, fail_errno the error. Console text gathers in
 * env_.out, so a test clears it where an earlier message could satisfy a later check. The last
 * tests hold commands that work in blocks, batches or one pass against a plain model in the test
 * itself.
 */
#include <sys/stat.h>

#include <functional>
#include <set>

#include "common/alltrim.h"
#include "areas/areasbbs.h"
#include "areas/copymove.h"
#include "areas/fset.h"
#include "areas/import.h"
#include "areas/justify.h"
#include "areas/mcompress.h"
#include "areas/mdelete.h"
#include "platform/dospath.h"
#include "tests/testutil.h"

namespace mr {
namespace {

// Lists are written whole, replacing the one before, so a table test can start every row from the
// same records however much the last command grew or changed the list. The readers decode the file
// afresh on each call, so a vector taken before a command still holds the old state.
class AreasTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    UseTree();
  }
  // FILES.RA with areas named F1..Fn.
  void Files(int n) {
    std::vector<FILESrecord> v;
    for (int i = 1; i <= n; ++i) v.push_back(FileArea("F" + std::to_string(i), "C:\\F" + std::to_string(i)));
    WriteFile("files.ra", Join(v));
  }
  void Messages(const std::vector<MESSAGErecord>& v) { WriteFile("messages.ra", Join(v)); }
  std::vector<FILESrecord> FilesNow() { return Records<FILESrecord>(ReadFile("files.ra")); }
  std::vector<MESSAGErecord> MsgsNow() { return Records<MESSAGErecord>(ReadFile("messages.ra")); }
};

// Both forms trim blanks and tabs at the two ends and keep those inside. The char form changes its
// argument in place, which is why the inputs are arrays and not pointers to literals. An empty or
// all-blank string must come out empty, with nothing read before its start.
TEST(Alltrim, BlanksAndTabs) {
  char a[] = "\t  AB ";
  alltrim(a);
  EXPECT_STREQ("AB", a);
  char b[] = "";
  alltrim(b);
  EXPECT_STREQ("", b);
  char c[] = " \t ";
  alltrim(c);
  EXPECT_STREQ("", c);
  EXPECT_EQ("A B", alltrim(std::string(" A B\t")));
}

// Each row is source, first and last destination, all counted from 1 with the end included. A
// source inside its own range is harmless ({3, 1, 5} gives five F3), and a range past the end
// grows the list: {1, 4, 7} turns five areas into seven. A backward range writes nothing.
TEST_F(AreasTest, FcopyTable) {
  struct Case {
    uint16_t source, start, end;
    std::vector<std::string> names;  // names afterwards
  } cases[] = {
      {2, 3, 3, {"F1", "F2", "F2", "F4", "F5"}},
      {2, 5, 3, {"F1", "F2", "F3", "F4", "F5"}},
      {3, 1, 5, {"F3", "F3", "F3", "F3", "F3"}},
      {1, 4, 7, {"F1", "F2", "F3", "F1", "F1", "F1", "F1"}},
      {9, 1, 2, {"F1", "F2", "F3", "F4", "F5"}},       // source past the end: nothing written
      {0, 1, 2, {"F1", "F2", "F3", "F4", "F5"}},       // there is no area 0
      {1, 0, 2, {"F1", "F2", "F3", "F4", "F5"}},
      {1, 5, 65535, {"F1", "F2", "F3", "F4", "F5"}},   // range_end + 1 wraps to 0
  };
  for (const Case& c : cases) {
    // A fresh list of five for each row, since the row before may have overwritten or added areas.
    Files(5);
    fcopy(c.source, c.start, c.end);
    std::vector<std::string> names;
    for (const FILESrecord& r : FilesNow()) names.push_back(r.Name.str());
    EXPECT_EQ(c.names, names) << c.source << " " << c.start << " " << c.end;
  }
  Files(5);
  fcopy(2, 3, 3);
  // The names alone would not show a copy that lost other fields, so the whole encoded records are
  // compared.
  EXPECT_EQ(Bytes(FilesNow()[1]), Bytes(FilesNow()[2]));  // every byte of the record
  // A FILES.RA record is 168 bytes; overwriting area 3 of 5 must leave the file at five records.
  EXPECT_EQ(5u * 168, ReadFile("files.ra").size());
}

// Copying area 1 to area 5 of a two-area list has to create areas 3 and 4 as well. They must read
// as not in use, which is a name length of 0; v[2] is area 3.
TEST_F(AreasTest, FcopyPastTheEndLeavesUnusedGapRecords) {
  Files(2);
  fcopy(1, 5, 5);
  auto v = FilesNow();
  ASSERT_EQ(5u, v.size());
  EXPECT_EQ(0, v[2].Name.len);
  EXPECT_EQ("F1", v[4].Name.str());
}

// Area 2 is overwritten and area 3 is added, and both keep the source's JAM base: the copy does
// not make up a base of its own.
TEST_F(AreasTest, McopyCopiesJamBase) {
  Messages({MsgArea("A", "C:\\JAM\\A"), MsgArea("B", "C:\\JAM\\B")});
  mcopy(1, 2, 3);
  auto v = MsgsNow();
  ASSERT_EQ(3u, v.size());
  EXPECT_EQ("C:\\JAM\\A", v[2].JAMBase.str());
  EXPECT_EQ(Bytes(v[0]), Bytes(v[1]));
}

// An area's database is up to three files carrying its number, under HDR, IDX and TXT. Here the
// source has two of them and the destination has old ones, so the test covers a file that is
// replaced, one that is new and one that must go.
TEST_F(AreasTest, FmoveMovesRecordAndDatabase) {
  Files(3);
  WriteFile("FDB/HDR/FDB1.HDR", "h1");
  WriteFile("FDB/IDX/FDB1.IDX", "i1");
  WriteFile("FDB/TXT/FDB3.TXT", "old text of 3");
  WriteFile("FDB/HDR/FDB3.HDR", "h3");
  // Taken before the move, because fmove vacates area 1 and its old bytes could not be read
  // afterwards.
  FILESrecord before = FilesNow()[0];
  FindEntry fe;
  fmove(1, 3);
  auto v = FilesNow();
  EXPECT_EQ(Bytes(before), Bytes(v[2]));
  // Vacating clears the name's length byte and nothing else: the name characters, the path and the
  // other fields stay as they were.
  FILESrecord vacated = before;
  vacated.Name.len = 0;
  EXPECT_EQ(Bytes(vacated), Bytes(v[0]));
  EXPECT_EQ("h1", ReadDos("FDB\\HDR\\FDB3.HDR"));
  EXPECT_EQ("i1", ReadDos("FDB\\IDX\\FDB3.IDX"));
  // Had the old FDB3.TXT stayed, the moved headers would sit beside texts that belong to the area
  // that was there before.
  EXPECT_FALSE(env().Stat("FDB\\TXT\\FDB3.TXT", &fe));  // the source had none
  EXPECT_FALSE(env().Stat("FDB\\HDR\\FDB1.HDR", &fe));
}

// A refusal has to come before the first change, so after each row the list and all three header
// files are compared with what they were.
TEST_F(AreasTest, FmoveRefusalsChangeNothing) {
  struct Case {
    uint16_t source, dest;
    bool read_only_dest;
    const char* says;
  } cases[] = {
      {1, 3, true, "Sorry, but the destination file area is currently being used"},
      {2, 2, false, "same area"},
      {9, 2, false, "area 9 does not exist"},
      {0, 2, false, "no area 0"},
  };
  for (const Case& c : cases) {
    Files(3);
    WriteFile("FDB/HDR/FDB1.HDR", "h1");
    WriteFile("FDB/HDR/FDB2.HDR", "h2");
    WriteFile("FDB/HDR/FDB3.HDR", "h3");
    // A read-only header file at the destination is what makes the first row count as an area in
    // use; the other rows leave it writable.
    SetReadOnly("FDB/HDR/FDB3.HDR", c.read_only_dest);
    const std::string files = ReadFile("files.ra");
    env_.out.clear();
    fmove(c.source, c.dest);
    EXPECT_NE(std::string::npos, env_.out.find(c.says)) << env_.out;
    EXPECT_EQ(files, ReadFile("files.ra"));
    EXPECT_EQ("h1", ReadDos("FDB\\HDR\\FDB1.HDR"));
    EXPECT_EQ("h2", ReadFile("FDB/HDR/FDB2.HDR"));
    EXPECT_EQ("h3", ReadDos("FDB\\HDR\\FDB3.HDR"));
    // Made writable again so that the next row can write the file anew.
    SetReadOnly("FDB/HDR/FDB3.HDR", false);
  }
}

// The second rename fails after an earlier one has gone through, so the command must put back what
// it already moved. The list stays untouched too: records and database files have to agree on
// which area owns the files.
TEST_F(AreasTest, FmoveFailedRenameIsUndone) {
  Files(3);
  WriteFile("FDB/HDR/FDB1.HDR", "h1");
  WriteFile("FDB/TXT/FDB1.TXT", "t1");
  env_.fail_op = Op::kRename;
  env_.fail_at = 2;
  env_.fail_errno = EIO;
  const std::string files = ReadFile("files.ra");
  fmove(1, 3);
  EXPECT_EQ(files, ReadFile("files.ra"));
  EXPECT_EQ("h1", ReadDos("FDB\\HDR\\FDB1.HDR"));
  EXPECT_EQ("t1", ReadDos("FDB\\TXT\\FDB1.TXT"));
  EXPECT_NE(std::string::npos, env_.out.find("could not move"));
}

// Moving area 1 to area 4 of a two-area list grows it to four. The vacated source keeps its JAM
// base and loses just its name length, and area 2 does not shift.
TEST_F(AreasTest, MmoveVacatesTheSource) {
  Messages({MsgArea("A", "J\\A"), MsgArea("B", "J\\B")});
  mmove(1, 4);
  auto v = MsgsNow();
  ASSERT_EQ(4u, v.size());
  EXPECT_EQ("A", v[3].Name.str());
  EXPECT_EQ(0, v[0].Name.len);
  EXPECT_EQ("J\\A", v[0].JAMBase.str());
  EXPECT_EQ("B", v[1].Name.str());
}

// The arguments are the bit, its new state, and the first and last area. Clearing 32 (0x20) turns
// 0x21 into 0x01 and 0xFF into 0xDF, and leaves 0x01 alone.
TEST_F(AreasTest, FsetSetsAndClearsOneBit) {
  WriteFile("FDB/HDR/FDB1.HDR", Join(std::vector<FILESHDRrecord>{Hdr("A.ZIP", 0x21), Hdr("B.ZIP", 0x01)}) + "tail");
  WriteFile("FDB/HDR/FDB3.HDR", Join(std::vector<FILESHDRrecord>{Hdr("C.ZIP", 0xFF)}));
  WriteFile("FDB/HDR/FDB4.HDR", "");
  fset(32, 0, 1, 4);
  // Area 2 has no header file, which is reported without ending the run: areas 3 and 4 are still
  // done. The empty header file of area 4 counts as done, not as an error.
  EXPECT_EQ("Setting File Area 1...done.\n\nERROR: couldn't open Header File for file area 2.\n"
            "Setting File Area 3...done.\nSetting File Area 4...done.\n",
            env_.out);
  std::string h1 = ReadDos("FDB\\HDR\\FDB1.HDR");
  auto v = Records<FILESHDRrecord>(h1);
  EXPECT_EQ(0x01, v[0].Attrib);
  EXPECT_EQ(0x01, v[1].Attrib);
  // A header record is 194 bytes, so the bytes past the second one are the odd tail, which must
  // survive the rewrite.
  EXPECT_EQ("tail", h1.substr(2 * 194));
  EXPECT_EQ(0xDF, Records<FILESHDRrecord>(ReadDos("FDB\\HDR\\FDB3.HDR"))[0].Attrib);
  // Rebuilt with the new attribute and compared whole, to show that no other byte of the record
  // changed.
  FILESHDRrecord expect = Hdr("A.ZIP", 0x01);
  EXPECT_EQ(Bytes(expect), h1.substr(0, 194));
  env_.out.clear();
  // 0xDF already holds bit 64, so setting it must not toggle it off.
  fset(64, 1, 3, 3);  // already set: stays as it was
  EXPECT_EQ(0xDF, Records<FILESHDRrecord>(ReadDos("FDB\\HDR\\FDB3.HDR"))[0].Attrib);
  env_.out.clear();
  // A range that runs backwards does nothing and says nothing.
  fset(1, 1, 5, 4);
  EXPECT_EQ("", env_.out);
}

// The word "done." must not appear for an area whose write failed, even though the line about it
// has been started.
TEST_F(AreasTest, FsetReportsAFailedWrite) {
  WriteFile("FDB/HDR/FDB1.HDR", Bytes(Hdr("A.ZIP")));
  env_.fail_op = Op::kWrite;
  env_.fail_at = 1;
  env_.fail_errno = ENOSPC;
  fset(32, 1, 1, 1);
  EXPECT_EQ(std::string::npos, env_.out.find("done."));
  EXPECT_NE(std::string::npos, env_.out.find("failed"));
}

TEST(JustifyName, Table) {
  // Type 1 sets the name to the left, 2 to the right and 3 in the middle; length 0 stands for the
  // full 40 characters. An odd blank in the middle goes to the right: "abc" in 6 has 3 to spare, 1
  // before and 2 after, and "Hello" in 40 has 35, 17 before and 18 after. An empty result tells
  // the caller that the name does not fit.
  struct Case {
    uint16_t type, length;
    const char* name;
    const char* out;
  } cases[] = {
      {1, 0, "abc", "abc"},
      {1, 6, "abc", "abc   "},
      {2, 6, "abc", "   abc"},
      {3, 6, "abc", " abc  "},
      {3, 40, "Hello", "                 Hello                  "},
      {2, 0, "x", "                                       x"},
      {2, 2, "abc", ""},  // does not fit: left as it is
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, JustifyName(c.type, c.length, c.name)) << c.name;
}

// Old padding is trimmed before the new is added, so "  Name \t" at width 10 becomes six blanks
// and "Name". The 18-character name does not fit in 10 and must not be cut.
TEST_F(AreasTest, JustifyLeavesUnusedBlankAndTooLongNames) {
  FILESrecord unused = FileArea("old", "P");
  unused.Name.len = 0;
  WriteFile("files.ra", Join(std::vector<FILESrecord>{FileArea("  Name \t", "P"), unused, FileArea("   ", "P"),
                                                       FileArea("A much longer name", "P")}));
  const std::string before = ReadFile("files.ra");
  fjustify(2, 10, 1, 9);
  auto v = FilesNow();
  EXPECT_EQ("      Name", v[0].Name.str());
  // From byte 168 on lie areas 2 to 4: the unused, the blank and the too long one, each unchanged
  // to the byte.
  EXPECT_EQ(before.substr(168), ReadFile("files.ra").substr(168));
  // The range ran to 9 on a list of four; justifying stops at the end of the list and adds no
  // areas.
  EXPECT_EQ(4u, v.size());
  Messages({MsgArea(" M ", "J")});
  // A width above the 40 characters a name can hold is brought down to 40 and said so, and the
  // command still runs.
  mjustify(1, 99, 1, 1);
  EXPECT_NE(std::string::npos, env_.out.find("using 40"));
  EXPECT_EQ("M" + std::string(39, ' '), MsgsNow()[0].Name.str());
}

// Area 1 is the template and new areas are written from area 2 on, over what is there. The name is
// the template's name with the tag added; the base is the template's directory with the tag, cut
// to 8 characters, as file name.
TEST_F(AreasTest, MessageImportTable) {
  Messages({MsgArea("FN: ", "C:\\JAM"), MsgArea("Other", "X")});
  // The list has one line for each way a tag can end: a blank, a tab, the line end and the end of
  // the file. An empty line and one starting with a blank give no area, and a tag holding path
  // parts is passed over, so the eight lines make five areas.
  WriteFile("list.na", "SYSOP   The sysop area\r\nVERYLONGTAG desc\r\n\r\n  leading\r\nTABBED\tdesc\r\n"
                       "..\\..\\EVIL x\r\nsemi;colon\r\nONLYTAG");
  MessageImport("list.na", 1, 2);
  auto v = MsgsNow();
  ASSERT_EQ(6u, v.size());
  EXPECT_EQ("FN: SYSOP", v[1].Name.str());
  EXPECT_EQ("C:\\JAM\\SYSOP", v[1].JAMBase.str());
  EXPECT_EQ("FN: VERYLONGTAG", v[2].Name.str());
  EXPECT_EQ("C:\\JAM\\VERYLONG", v[2].JAMBase.str());
  EXPECT_EQ("FN: TABBED", v[3].Name.str());
  EXPECT_EQ("FN: semi;colon", v[4].Name.str());
  EXPECT_EQ("FN: ONLYTAG", v[5].Name.str());
  // Fields that the import does not set come from the template, here seen in the last area made.
  EXPECT_EQ(v[0].ReadSecurity, v[5].ReadSecurity);
  EXPECT_EQ(v[0].FreeSpace2, v[5].FreeSpace2);
  EXPECT_NE(std::string::npos, env_.out.find("..\\..\\EVIL passed over"));
}

// The 35-character name leaves room for 5 more: SHORT and ABCDE just reach 40, TOOLONGNAME would
// need 46. A tag passed over uses up no area number, so ABCDE lands in area 2.
TEST_F(AreasTest, ImportRefusesWhatDoesNotFit) {
  Files(1);
  FILESrecord tpl = FileArea(std::string(35, 'n'), "C:\\FILES\\" + std::string(25, 'p'));
  WriteFile("files.ra", Bytes(tpl));
  WriteFile("list", "SHORT\nTOOLONGNAME\nABCDE\n");
  FileImport("list", 1, 1, 1);  // destination = source: the template was read first
  auto v = FilesNow();
  ASSERT_EQ(2u, v.size());
  EXPECT_EQ(std::string(35, 'n') + "SHORT", v[0].Name.str());
  EXPECT_EQ(tpl.FilePath.str() + "SHORT", v[0].FilePath.str());
  // Area 1 already holds the SHORT area when this one is made. Reading the template again at that
  // point would give a name of 40 characters with no room for ABCDE.
  EXPECT_EQ(std::string(35, 'n') + "ABCDE", v[1].Name.str());
  EXPECT_NE(std::string::npos, env_.out.find("TOOLONGNAME passed over"));
}

// The template is looked up before anything is written; otherwise the list would gain areas with
// nothing to base them on.
TEST_F(AreasTest, ImportFromMissingTemplateWritesNothing) {
  Files(2);
  WriteFile("list", "A\n");
  const std::string before = ReadFile("files.ra");
  FileImport("list", 7, 3, 0);
  EXPECT_EQ(before, ReadFile("files.ra"));
  EXPECT_NE(std::string::npos, env_.out.find("area 7 does not exist"));
}

// The offset 4 skips "FN: " before a name is compared with a tag, and case does not count. Each
// tag takes the first area that matches, so TWIN empties area 3 and leaves area 4.
TEST_F(AreasTest, MdeleteTable) {
  Messages({MsgArea("FN: SYSOP", "base\\sysop"), MsgArea("FN: OTHER", "base\\other"),
            MsgArea("FN: TWIN", "base\\shared"), MsgArea("FN: TWIN", "base\\shared"),
            MsgArea("FN: NOBASE", "")});
  MakeDirs("base");
  for (const char* b : {"sysop", "other", "shared"})
    for (const char* e : {".JHR", ".JDT", ".JDX", ".JLR"}) WriteFile(std::string("base/") + b + e, "j");
  WriteFile("drop.lst", "sysop description\n\n OTHER\nTWIN\nother\tx\nNOBASE\nNOTTHERE\n");
  mdelete("drop.lst", 4);
  auto v = MsgsNow();
  EXPECT_EQ(0, v[0].Name.len);
  // Unlike a move, a deletion also wipes the name characters. The JAM base path stays in the
  // record although its files are gone.
  EXPECT_EQ(std::string(40, '\0'), std::string(v[0].Name.chars.begin(), v[0].Name.chars.end()));
  EXPECT_EQ("base\\sysop", v[0].JAMBase.str());
  EXPECT_FALSE(Exists("base/sysop.JHR"));
  EXPECT_FALSE(Exists("base/sysop.JLR"));
  EXPECT_EQ("FN: OTHER", v[1].Name.str());  // " OTHER" is an empty tag; "other\tx" holds a tab
  EXPECT_TRUE(Exists("base/other.JHR"));
  EXPECT_EQ(0, v[2].Name.len);
  EXPECT_EQ("FN: TWIN", v[3].Name.str());
  EXPECT_TRUE(Exists("base/shared.JDT"));  // area 4 still uses it
  // An area without a JAM base is still deleted; there are just no files to remove with it.
  EXPECT_EQ(0, v[4].Name.len);
  // The tag is shown as the drop list spells it, not as the area's name has it.
  EXPECT_NE(std::string::npos, env_.out.find("\xFE Searching for sysop...\n    Found and deleted!\n"));
  EXPECT_NE(std::string::npos, env_.out.find("area 4 still uses it"));
  EXPECT_NE(std::string::npos, env_.out.find("\xFE Searching for NOTTHERE...\n"));
  // The last user of a base takes it with it; a base named in other case
  // is the same base.
  Messages({MsgArea("FN: TWIN", "base\\shared"), MsgArea("FN: KEEP", "BASE\\SHARED"),
            MsgArea("FN: TWIN", "base\\shared")});
  // Two TWIN lines take areas 1 and 3. Area 2 names the same base in capitals, so the files must
  // stay until the KEEP line takes that area too.
  WriteFile("drop.lst", "TWIN\nTWIN\n");
  mdelete("drop.lst", 4);
  EXPECT_TRUE(Exists("base/shared.JDT")) << env_.out;
  EXPECT_NE(std::string::npos, env_.out.find("area 2 still uses it"));
  WriteFile("drop.lst", "KEEP\n");
  mdelete("drop.lst", 4);
  v = MsgsNow();
  // The lengths cannot be negative, so a sum of 0 means that all three areas are vacated.
  EXPECT_EQ(0, v[0].Name.len + v[1].Name.len + v[2].Name.len);
  EXPECT_FALSE(Exists("base/shared.JDT"));
}

// U is an area in use and E a free one. The end bounds the places filled, not the areas read: in
// the first row areas 5, 6 and 7 move to 3, 4 and 5, then place 6 is past the end and areas 8 to
// 10 stay. End 0 means the whole list, and free places before the start are left, as in UEEEU from
// 3.
TEST_F(AreasTest, McompressTable) {
  struct Case {
    const char* before;
    int16_t start, end;
    const char* after;
  } cases[] = {
      {"UUEEUUUUUU", 1, 5, "UUUUUEEUUU"},
      {"UUEEUUUUUU", 1, 0, "UUUUUUUUEE"},
      {"EUEUEU", 0, 0, "EUEUEU"},  // from area 0: refused, nothing moved
      {"UUUUEE", 1, 4, "UUUUEE"},
      {"UEEEU", 3, 0, "UEUEE"},
      {"", 1, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<MESSAGErecord> v;
    for (size_t i = 0; c.before[i]; ++i) {
      MESSAGErecord m = MsgArea("A" + std::to_string(i + 1), "J" + std::to_string(i + 1));
      if (c.before[i] == 'E') m.Name.len = 0;
      v.push_back(m);
    }
    Messages(v);
    mcompress(c.start, c.end);
    std::string got;
    for (const MESSAGErecord& m : MsgsNow()) got += m.Name.len ? 'U' : 'E';
    EXPECT_EQ(c.after, got) << c.before << " " << c.start << " " << c.end;
  }
  // The rows above show which places are in use; this shows that the whole record moves. C and its
  // base arrive in area 2, and vacated area 3 still carries the old base.
  Messages({MsgArea("A", "JA"), [] { MESSAGErecord m = MsgArea("B", "JB"); m.Name.len = 0; return m; }(),
            MsgArea("C", "JC")});
  mcompress(1, 0);
  auto v = MsgsNow();
  EXPECT_EQ("C", v[1].Name.str());
  EXPECT_EQ("JC", v[1].JAMBase.str());
  EXPECT_EQ(0, v[2].Name.len);
  EXPECT_EQ("JC", v[2].JAMBase.str());
}

// The end of this range is not included: 2 to 5 writes areas 2 and 4, skips unused area 3 and
// leaves out area 5. The last argument is how many leading characters of the name to drop.
TEST_F(AreasTest, AreasBbs) {
  MESSAGErecord unused = MsgArea("FN: GONE", "C:\\JAM\\GONE");
  unused.Name.len = 0;
  Messages({MsgArea("FN: FIRST", "C:\\JAM\\FIRST"), MsgArea("FN: SYSOP", std::string(45, 'j')), unused,
            MsgArea("FN:", "C:\\JAM\\S"), MsgArea("FN: LAST", "C:\\JAM\\LAST")});
  AreaBBS(2, 5, "1:250/9999", 4);
  const std::string header =
      ";This AREAS.BBS was generated by MOSSRAKE, made by the MOSSRAKE developers.\r\n"
      ";\r\n;This file is intended to be used with FastEcho v1.4, however it should\r\n"
      ";be a standard AREAS.BBS file usable by anything.\r\n;\r\n";
  // The "!" and the base fill 40 columns, the name 20, with a blank before name and address. A
  // 45-character base is written in full and pushes the rest along. "FN:" is shorter than the
  // offset of 4, so its name column is all blanks.
  EXPECT_EQ(header + "!" + std::string(45, 'j') + " SYSOP                1:250/9999\r\n" +
                "!C:\\JAM\\S" + std::string(31, ' ') + " " + std::string(20, ' ') + " 1:250/9999\r\n",
            ReadDos("AREAS.BBS"));
  // No area falls in this range. The file is still replaced, by the header alone, so nothing of
  // the earlier run stays in it.
  AreaBBS(3, 3, "x", 0);
  EXPECT_EQ(header, ReadDos("AREAS.BBS"));
  EXPECT_EQ(2u, env().Find("*.*", 0).size());  // no temporary file left beside it
}

// After waiting out a read-only FILES.RA, the cause said is the true one.
TEST_F(AreasTest, TheCauseOfAFailedOpenIsTheTrueOne) {
  WriteFile("files.ra", Bytes(FileArea("One", "P1")));
  SetReadOnly("files.ra", true);
  fcopy(1, 2, 2);
  SetReadOnly("files.ra", false);
  // The words come from the error of the failed open. AreaList::Open copies errno before it builds
  // the message, since calls made in between could change it.
  EXPECT_NE(std::string::npos, env_.out.find("(Permission denied)")) << env_.out;
  EXPECT_EQ(std::string::npos, env_.out.find("No such file")) << env_.out;
}

// Damaged length bytes never put NULs or line feeds into AREAS.BBS.
TEST_F(AreasTest, AreasBbsWritesTextNotDamagedBytes) {
  MESSAGErecord damaged = MsgArea("FN: DAMAGED", "C:\\JAM\\D");
  // The length claims 60 characters where 8 were stored. The text must end at the first NUL and be
  // padded with blanks: 8 and 31 fill the column after the "!".
  damaged.JAMBase.len = 60;  // the rest of the field is NULs
  // Written as it is, the line feed would split the area over two lines. The area is left out
  // whole, and the console says which one.
  MESSAGErecord controls = MsgArea("FN: BAD\nLINE", "C:\\JAM\\B");
  Messages({damaged, controls, MsgArea("FN: GOOD", "C:\\JAM\\G")});
  AreaBBS(1, 4, "1:2/3", 4);
  const std::string out = ReadDos("AREAS.BBS");
  EXPECT_EQ(std::string::npos, out.find('\0'));
  EXPECT_NE(std::string::npos, out.find("!C:\\JAM\\D" + std::string(31, ' ') + " DAMAGED"));
  EXPECT_EQ(std::string::npos, out.find("BAD"));
  EXPECT_NE(std::string::npos, out.find("GOOD"));
  EXPECT_NE(std::string::npos, env_.out.find("area 2 holds control characters in its name or base; it was left out."));
}

TEST_F(AreasTest, AreasBbsFailureKeepsTheOldFile) {
  Messages({MsgArea("A", "J")});
  WriteFile("AREAS.BBS", "old");
  env_.fail_op = Op::kWrite;
  // The first write goes through and the second fails, so the new text is cut off part way.
  // AREAS.BBS must still hold the old one.
  env_.fail_at = 2;
  env_.fail_errno = ENOSPC;
  AreaBBS(1, 2, "1:2/3", 0);
  EXPECT_EQ("old", ReadDos("AREAS.BBS"));
  EXPECT_NE(std::string::npos, env_.out.find("the old one is unchanged")) << env_.failed_path << env_.out;
}

// A move writes the new place before it vacates the old one. If the first write fails, the source
// must still be in use, or the area would be lost from both places.
TEST_F(AreasTest, FailedWritesNeverVacateTheSource) {
  Messages({MsgArea("A", "JA"), MsgArea("B", "JB")});
  const std::string before = ReadFile("messages.ra");
  env_.fail_op = Op::kWrite;
  env_.fail_path_part = "messages.ra";  // the list's own writes, not the intent's
  env_.fail_at = 1;
  env_.fail_errno = ENOSPC;
  mmove(1, 2);
  EXPECT_EQ(before, ReadFile("messages.ra"));
  EXPECT_NE(std::string::npos, env_.out.find("could not write area 2"));
  MESSAGErecord e = MsgArea("E", "JE");
  e.Name.len = 0;
  Messages({e, MsgArea("B", "JB")});
  // Clears the recorded calls, so that the failure set above strikes the first list write of this
  // command as well.
  env_.calls.clear();
  mcompress(1, 0);  // the copy into area 1 fails: area 2 keeps its area
  EXPECT_EQ("B", MsgsNow()[1].Name.str());
}

TEST_F(AreasTest, OddListFiles) {
  struct Case {
    std::string list_file;
    std::string list;
    std::vector<std::string> names;
  } cases[] = {
      {"files.ra", std::string(100, '\0'), {}},           // under one record: no area to read
      {"files.ra", Bytes(FileArea("T", "P")) + "xyz", {"T"}},  // trailing bytes are no area
  };
  for (const Case& c : cases) {
    WriteFile(c.list_file, c.list);
    // The length 6 is given because the literal holds a NUL, which would otherwise end the string
    // after "A". Of that first line just the part before the NUL becomes a tag, hence the area TA.
    WriteFile("list", std::string("A\0B\nC\n", 6) + std::string(300, 'L') + "\n");
    FileImport("list", 1, 2, 0);
    std::vector<std::string> names;
    for (const FILESrecord& r : FilesNow()) names.push_back(r.Name.str());
    if (c.names.empty()) {
      EXPECT_TRUE(names.empty());
    } else {
      // A, C, then the long line in two pieces (254 + 46 characters) fit no
      // 40-character name; the pieces that fit are made.
      ASSERT_EQ(3u, names.size());
      EXPECT_EQ("TA", names[1]);
      EXPECT_EQ("TC", names[2]);
    }
  }
}

// The list is opened for update before any area is looked at, so a read-only file stops both
// commands with its bytes unchanged.
TEST_F(AreasTest, ReadOnlyListFileIsLeftAlone) {
  Files(3);
  SetReadOnly("files.ra", true);
  const std::string before = ReadFile("files.ra");
  fcopy(1, 2, 3);
  fjustify(2, 40, 1, 3);
  EXPECT_EQ(before, ReadFile("files.ra"));
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// Area 0 and ranges below 1: one rule for every command taking a range.
TEST_F(AreasTest, RangesFromAreaZeroAreRefusedEverywhere) {
  UseTree();
  WriteFile("files.ra", Join(std::vector<FILESrecord>{FileArea("One", "P1"), FileArea("Two", "P2")}));
  // The free place between A and B gives MCOMPRESS something to move, so an unchanged list proves
  // the refusal and not just a lack of work.
  WriteFile("messages.ra", Join(std::vector<MESSAGErecord>{MsgArea("A", "JA"), MsgArea("", ""), MsgArea("B", "JB")}));
  WriteFile("FDB/HDR/FDB1.HDR", Bytes(Hdr("X.ZIP")));
  // The functions are called directly with the values the command lines in the labels would give.
  // The negative start shows that the refusal covers everything below 1, not just 0.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"FJUSTIFY LEFT 0 0 2", [] { fjustify(1, 0, 0, 2); }},
      {"MJUSTIFY RIGHT 30 0 2", [] { mjustify(2, 30, 0, 2); }},
      {"AREASBBS 0 3 X", [] { AreaBBS(0, 3, "2:1/1", 0); }},
      {"AREASBBS -2 3 X", [] { AreaBBS(-2, 3, "2:1/1", 0); }},
      {"FSET DELETED ON 0 1", [] { fset(1, 1, 0, 1); }},
      {"MCOMPRESS 0", [] { mcompress(0, 0); }},
      {"FCOPY 1 0 2", [] { fcopy(1, 0, 2); }},
  };
  for (const auto& c : calls) {
    // The whole directory is compared, so a file that a refused command creates, such as
    // AREAS.BBS, is caught as well as a changed one.
    const Snapshot before = TakeSnapshot(".");
    env_.out.clear();
    c.second();
    EXPECT_NE(std::string::npos, env_.out.find("\xFE Error - there is no area 0; nothing was changed.")) << c.first
                                                                                                     << env_.out;
    Snapshot after = TakeSnapshot(".");
    after.erase("MOSSRAKE.LCK");
    EXPECT_TRUE(before == after) << c.first;
  }
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// Every record written is flushed before the next step: a flush that fails
// stops the command at that area, said so.
TEST_F(AreasTest, EachWrittenAreaIsFlushedBeforeTheNext) {
  WriteFile("files.ra", Join(std::vector<FILESrecord>{FileArea("One", "P1"), FileArea("", ""), FileArea("", "")}));
  // The write itself succeeds here and the flush after it fails. AreaList::Put treats that as a
  // failed write, so fcopy has to stop at area 2 and never mention area 3.
  env_.fail_op = Op::kFlush;
  env_.fail_path_part = "files.ra";
  env_.fail_at = 1;
  env_.fail_errno = ENOSPC;
  fcopy(1, 2, 3);
  EXPECT_NE(std::string::npos, env_.out.find("could not write area 2")) << env_.out;
  EXPECT_EQ(std::string::npos, env_.out.find("area 3")) << env_.out;
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// FSET in blocks gives every record what the one-record-at-a-time way gave
// it, across block boundaries and with a cut last record.
TEST_F(AreasTest, FsetInBlocksMatchesRecordByRecord) {
  UseTree();
  WriteFile("files.ra", Bytes(FileArea("One", "P1")));
  // The expected bytes below are made by changing byte 71 of each 194-byte record directly. If the
  // layout moved, this stops the test before it compares against a wrong model.
  ASSERT_EQ('\xA5', Bytes(Hdr("X.ZIP", 0xA5))[71]);  // where the layout puts Attrib
  std::string hdr;
  // 37 is odd, so i * 37 cut to a byte takes all 256 values in any 256 records in a row: each flag
  // meets attributes with and without it, in every mix with the other bits. The 1300 records come
  // to 252,200 bytes.
  for (int i = 0; i < 1300; ++i) hdr += Bytes(Hdr("F" + std::to_string(i) + ".ZIP", static_cast<uint8_t>(i * 37)));
  hdr += "partial";  // a node's half-written record is left alone
  for (uint8_t flag : {kFileDeleted, kFileLocked, kFileNoTime}) {
    for (uint16_t state : {1, 0}) {
      WriteFile("FDB/HDR/FDB1.HDR", hdr);
      fset(flag, state, 1, 1);
      const std::string now = ReadFile("FDB/HDR/FDB1.HDR");
      ASSERT_EQ(hdr.size(), now.size());
      std::string want = hdr;
      // The condition lets whole records through and stops before the 7 bytes of "partial", so the
      // model leaves them alone too.
      for (size_t off = 0; off + 194 <= want.size(); off += 194) {
        uint8_t& a = reinterpret_cast<uint8_t&>(want[off + 71]);
        a = state ? static_cast<uint8_t>(a | flag) : static_cast<uint8_t>(a & ~flag);
      }
      EXPECT_TRUE(want == now) << int(flag) << " " << state;
    }
  }
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// MDELETE in one pass leaves MESSAGES.RA and the JAM bases as a search from
// the start for each tag in turn left them, on a table of lists.
TEST_F(AreasTest, MdeleteInOnePassMatchesATagByTagSearch) {
  // In the third row B goes first while A still uses JS, so the files stay until A goes. In the
  // last, "Tab" takes area 1, "TAB" then finds area 3, and "tabs" takes area 2, the last user of
  // JT.
  struct Case {
    std::vector<std::pair<const char*, const char*>> areas;  // name, JAM base ("" name: unused)
    const char* list;
    int16_t offset;
  } cases[] = {
      {{{"FN: A", "JA"}, {"FN: B", "JB"}, {"FN: C", "JC"}}, "B\nC\n", 4},
      {{{"FN: A", "JX"}, {"FN: B", "JX"}, {"FN: A", "JA2"}}, "A\nA\nA\n", 4},  // a tag twice takes the next too
      {{{"FN: A", "JS"}, {"FN: B", "JS"}}, "B\nA\n", 4},                      // shared base goes with the last
      {{{"", "JU"}, {"A", ""}, {"a", "JL"}}, "A\n\nx y\nA\n", 0},              // empty tags, no base, any case
      {{{"  FN: PAD  ", "JP"}, {"FN:", "JE"}}, "PAD\n\n", 4},
      {{{"\tFN: TAB\t", "JT"}, {"FN: TABS", "JT"}, {"FN: tab", "JO"}}, "Tab\nTAB\ntabs\n", 4},  // tabs trimmed
  };
  int k = 0;
  for (const Case& c : cases) {
    std::vector<MESSAGErecord> v;
    for (const auto& a : c.areas) {
      MESSAGErecord m = MsgArea(a.first, a.second);
      if (!*a.first) m.Name.len = 0;
      v.push_back(m);
    }
    // The plain way: each tag searched from the start, in turn.
    std::vector<MESSAGErecord> want = v;
    // The bases whose files must be gone: a base enters when the last area in use that names it is
    // deleted.
    std::set<std::string> gone;
    std::string list = c.list, tag;
    // Runs one step past the last character, so that a last line without a line feed is still
    // handled as a tag.
    for (size_t i = 0; i <= list.size(); ++i) {
      if (i < list.size() && list[i] != '\n') {
        tag.push_back(list[i]);
        continue;
      }
      // The tag ends at the first blank; a tab stays part of it. A line that starts with a blank
      // gives an empty tag, which is skipped and does not match a name that is empty after the
      // offset.
      std::string t = tag.substr(0, tag.find(' '));
      tag.clear();
      if (t.empty()) continue;
      for (size_t n = 0; n < want.size(); ++n) {
        MESSAGErecord& m = want[n];
        // The length is tested on the stored name, before trimming: "FN:" with offset 4 can match
        // no tag.
        if (m.Name.len == 0 || m.Name.len < c.offset) continue;
        // The offset counts from the trimmed name, so "  FN: PAD  " is first "FN: PAD" and then
        // "PAD".
        std::string name = alltrim(m.Name.str());
        std::string rest = static_cast<size_t>(c.offset) < name.size() ? name.substr(c.offset) : "";
        if (!EqualNoCase(rest, t)) continue;
        m.Name.len = 0;
        m.Name.chars.fill(0);
        bool used = false;
        // The scan also passes the area being deleted. Its length was set to 0 above, so it does
        // not count as a user of its own base; in the other order no base would ever be free to
        // go.
        for (const MESSAGErecord& o : want) used = used || (o.Name.len && EqualNoCase(o.JAMBase.str(), m.JAMBase.str()));
        if (!used && m.JAMBase.len) gone.insert(m.JAMBase.str());
        // One tag takes one area. The same tag again starts from the first area and finds the next
        // one, because the vacated one no longer matches.
        break;
      }
    }
    Messages(v);
    for (const auto& a : c.areas)
      if (*a.second) WriteFile(std::string(a.second) + ".JHR", "x");
    WriteFile("list.na", c.list);
    mdelete("list.na", c.offset);
    // The whole file is compared, so a wrongly kept name character or a changed free record fails
    // the row as surely as a wrong deletion.
    EXPECT_EQ(Join(want), ReadFile("messages.ra")) << "case " << k;
    for (const auto& a : c.areas) {
      if (!*a.second) continue;
      EXPECT_EQ(!gone.count(a.second), Exists(std::string(a.second) + ".JHR")) << "case " << k << " " << a.second;
    }
    ++k;
  }
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// MCOMPRESS in batches gives the bytes the move of one area at a time gave:
// every copy numbered at its new place (2.50), every old place vacated with
// its other bytes kept, free slots untouched; across batch edges and ranges.
MESSAGErecord Area(size_t i, bool used) {
  MESSAGErecord m = MsgArea("A" + std::to_string(i + 1), "J" + std::to_string(i + 1));
  // Gives each area a different value outside its name and base, so a copy that mixes up records
  // shows. At 1000 areas the largest is 6993, well within 16 bits.
  m.ReadSecurity = static_cast<uint16_t>(i * 7);
  // A free area keeps its name characters, so a command that wipes or rewrites a free place is
  // noticed.
  if (!used) m.Name.len = 0;
  return m;
}

// The move of one area at a time, on records in memory.
std::string OneAtATime(std::vector<MESSAGErecord> v, uint32_t start, uint32_t end, bool ra250) {
  // Does in memory what AreaList::Put does on disk: on 2.50 a record takes the number of the place
  // it is written to, vacated places included.
  auto put = [&](uint32_t n, MESSAGErecord r) {
    if (ra250) SetAreaNum(&r.Unused, static_cast<uint16_t>(n));
    v[n - 1] = r;
  };
  // Opening a list on a 2.50 tree can number every area in use, and free ones are passed over; the
  // model starts from that same state.
  if (ra250)
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i].Name.len) SetAreaNum(&v[i].Unused, static_cast<uint16_t>(i + 1));
  // Two places walk the list: read visits each area, write is the next place to fill. write never
  // passes read, so no area is overwritten before it has been read. With used, free, used, area 3
  // goes to place 2 and is then vacated.
  uint32_t write = start;
  for (uint32_t read = start; read <= v.size(); ++read) {
    // The end limits where areas may be put. Areas beyond it can still be moved down while places
    // up to the end are open.
    if (end != 0 && write > end) break;
    MESSAGErecord r = v[read - 1];
    if (r.Name.len == 0) continue;
    if (read != write) {
      put(write, r);
      r.Name.len = 0;
      put(read, r);
    }
    ++write;
  }
  return Join(v);
}

TEST_F(AreasTest, McompressInBatchesGivesTheBytesOfOneMoveAtATime) {
  // The sizes fall on both sides of 256 and run up to 1000, with starts and ends inside the list.
  // The chance of a free place runs from every second one to one in 1000; free_in 1 makes all of
  // them free, since any number modulo 1 is 0.
  const struct {
    size_t areas;
    uint32_t start, end;
    int free_in;  // one slot in this many is free
  } cases[] = {{1, 1, 0, 2},     {255, 1, 0, 3},   {256, 1, 0, 4},    {257, 1, 0, 2},   {600, 1, 0, 3},
               {600, 100, 0, 2}, {600, 1, 300, 3}, {1000, 250, 700, 5}, {1000, 1, 0, 1000}, {700, 1, 0, 1}};
  for (bool ra250 : {false, true}) {
    for (const auto& c : cases) {
      std::vector<MESSAGErecord> v;
      // Seeded from the row, so a failing layout comes back on the next run and both passes work
      // on the same one.
      unsigned seed = static_cast<unsigned>(c.areas * 31 + c.start);
      for (size_t i = 0; i < c.areas; ++i) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same everywhere. The
        // choice below uses the upper bits, because the low bits of such a generator repeat after
        // a few steps.
        seed = seed * 1103515245u + 12345u;
        v.push_back(Area(i, (seed >> 16) % static_cast<unsigned>(c.free_in) != 0));
      }
      if (ra250)  // a 2.50 tree: every area in use carries its number
        for (size_t i = 0; i < v.size(); ++i)
          if (v[i].Name.len) SetAreaNum(&v[i].Unused, static_cast<uint16_t>(i + 1));
      Messages(v);
      // An earlier row may have left an index behind, and AreaList writes one anew after changes
      // on 2.50. It is removed first so that the plain pass is not taken for a 2.50 tree.
      unlink("messages.rdx");
      if (ra250) WriteFile("messages.rdx", std::string(2, '\0'));
      mcompress(static_cast<int16_t>(c.start), static_cast<int16_t>(c.end));
      const std::string want = OneAtATime(v, c.start, c.end, ra250), got = ReadFile("messages.ra");
      std::string first;
      // Finds the first record that differs and describes it, since printing lists of up to 1000
      // records would hide the fault. Going by the longer of the two also catches a list that has
      // lost or gained records; the shorter side then shows as "none".
      for (size_t i = 0; first.empty() && i * MESSAGErecord::kSize < std::max(want.size(), got.size()); ++i)
        if (want.compare(i * MESSAGErecord::kSize, MESSAGErecord::kSize, got, i * MESSAGErecord::kSize,
                         MESSAGErecord::kSize) != 0) {
          const auto w = Records<MESSAGErecord>(want.substr(i * MESSAGErecord::kSize, MESSAGErecord::kSize));
          const auto g = Records<MESSAGErecord>(got.substr(i * MESSAGErecord::kSize, MESSAGErecord::kSize));
          first = "area " + std::to_string(i + 1) + ": want " +
                  (w.empty() ? "none" : w[0].Name.str() + "/" + std::to_string(w[0].Name.len) + "#" +
                                            std::to_string(AreaNum(w[0].Unused))) +
                  ", got " +
                  (g.empty() ? "none" : g[0].Name.str() + "/" + std::to_string(g[0].Name.len) + "#" +
                                            std::to_string(AreaNum(g[0].Unused)));
        }
      EXPECT_EQ("", first) << c.areas << " areas from " << c.start << " to " << c.end << (ra250 ? " (2.50)" : "");
      // The command has finished, so no journal of its moves may be left behind.
      EXPECT_FALSE(Exists("MOSSRAKE.JNL"));
    }
  }
}

}  // namespace
}  // namespace mr
