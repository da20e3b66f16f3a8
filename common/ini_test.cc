/*
 * Runs the settings library against real files in a scratch directory, checking result codes, the
 * values handed back and the exact bytes left on disk. IniTest goes through the older calls and
 * the one file OpenConfigFile loaded, while the later fixtures also use LoadIni and SetIniValues
 * on an IniRef. Faults are set in env_ (fail_op, fail_at, fail_errno), and fail_at goes back to 0
 * before the next step. The open counts in env_ show whether a load was served without reading the
 * file.
 */
#include "common/ini.h"

#include <sys/stat.h>
#include <unistd.h>

#include "tests/testutil.h"

namespace mr {
namespace {

class IniTest : public ScratchTest {
 protected:
  // The ASSERT leaves only this helper, not the test that called it; after a failed open the
  // caller still runs on.
  void Load(const std::string& text) {
    WriteFile("s.ini", text);
    ASSERT_EQ(1, OpenConfigFile("s.ini"));
  }
  // The buffer is filled beforehand, so a lookup that fails must leave "default" standing. That
  // word needs 8 bytes with its NUL and the buffer has len + 1, hence the test for 7.
  std::string Get(const char* g, const char* k, int len = 255, int* rc = nullptr) {
    std::vector<char> buf(static_cast<size_t>(len) + 1, 0);
    strcpy(buf.data(), len >= 7 ? "default" : "");
    int r = GetConfigString(g, k, buf.data(), len);
    if (rc) *rc = r;
    return buf.data();
  }
};

TEST_F(IniTest, LookupsTable) {
  // An indented " [x]" opens no group, so Path after it still belongs to Defaults. A ';' after a
  // blank starts a key, here ";Key", not a comment. Blanks inside the brackets count: "[ Defaults
  // ]" is a group apart from "[Defaults]". Of two groups with one name only the first is searched,
  // so z in the second TWICE gives -4.
  Load("[Defaults]\r\nRAPath = C:\\RA\r\n [x]\r\n;RAPath=comment\r\n ;Key=not a comment\r\n"
       "Path=C:\\TEMP ; the temp dir\r\nabc=abc  \r\n[ Defaults ]\r\nOther=1\r\n"
       "[Twice]\r\nk=first\r\n[TWICE]\r\nk=second\r\nz=only in second\r\n");
  struct Case {
    const char* group;
    const char* key;
    int rc;
    const char* value;
  } cases[] = {
      {"defaults", "rapath", 1, "C:\\RA"},
      {"Defaults", "Path", 1, "C:\\TEMP"},
      {"Defaults", ";Key", 1, "not a comment"},
      {"Defaults", "abc", 1, "abc"},
      {"Defaults", "Other", -4, "default"},
      {" Defaults ", "Other", 1, "1"},
      {"Nope", "x", -5, "default"},
      {"twice", "k", 1, "first"},
      {"twice", "z", -4, "default"},
  };
  for (const Case& c : cases) {
    int rc;
    EXPECT_EQ(c.value, Get(c.group, c.key, 255, &rc)) << c.group << "/" << c.key;
    EXPECT_EQ(c.rc, rc) << c.group << "/" << c.key;
  }
  int rc;
  Get("Defaults", "abc", 4, &rc);  // the stored value keeps its two trailing blanks
  EXPECT_EQ(-7, rc);
  // The limit is held against the untrimmed "abc  " (5 characters), so 4 fails and 5 passes,
  // though the caller then gets only "abc".
  EXPECT_EQ("abc", Get("Defaults", "abc", 5, &rc));
  EXPECT_EQ(1, rc);
}

TEST_F(IniTest, LongValues) {
  Load("[G]\nlong=" + std::string(51, '7') + "\nabc=abc\nneg=-1\ntrue=True\nfalse=f\nzero=0x10\n"
       "yes=Yes\nempty=\nsixty=60s\n");
  // Success needs no clean number: "60s" gives 60 and "0x10" stops at the x with 0. Words count by
  // their start, so "f" is false.
  struct Case {
    const char* key;
    int rc;
    int32_t value;
  } cases[] = {
      {"long", -8, 42}, {"abc", -8, 0},   {"neg", 1, -1},   {"true", 1, 1},  {"false", 1, 0},
      {"zero", 1, 0},   {"yes", -8, 0},   {"empty", -8, 0}, {"sixty", 1, 60}, {"missing", -4, 42},
  };
  for (const Case& c : cases) {
    // 42 marks a value never written: the 51-digit number and the missing key leave it, while
    // "abc", "Yes" and the empty value return -8 and still set 0.
    int32_t v = 42;
    EXPECT_EQ(c.rc, GetConfigLong("G", c.key, &v)) << c.key;
    EXPECT_EQ(c.value, v) << c.key;
  }
}

TEST_F(IniTest, BadFilesNeverCrash) {
  // A line before the first header is dropped, a header without its ']' still opens the group, and
  // 511 leading blanks do not hide a key. A file with no group loads with 1 and only the lookup
  // gives -5. The text is a std::string so that the case with a NUL inside keeps its tail; only
  // the result code is checked there, not the value.
  struct Case {
    std::string text;
    const char* group;
    const char* key;
    int rc;
  } cases[] = {
      {"before=header\n[G]\nk=v\n", "G", "k", 1},
      {"[G\nk=v\n", "G", "k", 1},
      {std::string("[G]\nk=v") + '\0' + "tail\n", "G", "k", 1},
      {"[G]\n" + std::string(600, 'a') + "=b\n", "G", "k", -4},
      {"[G]\n" + std::string(511, ' ') + "k=v\n", "G", "k", 1},
      {"; only\n\n", "G", "k", -5},
      {"", "G", "k", -5},
  };
  for (const Case& c : cases) {
    CloseConfigFile();
    Load(c.text);
    char buf[256] = "";
    EXPECT_EQ(c.rc, GetConfigString(c.group, c.key, buf, 255)) << c.text.substr(0, 20);
  }
}

TEST_F(IniTest, OpenAndClose) {
  EXPECT_EQ(-1, OpenConfigFile(""));
  EXPECT_EQ(-2, OpenConfigFile("missing.ini"));
  Load("[G]\nk=v\n");
  EXPECT_EQ(1, CloseConfigFile());
  // Closing with nothing loaded is a success too, so callers need not keep track.
  EXPECT_EQ(1, CloseConfigFile());
  char buf[8];
  EXPECT_EQ(-5, GetConfigString("G", "k", buf, 7));
}

TEST_F(IniTest, SaveReplacesInsertsAndAppends) {
  Load("[A]\r\nRAPath=X\r\nk=1\r\n\r\n[B]\r\nq=2\r\n");
  // The line RAPath=X becomes Path=Y: this save takes a line whose key merely contains the one
  // given, and writes the line anew. SetIniValues is the call that matches as the lookups do.
  EXPECT_EQ(1, SaveConfigString("A", "Path", "Y"));
  EXPECT_EQ("[A]\r\nPath=Y\r\nk=1\r\n\r\n[B]\r\nq=2\r\n", ReadFile("s.ini"));
  // A new key goes right before the next header, after the blank line that ended the group.
  EXPECT_EQ(1, SaveConfigString("A", "new", "N"));
  EXPECT_EQ("[A]\r\nPath=Y\r\nk=1\r\n\r\nnew=N\r\n[B]\r\nq=2\r\n", ReadFile("s.ini"));
  EXPECT_EQ(1, SaveConfigLong("B", "z", -5));
  // A missing group is added at the end of the file, with a blank line before its header.
  EXPECT_EQ(1, SaveConfigString("C", "c", "3"));
  EXPECT_EQ("[A]\r\nPath=Y\r\nk=1\r\n\r\nnew=N\r\n[B]\r\nq=2\r\nz=-5\r\n\r\n[C]\r\nc=3\r\n",
            ReadFile("s.ini"));
  char buf[16];
  // Read without another open: the loaded file follows each save.
  EXPECT_EQ(1, GetConfigString("A", "path", buf, 15));
  EXPECT_STREQ("Y", buf);
  EXPECT_EQ(1, GetConfigString("c", "C", buf, 15));
  EXPECT_TRUE(env().Find("TEMP*", 0).empty());
}

TEST_F(IniTest, FailedSaveLeavesTheFileAsItWas) {
  const std::string text = "[A]\r\nk=1\r\n";
  Load(text);
  env_.fail_op = Op::kWrite;
  env_.fail_at = 1;
  env_.fail_errno = ENOSPC;
  // Any failure code will do here; what matters is that the old text survives a full disk.
  EXPECT_LT(SaveConfigString("A", "k", "2"), 0);
  EXPECT_EQ(text, ReadFile("s.ini"));
  env_.fail_at = 0;
  env_.calls.clear();
  env_.fail_op = Op::kRename;
  env_.fail_at = 1;
  env_.fail_errno = EIO;
  // A failed rename and a read-only target both come back as -10, and in both cases the temporary
  // file must be gone.
  EXPECT_EQ(-10, SaveConfigString("A", "k", "3"));
  EXPECT_EQ(text, ReadFile("s.ini"));
  env_.fail_at = 0;
  SetReadOnly("s.ini", true);
  EXPECT_EQ(-10, SaveConfigString("A", "k", "4"));
  EXPECT_EQ(text, ReadFile("s.ini"));
  EXPECT_TRUE(env().Find("TEMP*", 0).empty());
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// The rewritten settings file is the sysop's still: owner, group and mode
// kept, a link followed (its target rewritten, the link kept), no temporary
// file left beside it.
TEST_F(IniTest, SaveKeepsOwnerModeAndLinks) {
  WriteFile("real.ini", "[A]\r\nk=1\r\n");
  ASSERT_EQ(0, chmod("real.ini", 0640));
  // Only root may give a file away; for others the owner checks below run with the user's own ids.
  if (geteuid() == 0) {
    ASSERT_EQ(0, chown("real.ini", 4321, 4322));
  }
  ASSERT_EQ(0, symlink("real.ini", "s.ini"));
  struct stat was;
  ASSERT_EQ(0, stat("real.ini", &was));
  ASSERT_EQ(1, OpenConfigFile("s.ini"));
  ASSERT_EQ(1, SaveConfigString("A", "k", "2"));
  CloseConfigFile();
  struct stat now, link;
  ASSERT_EQ(0, stat("real.ini", &now));
  // lstat looks at the link itself; stat would follow it to real.ini and miss a link replaced by a
  // plain file.
  ASSERT_EQ(0, lstat("s.ini", &link));
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ("[A]\r\nk=2\r\n", ReadFile("real.ini"));
  EXPECT_EQ(was.st_mode, now.st_mode);
  EXPECT_EQ(was.st_uid, now.st_uid);
  EXPECT_EQ(was.st_gid, now.st_gid);
  EXPECT_TRUE(env().Find("M+*.*", 0).empty());
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

class IniCacheTest : public ScratchTest {};

// A settings file is parsed once while it stays as it was; a changed one
// (by size, time or a new inode) is read again, and a save is seen by the
// next load without a read.
TEST_F(IniCacheTest, AnUnchangedFileIsNotReadAgain) {
  WriteFile("s.ini", "[A]\r\nk=1\r\n");
  ASSERT_EQ(1, OpenConfigFile("s.ini"));
  CloseConfigFile();
  const int opens = env_.counts[Op::kOpen];
  ASSERT_EQ(1, OpenConfigFile("s.ini"));
  EXPECT_EQ(opens, env_.counts[Op::kOpen]) << "read again though unchanged";
  EXPECT_EQ(1, SaveConfigString("A", "k", "2"));
  CloseConfigFile();
  // Counted anew because the save may open files itself; only the load after it must open none.
  const int after_save = env_.counts[Op::kOpen];
  ASSERT_EQ(1, OpenConfigFile("s.ini"));
  EXPECT_EQ(after_save, env_.counts[Op::kOpen]);
  std::string v;
  GetConfigText("A", "k", &v, 255);
  EXPECT_EQ("2", v);
  CloseConfigFile();
  // Another writer changes it: read anew.
  WriteFile("s.ini", "[A]\r\nk=three\r\n");
  // "three" is longer than "2", so the size alone gives the change away, even if both writes fall
  // within one tick of the file time.
  ASSERT_EQ(1, OpenConfigFile("s.ini"));
  GetConfigText("A", "k", &v, 255);
  EXPECT_EQ("three", v);
  // A file of another directory with the same name is another file.
  CloseConfigFile();
  MakeDirs("sub");
  WriteFile("sub/s.ini", "[A]\r\nk=sub\r\n");
  ASSERT_EQ(0, chdir("sub"));
  // Needed after each chdir, here and on the way back, since the same relative name now stands for
  // another file.
  env_.ForgetPaths();
  ASSERT_EQ(1, OpenConfigFile("s.ini"));
  GetConfigText("A", "k", &v, 255);
  EXPECT_EQ("sub", v);
  ASSERT_EQ(0, chdir(".."));
  env_.ForgetPaths();
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// SetIniValues changes exactly the lines of the keys it sets (in the first
// group of a name, a comment after the value kept), adds a missing key after
// its group's last item, and leaves every other byte; a bad edit changes
// nothing.
class SetIniValuesTest : public ScratchTest {};

TEST_F(SetIniValuesTest, OnlyTheLinesItSetsChange) {
  // Holds the awkward cases together: two groups differing only in case, an indented key with a
  // comment after its value, and a last line without a line end.
  const std::string before =
      "; the hub\r\n[Options]\r\nAddress=2:5020/2\r\n\r\n[NODEDIFF]\r\nRAArea=3\r\n  links = 2:5020/1  ; the feed\r\n"
      "Description=Nodelist diffs\r\n; end of NODEDIFF\r\n[nodediff]\r\nLinks=not this one\r\n[WINDOWS]\r\nRAArea=4";
  WriteFile("MOSSFERN.INI", before);
  IniRef ini = LoadIni("MOSSFERN.INI");
  ASSERT_TRUE(ini);
  // The key keeps its spelling and indent ("  links = ") and the comment stays, with one blank
  // before it where there were two. RAArea=4 first gets the line end it lacked, then the two new
  // keys follow in the order of the edits.
  ASSERT_EQ(1, SetIniValues(&ini, {{"NodeDiff", "LINKS", "2:5020/1 2:5020/3"},
                                   {"WINDOWS", "Links", "2:5020/3"},
                                   {"WINDOWS", "Passthrough", "1"}}));
  EXPECT_EQ(
      "; the hub\r\n[Options]\r\nAddress=2:5020/2\r\n\r\n[NODEDIFF]\r\nRAArea=3\r\n  links = 2:5020/1 2:5020/3 ; the feed\r\n"
      "Description=Nodelist diffs\r\n; end of NODEDIFF\r\n[nodediff]\r\nLinks=not this one\r\n[WINDOWS]\r\nRAArea=4\r\n"
      "Links=2:5020/3\r\nPassthrough=1\r\n",
      ReadFile("MOSSFERN.INI"));
  std::string links;
  EXPECT_EQ(1, IniText(*ini, "NODEDIFF", "Links", &links, 255));
  EXPECT_EQ("2:5020/1 2:5020/3", links) << "the value it holds now";
  const std::string now = ReadFile("MOSSFERN.INI");
  // The first edit alone would succeed; the missing group in the second must hold it back as well.
  EXPECT_EQ(-5, SetIniValues(&ini, {{"WINDOWS", "Links", "x"}, {"NOSUCH", "Links", "y"}}));
  // Read back, the ';' would start a comment and cut the value short; the line end in the next
  // case would turn the rest into a group header.
  EXPECT_EQ(-12, SetIniValues(&ini, {{"WINDOWS", "Links", "2:5020/3 ; RAArea=1"}}));
  EXPECT_EQ(-12, SetIniValues(&ini, {{"WINDOWS", "Links", "a\r\n[Options]"}}));
  EXPECT_EQ(now, ReadFile("MOSSFERN.INI")) << "all edits or none";
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

class LongLineTest : public ScratchTest {};

// A line longer than any read buffer is one line: its value whole, and no
// rest of it taken for a line of its own.
TEST_F(LongLineTest, AValueLongerThanTheBufferIsReadWhole) {
  std::string value;
  // Makes 300 addresses, 3195 characters with the leading blank that substr(1) drops. The ",Rx=1"
  // in the middle puts an '=' there, so a line cut in pieces could yield an item of its own and
  // raise the count of 2 below.
  for (int i = 0; i < 300; ++i) value += " 2:5020/" + std::to_string(i) + (i == 150 ? ",Rx=1" : "");
  WriteFile("MOSSFERN.INI", "[ECHO]\r\nLinks=" + value.substr(1) + "\r\nRAArea=3\r\n");
  const IniRef ini = LoadIni("MOSSFERN.INI");
  ASSERT_TRUE(ini);
  std::string got;
  EXPECT_EQ(1, IniText(*ini, "ECHO", "Links", &got, 65535));
  EXPECT_EQ(value.substr(1), got);
  EXPECT_EQ(2u, IniItems(*ini, "ECHO").size()) << "no item made of the line's rest";
}

}  // namespace
}  // namespace mr
