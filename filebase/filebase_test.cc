/*
 * Runs the file base commands against a scratch directory and checks the files they leave behind
 * and the text they print. The fixtures write small area lists, indexes, headers and pictures, and
 * most tests run a table of cases through one command. Console output gathers in env_.out, so a
 * test that checks a whole screen clears it first or looks for a part of it. Some tests make an
 * operation fail through the test environment, to see that the data is still whole afterwards.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>

#include "common/config.h"
#include "common/ini.h"
#include "common/command.h"
#include "filebase/archive.h"
#include "filebase/dupeindex.h"
#include "filebase/dupes.h"
#include "filebase/fixonline.h"
#include "filebase/gif.h"
#include "filebase/logtrim.h"
#include "platform/error.h"
#include "tests/testutil.h"

namespace mr {
namespace {

// Gives each test a fresh tree and writers for the settings, the area list and the indexes. Each
// writer replaces the whole file, so calling one again within a test stands for a rewrite.
class FilebaseTest : public ScratchTest {
 protected:
  void SetUp() override {
    // The scratch directory must exist before the tree is set up in it.
    ScratchTest::SetUp();
    UseTree();
  }
  void Ini(const std::string& text) { WriteFile("mossrake.ini", text); }
  void Areas(int n) {
    std::vector<FILESrecord> v;
    for (int i = 1; i <= n; ++i) v.push_back(FileArea("Area " + std::to_string(i), "AREA" + std::to_string(i)));
    WriteFile("files.ra", Join(v));
  }
  // Only the area named gets an index; the others have none unless a test writes one, which the
  // search takes as areas without files.
  void Listed(int area, const std::vector<std::string>& names) {
    std::vector<FILESIDXrecord> v;
    for (const std::string& n : names) v.push_back(Idx(n));
    WriteFile("FDB/IDX/FDB" + std::to_string(area) + ".IDX", Join(v));
  }
};

// ---------------------------------------------------------------- archives

TEST_F(FilebaseTest, CheckFileTypeTable) {
  // 336 is 256 + 80, so it checks that only the low byte counts: 80 is the "P" of a ZIP file. The
  // numbers in [Archivers] leave out 4, and NEVER under 5 would match everything if the list were
  // read past that gap.
  Ini("[Archivers]\n1=ARJ\n2=ZIP\n3=ANY\n5=NEVER\n[ARJ]\nAS1=96\nAS2=234\nAS3=-1\nAS4=-1\n"
      "[ZIP]\nAS1=336\nAS2=75\nAS3=3\nAS4=4\n[ANY]\nAS1=65\nAS2=-1\nAS3=-1\n[NEVER]\nAS1=-1\nAS2=-1\nAS3=-1\nAS4=-1\n");
  const IniRef ini = LoadIni("mossrake.ini");
  ASSERT_TRUE(ini);
  struct Case {
    std::string bytes;
    const char* archiver;
  } cases[] = {
      {"PK\x03\x04rest", "ZIP"},
      {"\x60\xEA", "ARJ"},               // missing bytes match only -1
      {"PK\x03", ""},                    // short file: no accidental match
      {"AB", ""},                        // ANY lacks AS4
      {"text file", ""},                 // NEVER is after the gap at 4
      {"", ""},
  };
  for (const Case& c : cases) {
    WriteFile("f.bin", c.bytes);
    // Filled beforehand, so a call that finds nothing must clear the name rather than leave it.
    std::string name = "stale";
    check_file_type(*ini, "f.bin", &name);
    EXPECT_EQ(c.archiver, name) << c.bytes;
  }
  std::string name = "stale";
  check_file_type(*ini, "missing.bin", &name);
  EXPECT_EQ("", name);
}

TEST(FillTemplate, BothPlaceholdersInOnePass) {
  std::string out;
  ASSERT_TRUE(FillTemplate("zip -z ^d < ^s", "a.zip", "c.txt", &out));
  EXPECT_EQ("zip -z 'a.zip' < 'c.txt'", out);
  // Each placeholder is filled once, in the order the template has them, so the second ^d stays as
  // plain text.
  ASSERT_TRUE(FillTemplate("x ^s ^d ^d", "D", "S", &out));
  EXPECT_EQ("x 'S' 'D' ^d", out);
  ASSERT_TRUE(FillTemplate("x ^d ^s", "x^s.zip", "C", &out));  // a value is never searched again
  EXPECT_EQ("x 'x^s.zip' 'C'", out);
  EXPECT_FALSE(FillTemplate("x ^d", "D", "S", &out));
  EXPECT_FALSE(FillTemplate("x ^s", "D", "S", &out));
}

// Every template form a sysop may write, with every character DOS allows in
// a name and the shell does not like: the command gets the name as exactly
// one word, and nothing else runs.
TEST(FillCommand, EveryTemplateFormKeepsAHostileNameOneWord) {
  // The placeholder stands bare, inside either kind of quotes, in the middle of a word in those
  // same three ways, after an escaped double quote and after a quoted apostrophe. Each needs
  // different quoting around the value to keep it one word.
  const char* forms[] = {
      "printf '<%s>' ^s",        "printf '<%s>' \"^s\"",    "printf '<%s>' '^s'",
      "printf '<%s>' \"x^sy\"",  "printf '<%s>' 'x^sy'",     "printf '<%s>' x^sy",
      "printf '<%s>' \"\\\"^s\"", "printf '<%s>' \"'\"^s",
  };
  // Between them the names hold command substitutions, both quotes, separators, a variable, a
  // leading dash and the placeholder ^s itself, which must not be filled a second time.
  const char* names[] = {"$(touch PWNED).ZIP", "`touch PWNED`", "A'B.ZIP", "A&B.ZIP", "^S~{X}.ZIP", "A\"B.ZIP",
                         "A;B|C", "$HOME", "-x"};
  char tmpl[] = "/tmp/mossrake_fill_XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  for (const char* form : forms) {
    for (const char* name : names) {
      std::string cmd;
      ASSERT_TRUE(FillCommand(form, {{"^s", name}}, &cmd)) << form;
      // The command runs inside the temporary directory, so a touch that did get run would leave
      // PWNED where the check below looks for it.
      std::string full = "cd '" + std::string(tmpl) + "' && " + cmd;
      FILE* p = popen(full.c_str(), "r");
      ASSERT_TRUE(p);
      std::string got;
      char buf[256];
      for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) got.append(buf, n);
      // printf puts < and > around each argument it gets, so a name split into two words would
      // show as two pairs. The expected text adds what the form has next to the placeholder: x and
      // y, a double quote or an apostrophe.
      pclose(p);
      // What the form itself puts around the placeholder stays.
      std::string want = std::string(form).find("x^sy") != std::string::npos ? "x" + std::string(name) + "y" : name;
      if (std::string(form).find("\\\"^s") != std::string::npos) want = "\"" + std::string(name);
      if (std::string(form).find("\"'\"^s") != std::string::npos) want = "'" + std::string(name);
      EXPECT_EQ("<" + want + ">", got) << form << " with " << name << " ran: " << cmd;
      EXPECT_FALSE(Exists(std::string(tmpl) + "/PWNED")) << cmd;
    }
  }
  if (system(("rm -rf '" + std::string(tmpl) + "'").c_str()) != 0) {
  }
}

TEST_F(FilebaseTest, ArcCommentRunsTheArchiverOnEveryArchiveAndNothingElse) {
  // The test needs the real zip and unzip programs and is skipped where either is absent.
  if (env().System("command -v zip >/dev/null && command -v unzip >/dev/null") != 0) GTEST_SKIP() << "no zip";
  // 80, 75, 3, 4 are the bytes "PK\3\4" that a ZIP file with members starts with.
  Ini("[Archivers]\n1=ZIP\n[ZIP]\nAS1=80\nAS2=75\nAS3=3\nAS4=4\nComment=zip -q -z ^d < ^s\n");
  MakeDirs("tree/sub");
  MakeDirs("tree/.hidden");
  WriteFile("member.txt", "hello");
  // One plain name, one with a space, one in a directory whose name starts with a dot, and one
  // that would run two commands if a shell read it unquoted.
  for (const char* z : {"tree/a.zip", "tree/sub/b c.zip", "tree/.hidden/h.zip",
                               "tree/sub/x;touch PWNED;'$(touch PWNED2).zip"}) {
    ASSERT_EQ(0, env().System("zip -q " + ShellQuote(z) + " member.txt"));
  }
  WriteFile("tree/readme.txt", "not an archive");
  WriteFile("greet.asc", "New comment line\n");
  arc_comment("greet.asc", "tree");
  EXPECT_EQ(0, env().System("unzip -z tree/a.zip | grep -q 'New comment line'"));
  // Names a shell would read are never given to the archiver: skipped, said.
  for (const char* z : {"tree/sub/b c.zip", "tree/sub/x;touch PWNED;'$(touch PWNED2).zip"}) {
    // grep finds nothing when the comment was not set, so a result other than 0 means the archive
    // was left as it was.
    EXPECT_NE(0, env().System("unzip -z " + ShellQuote(z) + " | grep -q 'New comment line'")) << z;
    // The console names files by their DOS path, so the slashes are turned round before the
    // message is looked for.
    std::string dos = z;
    for (char& ch : dos)
      if (ch == '/') ch = '\\';
    EXPECT_NE(std::string::npos, env_.out.find("\xFE Skipping " + dos + ": its name holds a character a shell reads"))
        << z << env_.out;
  }
  // Directories with a leading dot are not entered, so this archive keeps its lack of a comment
  // although its own name is plain.
  EXPECT_NE(0, env().System("unzip -z tree/.hidden/h.zip | grep -q 'New comment line'"));
  EXPECT_FALSE(Exists("PWNED"));
  EXPECT_FALSE(Exists("PWNED2"));
  EXPECT_FALSE(Exists("tree/sub/PWNED"));
  // A file that is no archive is still looked at and gets its own line; only the archiver is not
  // run for it.
  EXPECT_NE(std::string::npos, env_.out.find("\n\xFE Checking tree\\readme.txt: Unknow file format or no comment in file format."));
  EXPECT_NE(std::string::npos, env_.out.find("\n\xFE Checking tree\\a.zip: Changing Comment...done."));
  EXPECT_EQ(nullptr, hiddenBKWMCI);
}

// Templates that quote the placeholders themselves work as they stand, and
// an archiver that fails is said, not "done.".
TEST_F(FilebaseTest, ArcCommentQuotedTemplatesAndFailedArchivers) {
  if (env().System("command -v zip >/dev/null && command -v unzip >/dev/null") != 0) GTEST_SKIP() << "no zip";
  struct Case {
    const char* comment;
    bool changes;
    const char* says;
  } cases[] = {
      {"zip -q -z \"^d\" < \"^s\"", true, "Changing Comment...done."},
      {"zip -q -z '^d' < '^s'", true, "Changing Comment...done."},
      {"sh -c 'exit 3' ^d ^s", false, "Changing Comment...failed (the archiver's exit status was 3)."},
      {"zip -q -z ^d", false, "Changing Comment...failed: the Comment template of ZIP lacks ^d or ^s; nothing was run."},
  };
  for (const Case& c : cases) {
    Ini(std::string("[Archivers]\n1=ZIP\n[ZIP]\nAS1=80\nAS2=75\nAS3=3\nAS4=4\nComment=") + c.comment + "\n");
    MakeDirs("q");
    WriteFile("member.txt", "hello");
    // The archive is made anew for each case; otherwise the comment set by an earlier case would
    // pass for this one's.
    ASSERT_EQ(0, env().System("rm -f q/its_a.zip && zip -q q/its_a.zip member.txt"));
    WriteFile("greet.asc", "Quoted comment\n");
    env_.out.clear();
    arc_comment("greet.asc", "q");
    EXPECT_EQ(c.changes, env().System("unzip -z q/its_a.zip | grep -q 'Quoted comment'") == 0) << c.comment;
    EXPECT_NE(std::string::npos, env_.out.find(c.says)) << c.comment << env_.out;
  }
}

// ---------------------------------------------------------------- duplicates

TEST_F(FilebaseTest, DupeSearchFindsNamesInAnyCase) {
  // Area 2 has no index file, and the exact screen text below shows that this is passed over
  // without a message.
  Areas(3);
  Listed(1, {"ONE.ZIP"});
  Listed(3, {"X.TXT", "Dupe.Zip"});
  // Only the base name counts, so the drive and directory in front of it make no difference.
  EXPECT_EQ(15, dupe_search("F:\\IN\\DUPE.ZIP", 0, 0));
  EXPECT_EQ("\n Searching Area: \n\n\xFE Duplicate found.\n", env_.out);
  env_.out.clear();
  EXPECT_EQ(0, dupe_search("NEW.ZIP", 0, 0));
  EXPECT_EQ("\n Searching Area: \n\n\xFE No duplicate found.\n", env_.out);
  EXPECT_EQ(0, dupe_search("C:\\FILES\\", 0, 0));  // an empty key matches no entry
  // Without a literal "*.*" this is a single name, and no index lists "*.ZIP".
  EXPECT_EQ(0, dupe_search("F:\\FILES\\*.ZIP", 0, 0));
  EXPECT_EQ(nullptr, hiddenBKWMCI);
}

TEST_F(FilebaseTest, DupeCounterOverwritesItselfOnATerminal) {
  Areas(12);
  Listed(11, {"A.ZIP"});
  env_.tty = true;
  EXPECT_EQ(15, dupe_search("A.ZIP", 0, 0));
  // Each number is preceded by as many backspaces as the one before it has digits: one up to 10,
  // then two before 11. Area 12 is not shown because the search ends at the hit.
  EXPECT_EQ("\n Searching Area: 1\b2\b3\b4\b5\b6\b7\b8\b9\b10\b\b11\n\n\xFE Duplicate found.\n", env_.out);
}

TEST_F(FilebaseTest, ExcludeListTable) {
  Areas(30);
  // Area n lists just An.ZIP, so finding that name shows that area n was searched, and missing it
  // shows that it was passed over.
  for (int a = 1; a <= 30; ++a) Listed(a, {"A" + std::to_string(a) + ".ZIP"});
  // Area 10 takes 11 to 15 with it, so 16 is the next one searched. STOP at 20 hides 20 and all
  // areas after it. The key "09" is not the key "9", so area 9 is searched. A plain SKIP and SKIP
  // 0 pass over nothing.
  Ini("[DuplicateExcludeList]\n2=yes\n10=SKIP 5\n20=STOP\n25=skip -2\n7=SKIP\n8=SKIP 0\n09=YES\n");
  struct Case {
    int area;
    int exclude;
    int result;
  } cases[] = {
      {1, 1, 15},  {2, 1, 0},   {2, 0, 15},  {7, 1, 15},  {8, 1, 15},  {9, 1, 15},
      {10, 1, 0},  {15, 1, 0},  {16, 1, 15}, {19, 1, 15}, {20, 1, 0},  {21, 1, 0},
      {30, 0, 15},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.result, dupe_search("A" + std::to_string(c.area) + ".ZIP", 0, c.exclude)) << c.area;
  const IniRef ini = LoadIni("mossrake.ini");
  ASSERT_TRUE(ini);
  EXPECT_EQ(-1, check_dupe_area(*ini, 2));
  EXPECT_EQ(5, check_dupe_area(*ini, 10));
  EXPECT_EQ(-2, check_dupe_area(*ini, 20));
  // Asked directly, because a search ends at area 20 and does not get as far as 25.
  EXPECT_EQ(-2, check_dupe_area(*ini, 25));
  EXPECT_EQ(0, check_dupe_area(*ini, 9));
}

TEST_F(FilebaseTest, DupeSearchEdgeCases) {
  EXPECT_EQ(15, dupe_search("A.ZIP", 0, 0));  // no FILES.RA: 15, but said so
  EXPECT_NE(std::string::npos, env_.out.find("FILES.RA was not found"));
  WriteFile("files.ra", std::string(100, '\0'));
  env_.out.clear();
  EXPECT_EQ(0, dupe_search("A.ZIP", 0, 0));
  EXPECT_EQ("\n Searching Area: \n\n\xFE No duplicate found.\n", env_.out);
  Areas(1);
  FILESIDXrecord damaged = Idx("LONGNAME.ZIPXX");
  damaged.Name.len = 200;  // compared on its 12 characters
  // The bytes of "partial" after the whole record stand for an index cut off in the middle of an
  // entry; the entry before them must still be found.
  WriteFile("FDB/IDX/FDB1.IDX", Bytes(damaged) + "partial");
  EXPECT_EQ(15, dupe_search("LONGNAME.ZIP", 0, 0));
}

TEST_F(FilebaseTest, DupeDeleteAndPatternMode) {
  Areas(1);
  Listed(1, {"A.ZIP", "B.ZIP", "RO.ZIP"});
  MakeDirs("in");
  // c.zip is the one file here that the area does not list, so it must survive. ro.zip is listed,
  // but being read-only it cannot be removed, and the console has to say so.
  for (const char* n : {"in/a.zip", "in/b.zip", "in/c.zip", "in/ro.zip"}) WriteFile(n, "x");
  SetReadOnly("in/ro.zip", true);
  // The result is 0 although three of the four files are duplicates: pattern mode reports them on
  // the console only.
  EXPECT_EQ(0, dupe_search("in\\*.*", 1, 0));
  EXPECT_FALSE(Exists("in/a.zip"));
  EXPECT_FALSE(Exists("in/b.zip"));
  EXPECT_TRUE(Exists("in/c.zip"));
  EXPECT_TRUE(Exists("in/ro.zip"));
  EXPECT_NE(std::string::npos, env_.out.find("\n\xFE Searching for: in\\a.zip\n Searching Area: \n\n\xFE Duplicate found and deleted.\n"));
  EXPECT_NE(std::string::npos, env_.out.find("Duplicate found, but it could not be deleted"));
}

// The same questions, asked with and without the run-wide name set while
// the index files grow, shrink and vanish, give the same screen and results.
TEST_F(FilebaseTest, RunWideNameSetAnswersAsThePlainSearch) {
  Areas(8);
  // With the exclude list in use, areas 3, 5 and 6 are passed over. C.ZIP in area 3 and D.ZIP in
  // area 6 are therefore found only when exclude is 0.
  Ini("[DuplicateExcludeList]\n3=YES\n5=SKIP 1\n");
  // A change by a node is seen once the second has turned; a change the run
  // made itself (ours: its area) at once.
  struct Step {
    // Null when the step only asks again, with the files as the step before left them.
    std::function<void()> change;
    std::string name;
    int exclude;
    int ours = 0;
    std::string appended = "";  // ours, and the run says it appended this record (at mine_from)
  };
  // The size of the index just before the run's own append, which is the offset Appended is told.
  // A step sets it before it adds the record.
  int64_t mine_from = 0;
  auto size_of = [this](int area) {
    FindEntry fe;
    return env_.Stat("FDB\\IDX\\FDB" + std::to_string(area) + ".IDX", &fe) ? fe.size : 0;
  };
  // Appends one record and creates the index when there is none, as a node's upload would.
  auto add = [this](int area, const std::string& name) {
    std::ofstream f("FDB/IDX/FDB" + std::to_string(area) + ".IDX", std::ios::binary | std::ios::app);
    f << Bytes(Idx(name));
  };
  // The set reads 1024 records at a time, so 2500 take three reads. N1024.ZIP is the first record
  // of the second read and N2499.ZIP the last of the third.
  std::vector<std::string> many;  // more records than one read takes
  for (int i = 0; i < 2500; ++i) many.push_back("N" + std::to_string(i) + ".ZIP");
  // The order matters: each step builds on the files, and on what the set remembers, from the
  // steps before. Together they take the set through a first read, an append, a record taken
  // without a look, another writer's record next to the run's own, a shorter and a longer rewrite,
  // a change in place, and an index that vanishes and comes back.
  std::vector<Step> steps = {
      {[&] { Listed(2, {"A.ZIP", "B.ZIP"}); Listed(3, {"C.ZIP"}); Listed(6, {"D.ZIP"}); Listed(8, {"E.ZIP"}); }, "a.zip", 0},
      {[&] { Listed(7, many); }, "N2499.ZIP", 0},
      {nullptr, "n1024.zip", 0},
      {[&] { add(7, "N2500.ZIP"); }, "N2500.ZIP", 0},
      {nullptr, "N0.ZIP", 0},
      {nullptr, "C.ZIP", 1},
      {nullptr, "C.ZIP", 0},
      {nullptr, "d.zip", 1},
      {nullptr, "E.ZIP", 1},
      {[&] { add(4, "NEW.ZIP"); }, "NEW.ZIP", 0},
      {[&] { add(1, "NEW.ZIP"); }, "new.zip", 1, 1},
      {[&] { add(5, "OURS.ZIP"); }, "ours.zip", 0, 5},
      // Appended: the set takes the record without a look; with another
      // writer's record beside it, it looks.
      {[&] { mine_from = size_of(4); add(4, "MINE.ZIP"); }, "mine.zip", 0, 4, "MINE.ZIP"},
      {nullptr, "MINE.ZIP", 0},
      {[&] { mine_from = size_of(4); add(4, "NODES.ZIP"); add(4, "MINE2.ZIP"); }, "nodes.zip", 0, 4, "MINE2.ZIP"},
      {nullptr, "MINE2.ZIP", 0},
      {[&] { Listed(2, {"B.ZIP"}); }, "A.ZIP", 0},       // area 2 rewritten, shorter
      {[&] { Listed(2, {"Z.ZIP", "A.ZIP", "Q.ZIP"}); }, "A.ZIP", 0},
      {nullptr, "Z.ZIP", 0},  // rewritten longer: the first record is new too
      {[&] {
         {
           // Opened for reading as well as writing, the file is not cut to nothing: the first
           // record is overwritten and the size stays the same.
           std::ofstream f("FDB/IDX/FDB2.IDX", std::ios::binary | std::ios::in | std::ios::out);
           f << Bytes(Idx("Y.ZIP"));
         }
         // With size and inode unchanged, only the modification time tells the set that the file
         // was written, so it is moved five seconds ahead. UTIME_OMIT leaves the access time
         // alone.
         struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 5, 0}};
         utimensat(AT_FDCWD, "FDB/IDX/FDB2.IDX", later, 0);  // written in place, later
       }, "Y.ZIP", 0},
      {[&] { ASSERT_EQ(0, system("rm FDB/IDX/FDB8.IDX")); }, "E.ZIP", 0},
      {[&] { mine_from = size_of(8); add(8, "BACK.ZIP"); }, "back.zip", 0, 8, "BACK.ZIP"},  // a new index
      {nullptr, "", 0},
      {nullptr, "MISSING.ZIP", 0},
  };
  // On a terminal the area counter is part of the screen, so that round also compares the numbers
  // shown.
  for (bool tty : {false, true}) {
    env_.tty = tty;
    std::vector<std::pair<int, std::string>> plain, indexed;
    for (int pass = 0; pass < 2; ++pass) {
      // Both passes start without index files, so the same steps produce the same files in each.
      ASSERT_EQ(0, system("rm -f FDB/IDX/*"));
      std::unique_ptr<DupeIndex> names;
      // One set serves all the steps of the pass; made anew for each step, it would have nothing
      // out of date to notice.
      if (pass == 1) names.reset(new DupeIndex);
      for (const Step& st : steps) {
        if (st.change) {
          st.change();
          // The run's own changes are told to the set and the clock stands still, so only that
          // telling can make them visible. In the plain pass there is no set to tell.
          if (st.ours && names) {
            names->Wrote(st.ours);
            FindEntry after;
            if (!st.appended.empty() &&
                env_.Stat("FDB\\IDX\\FDB" + std::to_string(st.ours) + ".IDX", &after))
              names->Appended(st.ours, Bytes(Idx(st.appended)), mine_from, after);
          } else {
            // The set looks at all the indexes again only when the second has changed, so another
            // writer's change needs the clock moved on.
            env_.clock_offset += 1;
          }
        }
        env_.out.clear();
        int r = dupe_search(st.name, 0, st.exclude, nullptr, names.get());
        (pass == 0 ? plain : indexed).push_back({r, env_.out});
      }
    }
    // Each entry pairs the result with the full screen text, so a difference in either one fails.
    EXPECT_EQ(plain, indexed);
  }
}

// ---------------------------------------------------------------- GIF

std::string Le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// The pieces of a picture file, with defaults for an ordinary one; a test changes only what its
// case is about. The blocks are written in the order given, which matters because a comment may
// come before or after an image.
struct GifParts {
  std::string version = "89a";
  int sw = 320, sh = 200, gflags = 0x80 | 0x07;  // global table of 256 colours
  std::vector<std::string> blocks;
};

// One image block: its position, size and flags, then its data. With 0x80 in lflags a colour table
// of its own follows, sized by the low three bits: 0x81 gives 3 << 2 = 12 bytes, or 4 colours. The
// data is not a real picture, only well-formed blocks closed by one of length 0.
std::string Image(int w, int h, int lflags = 0) {
  std::string s = "," + Le16(0) + Le16(0) + Le16(w) + Le16(h) + std::string(1, static_cast<char>(lflags));
  if (lflags & 0x80) s += std::string(3u << ((lflags & 7) + 1), '\x01');
  s += "\x08";                        // code size
  s += std::string("\x03") + "abc";  // one data sub-block
  s += std::string(1, '\0');
  return s;
}

// A comment block is a row of pieces, each behind a single length byte, so a piece holds at most
// 255 characters. A length of 0 ends the row.
std::string Comment(const std::vector<std::string>& subs) {
  std::string s = "!\xFE";
  for (const std::string& b : subs) s += std::string(1, static_cast<char>(b.size())) + b;
  return s + std::string(1, '\0');
}

// The fixed header comes to 13 bytes: 6 for the signature and version, 4 for the screen size, 1
// for the flags and 2 zeros. A colour table follows only when the flags announce one.
std::string Gif(const GifParts& p) {
  std::string s = "GIF" + p.version + Le16(p.sw) + Le16(p.sh) + std::string(1, static_cast<char>(p.gflags)) +
                  std::string(2, '\0');
  if (p.gflags & 0x80) s += std::string(3u << ((p.gflags & 7) + 1), '\x02');
  for (const std::string& b : p.blocks) s += b;
  return s + ";";
}

// Sets up a single area of pictures with their header records and texts, and reads back the
// description each record ends up with.
class GifTest : public FilebaseTest {
 protected:
  void Area(const std::vector<std::pair<std::string, std::string>>& pics, uint8_t attrib = 0,
            int32_t desc = -1) {
    WriteFile("files.ra", Bytes(FileArea("Pictures", "PICS")));
    MakeDirs("PICS");
    std::vector<FILESHDRrecord> hdrs;
    for (const auto& p : pics) {
      hdrs.push_back(Hdr(p.first, attrib, desc));
      WriteFile("PICS/" + p.first, p.second);
    }
    WriteFile("FDB/HDR/FDB1.HDR", Join(hdrs));
    // The text file starts with one description, "old", at offset 0. A desc of 0 therefore means a
    // picture described already, and the default of -1 one without a description.
    WriteFile("FDB/TXT/FDB1.TXT", std::string("old\0", 4));
  }
  // The description each header record points at now.
  std::vector<std::string> Descriptions() {
    std::string txt = ReadFile("FDB/TXT/FDB1.TXT");
    std::vector<std::string> out;
    for (const FILESHDRrecord& h : Records<FILESHDRrecord>(ReadFile("FDB/HDR/FDB1.HDR"))) {
      // A negative pointer means no description and is shown as "-".
      if (h.LongDescPtr < 0) {
        out.push_back("-");
        continue;
      }
      out.push_back(std::string(txt.c_str() + h.LongDescPtr));
    }
    return out;
  }
};

TEST_F(GifTest, DescriptionsTable) {
  GifParts plain;
  plain.version = "87a";
  plain.blocks = {Image(640, 480)};
  GifParts commented;
  // The line end inside the first piece is dropped and the pieces are joined without a space,
  // giving "HelloWorld".
  commented.blocks = {Image(64, 48), Comment({"Hello\r\n", "World"})};
  GifParts early;  // comment before any image: the logical screen's size
  // No global table is present, yet the low bits still give the colour count: 2 to the power of 3
  // + 1 is 16.
  early.gflags = 0x03;
  early.blocks = {Comment({"x"}), Image(10, 10)};
  GifParts local;
  // The size comes from the last image, 7x8, but that one has no table of its own, so the 4
  // colours of the first image's table stand.
  local.blocks = {Image(5, 6, 0x80 | 0x01), Image(7, 8)};
  GifParts zero;
  // The comment ends at its zero byte: "cd" must not appear.
  zero.blocks = {Image(1, 1), Comment({std::string("ab\0cd", 5)})};
  struct Case {
    GifParts gif;
    uint16_t comment;
    const char* desc;
  } cases[] = {
      {plain, 1, "GIF87a 640x480 in 256 colors."},
      {commented, 1, "GIF89a 64x48 in 256 colors.  HelloWorld"},
      {commented, 0, "GIF89a 64x48 in 256 colors."},
      {early, 1, "GIF89a 320x200 in 16 colors.  x"},
      {local, 1, "GIF89a 7x8 in 4 colors."},
      {zero, 1, "GIF89a 1x1 in 256 colors.  ab"},
  };
  for (const Case& c : cases) {
    Area({{"PIC.GIF", Gif(c.gif)}});
    gif(1, 1, c.comment, 1);
    EXPECT_EQ(std::vector<std::string>{c.desc}, Descriptions()) << c.desc;
  }
  // The text compared is 42 characters long, so this looks at the very end of the output, whatever
  // was printed before it.
  EXPECT_EQ("\nUpdating file area 1 - Pictures...done.\n\n", env_.out.substr(env_.out.size() - 42));
}

TEST_F(GifTest, NewLeavesDescribedPicturesAndSkipsFlaggedOnes) {
  GifParts g;
  g.blocks = {Image(2, 3)};
  Area({{"A.GIF", Gif(g)}, {"b.gif", Gif(g)}}, 0, 0);
  const std::string hdr = ReadFile("FDB/HDR/FDB1.HDR");
  gif(1, 1, 1, 0);
  // With 0 as the last argument, pictures that have a description are passed over, so the header
  // file must stay the same to the byte.
  EXPECT_EQ(hdr, ReadFile("FDB/HDR/FDB1.HDR"));
  gif(1, 1, 1, 1);
  // With 1, A.GIF gets a new description in place of "old".
  EXPECT_EQ((std::vector<std::string>{"GIF89a 2x3 in 256 colors.", "old"}), Descriptions());
  // A record flagged kFileMissing gets no description, even though the picture is there on disk.
  Area({{"A.GIF", Gif(g)}}, kFileMissing);
  gif(1, 1, 1, 1);
  EXPECT_EQ(std::vector<std::string>{"-"}, Descriptions());
}

TEST_F(GifTest, CutPicturesNeverLoopOrCrash) {
  GifParts g;
  g.blocks = {Comment({"comment"}), Image(9, 9, 0x81)};
  const std::string whole = Gif(g);
  // Tries every length short of the whole file, so the cut falls once at each byte of the header,
  // the tables, the comment and the image.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    Area({{"CUT.GIF", whole.substr(0, cut)}});
    gif(1, 1, 1, 1);
    std::string d = Descriptions()[0];
    // 13 bytes of header and 256 colours of 3 bytes each make 781. A shorter file gives no
    // description; for longer ones it is enough that the call returns.
    if (cut < 13 + 768) {
      EXPECT_EQ("-", d) << cut;  // header or colour table cut
    }
  }
  Area({{"BIG.GIF", Gif([] {
          GifParts p;
          // The comment has 60 pieces of 255 characters, 15300 in all, far more than a description
          // holds; the result must stop at 10239.
          p.blocks = {Comment(std::vector<std::string>(60, std::string(255, 'c'))), Image(3, 3)};
          return p;
        }())}});
  gif(1, 1, 1, 1);
  EXPECT_EQ(10239u, Descriptions()[0].size());
}

TEST_F(GifTest, WholeRangeEndsAndMissingAreasArePassedOver) {
  GifParts g;
  g.blocks = {Image(1, 2)};
  Area({{"A.GIF", Gif(g)}});
  gif(0, 65535, 1, 1);  // a range from area 0 is refused, as by every command
  EXPECT_NE(std::string::npos, env_.out.find("there is no area 0; nothing was changed."));
  EXPECT_EQ(std::vector<std::string>{"-"}, Descriptions());
  // Only area 1 exists. The other numbers in the range must pass without an error or a line of
  // their own.
  gif(1, 65535, 1, 1);
  EXPECT_EQ(std::vector<std::string>{"GIF89a 1x2 in 256 colors."}, Descriptions());
  EXPECT_EQ(std::string::npos, env_.out.find("file area 2 "));
}

// ---------------------------------------------------------------- LOG

std::string NaiveTail(const std::string& log, int64_t size) { return LogTail(log, size); }

TEST_F(FilebaseTest, TrimKeepsExactlyTheLinesTheFullReadKeeps) {
  std::vector<std::string> logs = {
      "",
      "one line without end",
      std::string(600, 'a') + "\r\nshort\r\n" + std::string(300, 'b') + "\r\nlast",
      std::string(2000, 'x'),
      "a\nb\nc\n" + std::string(1000, '\n'),
      std::string("bin\0ary\n", 8) + std::string(400, 'z') + "\n",
  };
  // The last log, which already holds a zero byte, also gets 50 short lines, so its tail has many
  // places where a cut may fall.
  for (int i = 0; i < 50; ++i) logs.back() += "line number " + std::to_string(i) + "\r\n";
  for (const std::string& log : logs) {
    // The sizes run from nothing to more than some of the logs hold, with several close together
    // around 255.
    for (int64_t size : {0, 1, 5, 100, 253, 254, 255, 256, 700, 5000}) {
      WriteFile("l.log", log);
      auto f = env().Open("l.log", "rb");
      // KeptTailStart gives only an offset; everything from there to the end of the file must
      // equal the tail that LogTail takes from the log held in memory.
      ASSERT_TRUE(f->Seek(KeptTailStart(f.get(), static_cast<int64_t>(log.size()), size)));
      std::string got;
      char buf[4096];
      for (size_t n; (n = f->Read(buf, sizeof buf)) > 0;) got.append(buf, n);
      EXPECT_EQ(NaiveTail(log, size), got) << log.size() << " " << size;
    }
  }
}

TEST_F(FilebaseTest, LogTrimsTheTreeAndKeepsWhatItShould) {
  MakeDirs("bbs/NODE1");
  MakeDirs("bbs/NODE2");
  MakeDirs("bbs/RO");
  std::string big;
  for (int i = 0; i < 100; ++i) big += "Line " + std::to_string(i) + " of the activity log\r\n";
  WriteFile("bbs/RA.LOG", big);
  WriteFile("bbs/NODE1/ra.log", big);
  // At 354 bytes this log is exactly 254 over the size asked for, which is not yet enough to have
  // it trimmed.
  WriteFile("bbs/NODE2/RA.LOG", big.substr(0, 354));  // 100 + 254: left alone
  WriteFile("bbs/RO/RA.LOG", big);
  chmod("bbs/RO", 0555);  // a read-only directory is not searched
  WriteFile("bbs/MRTRIM.JNL", std::string("MRTRIM1\0not a whole journal", 28));  // a trim killed early
  WriteFile("bbs/temp0", "not mine");
  log("bbs", "RA.LOG", 100);
  // Made writable again before the checks, so that the directory can be cleared away later.
  chmod("bbs/RO", 0755);
  EXPECT_EQ(NaiveTail(big, 100), ReadFile("bbs/RA.LOG"));
  EXPECT_EQ(NaiveTail(big, 100), ReadFile("bbs/NODE1/ra.log"));
  EXPECT_EQ(big.substr(0, 354), ReadFile("bbs/NODE2/RA.LOG"));
  EXPECT_EQ(big, ReadFile("bbs/RO/RA.LOG"));
  EXPECT_EQ("not mine", ReadFile("bbs/temp0"));
  EXPECT_FALSE(Exists("bbs/MRTRIM.JNL"));
  // The log in the starting directory comes first, then the one below it. The log left alone and
  // the one in the read-only directory get no line at all.
  EXPECT_EQ("\nTriming log bbs\\RA.LOG...done.\nTriming log bbs\\NODE1\\ra.log...done.\n\n\n", env_.out);
}

// A file of the journal's name that is not a journal is the sysop's: kept,
// and the log beside it is not trimmed over it.
TEST_F(FilebaseTest, AForeignJournalNameIsLeftAlone) {
  std::string big(2000, 'x');
  WriteFile("RA.LOG", big);
  WriteFile("MRTRIM.JNL", "the sysop's own notes");
  // The log is well over the 10 bytes asked for, so it is the foreign file alone that keeps it
  // from being trimmed.
  log(".", "RA.LOG", 10);
  EXPECT_EQ("the sysop's own notes", ReadFile("MRTRIM.JNL"));
  EXPECT_EQ(big, ReadFile("RA.LOG"));
  EXPECT_NE(std::string::npos, env_.out.find("is not MOSSRAKE's"));
}

TEST_F(FilebaseTest, ReadOnlyOrFailingLogsStayWhole) {
  std::string big(1000, 'q');
  WriteFile("RA.LOG", big);
  SetReadOnly("RA.LOG", true);
  log(".", "RA.LOG", 10);
  EXPECT_EQ(big, ReadFile("RA.LOG"));
  SetReadOnly("RA.LOG", false);
  // From here the first attempt to open a path containing "MRTRIM" fails as if the disk were full.
  // The journal is therefore not there when the log would be cut, and the log must stay as it was.
  env_.fail_op = Op::kOpen;
  env_.fail_path_part = "MRTRIM";
  env_.fail_at = 1;
  env_.fail_errno = ENOSPC;
  log(".", "RA.LOG", 10);
  EXPECT_EQ(big, ReadFile("RA.LOG"));
  EXPECT_FALSE(Exists("MRTRIM.JNL"));
  EXPECT_NE(std::string::npos, env_.out.find("the log is unchanged"));
}

// Without a write lease (not the log's owner, a file system without them)
// a node's lines appended during the cut would be lost: the log is left
// whole, and the line says why and what to do.
TEST_F(FilebaseTest, WithoutALeaseTheLogIsLeftWhole) {
  std::string big;
  for (int i = 0; i < 2000; ++i) big += "old line " + std::to_string(i) + "\r\n";
  // One error for each cause: EACCES for someone who does not own the log, EINVAL for a file
  // system without leases.
  for (int err : {EACCES, EINVAL}) {
    WriteFile("RA.LOG", big);
    env_.out.clear();
    env_.fail_op = Op::kLease;
    env_.fail_at = 1;
    env_.fail_errno = err;
    env_.calls.clear();
    log(".", "RA.LOG", 1000);
    env_.fail_at = 0;
    EXPECT_EQ(big, ReadFile("RA.LOG")) << err;
    EXPECT_FALSE(Exists("MRTRIM.JNL"));
    EXPECT_NE(std::string::npos, env_.out.find("no write lease is to be had (" + ErrorText(err) + ")")) << env_.out;
    EXPECT_NE(std::string::npos, env_.out.find("Run LOG as the log's owner or as root.")) << env_.out;
  }
}

// ---------------------------------------------------------------- FIXONLINE

TEST_F(FilebaseTest, FixOnlineTable) {
  // StatDesc has room for 10 characters. "Playing a game!!" has 16 and runs over, "1234567890"
  // fits exactly, and "abc" leaves bytes that must be zeroed.
  Ini("[FixOnlineDescription]\nGAME=Playing a game!!\nTEN=1234567890\nSHORT=abc\nLONG=" +
      std::string(25, 'L') + "\n");
  USERONrecord base;
  base.Name.set("Node user");
  base.StatDesc.set("old");
  // A pattern no text here contains, so any byte written into FreeSpace shows.
  base.FreeSpace.fill(0x55);
  base.NoCalls = 7;
  struct Case {
    const char* prog;
    int len;
    std::string statdesc;   // the 10 bytes
    bool freespace_kept;
  } cases[] = {
      {"game", 16, "Playing a ", false},
      {"TEN", 10, "1234567890", true},
      {"short", 3, std::string("abc\0\0\0\0\0\0\0", 10), true},
      {"nokey", 0, std::string(10, '\0'), true},
  };
  for (const Case& c : cases) {
    // Two equal records, of which only the second is addressed: the first must come back
    // unchanged.
    WriteFile("useron.bbs", Bytes(base) + Bytes(base));
    fix_online(2, c.prog);
    auto v = Records<USERONrecord>(ReadFile("useron.bbs"));
    EXPECT_EQ(Bytes(base), Bytes(v[0]));
    EXPECT_EQ(255, v[1].Status);
    // The length is that of the whole text, 16 for GAME, even though only 10 characters fit in the
    // field; the other 6 go on into FreeSpace.
    EXPECT_EQ(c.len, v[1].StatDesc.len) << c.prog;
    EXPECT_EQ(c.statdesc, std::string(v[1].StatDesc.chars.begin(), v[1].StatDesc.chars.end())) << c.prog;
    EXPECT_EQ(c.freespace_kept, v[1].FreeSpace == base.FreeSpace) << c.prog;
    // Fields that have nothing to do with the description keep their values.
    EXPECT_EQ(7, v[1].NoCalls);
  }
  WriteFile("useron.bbs", Bytes(base));
  fix_online(1, "LONG");
  auto v = Records<USERONrecord>(ReadFile("useron.bbs"));
  EXPECT_EQ(25, v[0].StatDesc.len);
  // Of the 25 characters 10 are in StatDesc and 15 here; the remaining 83 bytes are zeroed, so
  // nothing of the 0x55 pattern is left.
  EXPECT_EQ(std::string(15, 'L') + std::string(83, '\0'), std::string(v[0].FreeSpace.begin(), v[0].FreeSpace.end()));
  // The file holds one record, so 0 and -1 lie before the first node and 2 lies after the last.
  // Each is refused with a message, and the file does not grow.
  for (int16_t node : {0, -1, 2}) {
    env_.out.clear();
    const std::string before = ReadFile("useron.bbs");
    fix_online(node, "GAME");
    EXPECT_EQ(before, ReadFile("useron.bbs"));
    EXPECT_NE(std::string::npos, env_.out.find("nothing was changed")) << node;
  }
}

}  // namespace
}  // namespace mr
