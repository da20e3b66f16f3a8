#include "platform/env.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/dostime.h"
#include "platform/syscalls.h"
#include "platform/wildcard.h"
#include "tests/testutil.h"

namespace mr {
namespace {

TEST(DosMatch, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},      {"*.*", "A.ZIP", true},       {"*.TIC", "abc.tic", true},
      {"*.TIC", "abc.tics", false}, {"*.TIC", "abc", false},      {"FDB*.HDR", "fdb12.hdr", true},
      {"FDB*.HDR", "xfdb1.hdr", false}, {"RA.LOG", "ra.log", true}, {"RA.LOG", "ra.log.1", false},
      {"A?.ZIP", "A.ZIP", true},    {"A?.ZIP", "AB.ZIP", true},   {"A?.ZIP", "ABC.ZIP", false},
      {"temp0", "TEMP0", true},     {"*", "noext", true},         {"*", "has.ext", false},
      {"A*.*", "abc.zip", true},    {"A*.*", "bcd.zip", false},   {"*.ZIP", "file.zip.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.match, DosMatch(c.pattern, c.name)) << c.pattern << " " << c.name;
}

TEST(FnSplit, LastComponentIsTheName) {
  SplitPath sp = FnSplit("F:\\FILES\\TEST.ZIP");
  EXPECT_EQ("F:", sp.drive);
  EXPECT_EQ("\\FILES\\", sp.dir);
  EXPECT_EQ("TEST", sp.name);
  EXPECT_EQ(".ZIP", sp.ext);
  EXPECT_EQ("TEST.ZIP", BaseName("C:TEST.ZIP"));
  EXPECT_EQ("", BaseName("C:\\FILES\\"));
  EXPECT_EQ("x.zip", BaseName("a/b\\x.zip"));
  struct Case {
    const char *path, *drive, *dir, *name, *ext;
  } cases[] = {
      {"", "", "", "", ""},
      {"C:", "C:", "", "", ""},
      {"c:FILE", "c:", "", "FILE", ""},
      {"1:A.B", "", "", "1:A", ".B"},
      {"C:\\A.B\\FILE", "C:", "\\A.B\\", "FILE", ""},
      {"\\A.B\\F.TAR.GZ", "", "\\A.B\\", "F.TAR", ".GZ"},
      {"C:\\FILES\\..", "C:", "\\FILES\\", "..", ""},
      {".", "", "", ".", ""},
      {"D\\.", "", "D\\", ".", ""},
      {"..\\.PROFILE", "", "..\\", "", ".PROFILE"},
      {"NAME.", "", "", "NAME", "."},
      {"/", "", "/", "", ""},
  };
  for (const Case& c : cases) {
    sp = FnSplit(c.path);
    EXPECT_EQ(c.drive, sp.drive) << c.path;
    EXPECT_EQ(c.dir, sp.dir) << c.path;
    EXPECT_EQ(c.name, sp.name) << c.path;
    EXPECT_EQ(c.ext, sp.ext) << c.path;
    EXPECT_EQ(std::string(c.name) + c.ext, BaseName(c.path)) << c.path;
  }
}

TEST(DosTime, PacksAsTheDatabaseExpects) {
  struct tm t = {};
  t.tm_year = 2001 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 3;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 36;
  EXPECT_EQ(10851, PackDosDate(t));
  EXPECT_EQ(28914, PackDosTime(t));
  uint16_t d, tm;
  TimeTToDos(DosToTimeT(10273, 0), &d, &tm);
  EXPECT_EQ(10273, d);
  EXPECT_EQ(0, tm);
  // Stamps asked in turn, the same one again among them, each its own.
  const uint16_t stamps[][2] = {{10851, 28914}, {10851, 28914}, {10273, 0}, {10851, 28914}, {10851, 28915}};
  for (const auto& st : stamps) {
    TimeTToDos(DosToTimeT(st[0], st[1]), &d, &tm);
    EXPECT_EQ(st[0], d);
    EXPECT_EQ(st[1], tm);
  }
}

class EnvTest : public ScratchTest {
 protected:
  // The lstats f makes through the Env.
  int LooksIn(const std::function<void()>& f) {
    const int before = env_.counts[Op::kStat];
    f();
    return env_.counts[Op::kStat] - before;
  }
};

TEST_F(EnvTest, PathsResolveWithoutRegardToCase) {
  MakeDirs("Ra/Files");
  WriteFile("Ra/Files/Config.Ra", "x");
  std::string p;
  ASSERT_TRUE(env().MapPath("RA\\\\FILES\\CONFIG.RA", &p));
  EXPECT_EQ("Ra/Files/Config.Ra", p);
  ASSERT_TRUE(env().MapPath(".\\ra\\files\\new.txt", &p));
  EXPECT_EQ("./Ra/Files/new.txt", p);
}

// A name resolved through a remembered directory is what a fresh Env
// resolves, also after another process renamed or replaced the directory.
TEST_F(EnvTest, RememberedDirectoriesFollowChangesMadeElsewhere) {
  MakeDirs("Top/Area");
  WriteFile("Top/Area/Old.Zip", "x");
  const struct {
    const char* what;
    const char* shell;  // what another process does first, or ""
    const char* dos;
  } steps[] = {
      {"a file there", "", "TOP\\AREA\\OLD.ZIP"},
      {"a new name", "", "top\\area\\new.zip"},
      {"a new name in a new directory", "", "TOP\\NEWDIR\\X.ZIP"},
      {"the directory renamed", "mv Top/Area Top/Gone", "TOP\\AREA\\OLD.ZIP"},
      {"another of that name in other case", "mkdir Top/AREA && touch Top/AREA/Old.Zip", "top\\area\\old.zip"},
      {"a new name in it", "", "Top\\Area\\New.Zip"},
      {"the file there now", "touch Top/AREA/NEW.ZIP", "top\\area\\new.zip"},
  };
  for (const auto& s : steps) {
    if (*s.shell) {
      ASSERT_EQ(0, system(s.shell)) << s.what;
    }
    PosixEnv fresh;
    std::string mine, theirs;
    ASSERT_TRUE(env().MapPath(s.dos, &mine)) << s.what;
    ASSERT_TRUE(fresh.MapPath(s.dos, &theirs)) << s.what;
    EXPECT_EQ(theirs, mine) << s.what;
  }
}

TEST_F(EnvTest, DrivesMapAndUnmappedDrivesFail) {
  MakeDirs("c/RA");
  WriteFile("c/RA/FILES.RA", "y");
  env().SetDrive('C', dir_ + "/c");
  std::string p;
  ASSERT_TRUE(env().MapPath("c:\\ra\\files.ra", &p));
  EXPECT_EQ(dir_ + "/c/RA/FILES.RA", p);
  ASSERT_TRUE(env().MapPath("C:\\RA\\..\\..\\..\\etc\\passwd", &p));
  EXPECT_EQ(dir_ + "/c/etc/passwd", p);  // ".." stops at the drive's root
  ASSERT_TRUE(env().MapPath("C:..\\.\\RA\\", &p));
  EXPECT_EQ(dir_ + "/c/RA", p);
  EXPECT_FALSE(env().MapPath("Q:\\X", &p));
  EXPECT_EQ(nullptr, env().Open("Q:\\X", "rb"));
  // A path mapped before follows its drive wherever it leads now.
  MakeDirs("one");
  MakeDirs("two");
  setenv("MOSSRAKE_DRIVE_Q", (dir_ + "/one").c_str(), 1);
  ASSERT_TRUE(env().MapPath("Q:\\X", &p));
  EXPECT_EQ(dir_ + "/one/X", p);
  setenv("MOSSRAKE_DRIVE_Q", (dir_ + "/two").c_str(), 1);
  ASSERT_TRUE(env().MapPath("Q:\\X", &p));
  EXPECT_EQ(dir_ + "/two/X", p);
  unsetenv("MOSSRAKE_DRIVE_Q");
  env().SetDrive('Q', dir_ + "/one");
  ASSERT_TRUE(env().MapPath("Q:\\X", &p));
  EXPECT_EQ(dir_ + "/one/X", p);
  env().ClearDrives();
  EXPECT_FALSE(env().MapPath("Q:\\X", &p));
  // Within a hold a drive is asked once; the next hold asks again.
  setenv("MOSSRAKE_DRIVE_Q", (dir_ + "/one").c_str(), 1);
  {
    LooksHold hold;
    ASSERT_TRUE(env().MapPath("Q:\\X", &p));
    EXPECT_EQ(dir_ + "/one/X", p);
    setenv("MOSSRAKE_DRIVE_Q", (dir_ + "/two").c_str(), 1);
    ASSERT_TRUE(env().MapPath("Q:\\Y", &p));
    EXPECT_EQ(dir_ + "/one/Y", p);
  }
  {
    LooksHold hold;
    ASSERT_TRUE(env().MapPath("Q:\\X", &p));
    EXPECT_EQ(dir_ + "/two/X", p);
  }
  unsetenv("MOSSRAKE_DRIVE_Q");
}

TEST_F(EnvTest, TextModeWritesAndReadsDosLines) {
  {
    auto f = env().Open("t.txt", "wt");
    ASSERT_TRUE(f);
    f->Write("one\ntwo\n");
  }
  EXPECT_EQ("one\r\ntwo\r\n", ReadDos("t.txt"));
  WriteFile("u.txt", "a\r\nb\rc\n\x1A" "after");
  auto f = env().Open("u.txt", "rt");
  char buf[16];
  std::vector<std::string> lines;
  while (f->ReadLine(buf, sizeof buf)) lines.push_back(buf);
  EXPECT_EQ((std::vector<std::string>{"a\n", "b\rc\n"}), lines);
}

TEST_F(EnvTest, ReadLineTakesLongLinesInPieces) {
  WriteFile("l.txt", std::string(10, 'x') + "\n");
  auto f = env().Open("l.txt", "rt");
  char buf[5];
  std::vector<std::string> parts;
  while (f->ReadLine(buf, sizeof buf)) parts.push_back(buf);
  EXPECT_EQ((std::vector<std::string>{"xxxx", "xxxx", "xx\n"}), parts);
}

TEST_F(EnvTest, FindListsInNameOrderWithAttributes) {
  WriteFile("b.tic", "1");
  WriteFile("A.TIC", "22");
  WriteFile("c.zip", "3");
  MakeDirs("sub.tic");
  SetReadOnly("b.tic", true);
  auto files = env().Find("*.TIC", 0);
  ASSERT_EQ(2u, files.size());
  EXPECT_EQ("A.TIC", files[0].name);
  EXPECT_EQ(2, files[0].size);
  EXPECT_EQ(0, files[0].attrib);
  EXPECT_EQ(kAttrReadOnly, files[1].attrib);
  auto all = env().Find(".\\*.*", kAttrDirectory);
  ASSERT_EQ(4u, all.size());
  EXPECT_EQ(kAttrDirectory, all[3].attrib);
}

// A names-only listing is the full one's names and links: a plain file by
// its name, with no look at it; a link, a directory asked for, looked at;
// a FIFO, a dangling link, a directory not asked for, left out.
TEST_F(EnvTest, ANamesOnlyListingLooksOnlyAtWhatItsEntriesDoNotSay) {
  MakeDirs("in/sub");
  WriteFile("in/A.TIC", "22");
  WriteFile("in/b.zip", "333");
  ASSERT_EQ(0, symlink((dir_ + "/in/b.zip").c_str(), (dir_ + "/in/LINK.TIC").c_str()));
  ASSERT_EQ(0, symlink((dir_ + "/in/gone").c_str(), (dir_ + "/in/DANGLING.TIC").c_str()));
  ASSERT_EQ(0, mkfifo((dir_ + "/in/FIFO.TIC").c_str(), 0644));
  for (int attr : {0, static_cast<int>(kAttrDirectory)}) {
    const std::vector<FindEntry> full = env().Find("in\\*.*", attr);
    std::vector<FindEntry> names;
    const int looks = LooksIn([&] { names = env().Find("in\\*.*", attr | kFindNamesOnly); });
    ASSERT_EQ(full.size(), names.size()) << attr;
    for (size_t i = 0; i < full.size(); ++i) {
      EXPECT_EQ(full[i].name, names[i].name);
      EXPECT_EQ(full[i].link, names[i].link) << names[i].name;
      const bool plain = names[i].name == "A.TIC" || names[i].name == "b.zip";
      EXPECT_EQ(!plain, names[i].looked) << names[i].name;
      if (names[i].looked) {
        EXPECT_EQ(full[i].size, names[i].size) << names[i].name;
      }
    }
    EXPECT_EQ(attr ? 4 : 3, looks) << "the directory, the two links and the subdirectory asked for";
  }
}

// A plain file read by pread alone never gets a stream (no fdopen, no
// fcntl, no buffer); the first read that needs one makes it, from the
// start of the file, and a stream that cannot be made is an error, not a
// lost descriptor.
int g_fdopens = 0;
bool g_fdopen_fails = false;
FILE* CountedFdopen(int fd, const char* mode) {
  ++g_fdopens;
  if (g_fdopen_fails) {
    errno = EMFILE;
    return nullptr;
  }
  return fdopen(fd, mode);
}

TEST_F(EnvTest, APlainFileGetsItsStreamOnlyWhenAReadNeedsOne) {
  WriteFile("P.DAT", "line one\nline two\n");
  const int lowest = open("P.DAT", O_RDONLY);  // the descriptor a leak would take
  close(lowest);
  Syscalls table = Sys();
  table.fdopen = CountedFdopen;
  const Syscalls* before = SetSyscalls(&table);
  g_fdopens = 0;
  g_fdopen_fails = false;
  char buf[32] = {};
  std::unique_ptr<File> f = env().Open("P.DAT", "rbn");
  ASSERT_TRUE(f);
  EXPECT_EQ(4u, f->ReadAt(5, buf, 4));
  EXPECT_EQ("one\n", std::string(buf, 4));
  EXPECT_EQ(18, f->Size());
  FindEntry fe;
  EXPECT_TRUE(f->Look(&fe));
  EXPECT_EQ(18, fe.size);
  EXPECT_TRUE(f->Close());
  EXPECT_EQ(0, g_fdopens);
  f = env().Open("P.DAT", "rbn");
  ASSERT_TRUE(f);
  EXPECT_EQ(4u, f->ReadAt(9, buf, 4));
  EXPECT_EQ(4u, f->Read(buf, 4));
  EXPECT_EQ("line", std::string(buf, 4));
  ASSERT_TRUE(f->ReadLine(buf, sizeof buf));
  EXPECT_STREQ(" one\n", buf);
  EXPECT_EQ(9, f->Tell());
  EXPECT_EQ(1, g_fdopens);
  f.reset();
  g_fdopen_fails = true;
  f = env().Open("P.DAT", "rbn");
  ASSERT_TRUE(f);
  EXPECT_EQ(4u, f->ReadAt(0, buf, 4));
  EXPECT_EQ(0u, f->Read(buf, 4));
  EXPECT_TRUE(f->error());
  EXPECT_FALSE(f->Close());
  SetSyscalls(before);
  g_fdopen_fails = false;
  // Each descriptor was closed: the next one opened is the lowest free again.
  const int probe = open("P.DAT", O_RDONLY);
  EXPECT_EQ(lowest, probe);
  close(probe);
}

TEST_F(EnvTest, ReadOnlyIsThePermissionBitsEvenForRoot) {
  WriteFile("ro", "x");
  SetReadOnly("ro", true);
  EXPECT_EQ(EACCES, env().Access("ro", kAccessWrite));
  EXPECT_EQ(0, env().Access("ro", kAccessRead));
  EXPECT_EQ(EACCES, env().Remove("ro"));
  EXPECT_EQ(ENOENT, env().Access("missing", kAccessRead));
  MakeDirs("d");
  EXPECT_EQ(EISDIR, env().Remove("d"));
}

TEST_F(EnvTest, DateAndTimeSetThroughAnOpenFile) {
  auto f = env().Open("d.bin", "wb");
  f->Write("abc");
  ASSERT_TRUE(f->SetDosDateTime(10273, 0));
  ASSERT_TRUE(f->Close());
  FindEntry fe;
  ASSERT_TRUE(env().Stat("d.bin", &fe));
  EXPECT_EQ(10273, fe.date);
  EXPECT_EQ(0, fe.time);
  EXPECT_EQ(3, fe.size);
}

// Within a LooksHold a name asked again is answered by the look just made,
// found or missing, until the process changes something: a write to that
// file, a rename, a wait. A write to another file keeps the look; outside
// a hold every question is a look.
TEST_F(EnvTest, LooksServeAgainUntilTheProcessChangesSomething) {
  MakeDirs("D");
  WriteFile("D/A.DAT", "12345");
  WriteFile("D/B.DAT", "x");
  FindEntry fe;
  env_.Stat("D\\A.DAT", &fe);  // the spellings known, the directory's listing read
  env_.Stat("D\\NEW.DAT", &fe);
  EXPECT_EQ(2, LooksIn([&] { env_.Stat("D\\A.DAT", &fe); env_.Stat("D\\A.DAT", &fe); })) << "no hold: each asks";
  {
    LooksHold hold;
    EXPECT_EQ(1, LooksIn([&] { env_.Stat("D\\A.DAT", &fe); env_.Stat("D\\A.DAT", &fe); env_.IsPlainFile("D\\A.DAT"); }));
    // Another file written: a's look still serves, and says what a is.
    std::unique_ptr<File> b = env_.Open("D\\B.DAT", "ab");
    ASSERT_TRUE(b);
    b->Write("more");
    b->Flush();
    EXPECT_EQ(0, LooksIn([&] { ASSERT_TRUE(env_.Stat("D\\A.DAT", &fe)); }));
    EXPECT_EQ(5, fe.size);
    // a itself written: looked at again, its new size seen.
    std::unique_ptr<File> a = env_.Open("D\\A.DAT", "ab");
    ASSERT_TRUE(a);
    a->Write("678");
    a->Flush();
    EXPECT_EQ(1, LooksIn([&] { ASSERT_TRUE(env_.Stat("D\\A.DAT", &fe)); }));
    EXPECT_EQ(8, fe.size);
    // A missing name stays missing until the process makes it.
    EXPECT_FALSE(env_.Stat("D\\NEW.DAT", &fe));
    EXPECT_EQ(0, LooksIn([&] { EXPECT_FALSE(env_.Stat("D\\NEW.DAT", &fe)); }));
    ASSERT_TRUE(env_.Open("D\\NEW.DAT", "wb"));
    EXPECT_TRUE(env_.Stat("D\\NEW.DAT", &fe));
    // A rename is a change: both names are looked at afresh.
    ASSERT_EQ(0, env_.Rename("D\\NEW.DAT", "D\\OLD.DAT"));
    EXPECT_FALSE(env_.Stat("D\\NEW.DAT", &fe));
    EXPECT_TRUE(env_.Stat("D\\OLD.DAT", &fe));
    // Every change that looks at its names first leaves them looked at
    // afresh after it (the look it made itself is from before the change).
    ASSERT_EQ(0, env_.Remove("D\\OLD.DAT"));
    EXPECT_FALSE(env_.Stat("D\\OLD.DAT", &fe)) << "a removed file seen still there";
    EXPECT_FALSE(env_.Stat("D\\MADE.DAT", &fe));
    ASSERT_TRUE(env_.CreateNew("D\\MADE.DAT"));
    EXPECT_TRUE(env_.Stat("D\\MADE.DAT", &fe));
    EXPECT_FALSE(env_.Stat("D\\SUB", &fe));
    ASSERT_EQ(0, env_.MakeDir("D\\SUB"));
    EXPECT_TRUE(IsDirectory("D\\SUB"));
    ASSERT_EQ(0, env_.RemoveDir("D\\SUB"));
    EXPECT_FALSE(env_.Stat("D\\SUB", &fe));
    EXPECT_FALSE(env_.Stat("D\\LINK.DAT", &fe));
    ASSERT_EQ(0, env_.Link("D\\MADE.DAT", "D\\LINK.DAT"));
    EXPECT_TRUE(env_.Stat("D\\LINK.DAT", &fe));
    ASSERT_EQ(0, env_.RenameNew("D\\LINK.DAT", "D\\NEWER.DAT"));
    EXPECT_FALSE(env_.Stat("D\\LINK.DAT", &fe));
    EXPECT_TRUE(env_.Stat("D\\NEWER.DAT", &fe));
    // So is a wait (what is waited for is another's to change).
    env_.Stat("D\\B.DAT", &fe);
    LookAgain();
    EXPECT_EQ(1, LooksIn([&] { env_.Stat("D\\B.DAT", &fe); }));
    {
      LooksHold inner;  // nested: its end keeps the outer's looks
    }
    EXPECT_EQ(0, LooksIn([&] { env_.Stat("D\\B.DAT", &fe); }));
  }
  EXPECT_EQ(1, LooksIn([&] { env_.Stat("D\\B.DAT", &fe); })) << "the hold's end ends its looks";
}

// What the process itself does to a file in a hold is what the next look
// says, with no second lstat: its mode, owner and date set, a read, its
// move to a new name; and a kept file's size from a look by name is the
// size a write of ours still in its buffer makes.
TEST_F(EnvTest, OwnChangesAreWhatTheNextLookSays) {
  MakeDirs("D");
  WriteFile("D/A.DAT", "12345");
  SetReadOnly("D/A.DAT", true);
  FindEntry fe;
  env_.Stat("D\\A.DAT", &fe);
  env_.Stat("D\\NEW.DAT", &fe);
  {
    LooksHold hold;
    ASSERT_TRUE(env_.Stat("D\\A.DAT", &fe));
    EXPECT_TRUE(fe.attrib & kAttrReadOnly);
    ASSERT_EQ(0, env_.MakeOwn("D\\A.DAT", "D\\A.DAT"));
    EXPECT_EQ(0, LooksIn([&] { ASSERT_TRUE(env_.Stat("D\\A.DAT", &fe)); }));
    EXPECT_FALSE(fe.attrib & kAttrReadOnly) << "the mode MakeOwn gave";
    ASSERT_EQ(0, env_.SetFileDate("D\\A.DAT", 10273, 0));
    EXPECT_EQ(0, LooksIn([&] { ASSERT_TRUE(env_.Stat("D\\A.DAT", &fe)); }));
    EXPECT_EQ(10273, fe.date);
    EXPECT_EQ(0, fe.time);
    {
      std::unique_ptr<File> r = env_.Open("D\\A.DAT", "rb");
      ASSERT_TRUE(r);
      char buf[16];
      EXPECT_EQ(5u, r->ReadAt(0, buf, sizeof buf));
      EXPECT_TRUE(r->Close());
    }
    EXPECT_EQ(0, LooksIn([&] { ASSERT_TRUE(env_.Stat("D\\A.DAT", &fe)); })) << "a read changes nothing";
    ASSERT_EQ(0, env_.RenameNew("D\\A.DAT", "D\\NEW.DAT"));
    EXPECT_EQ(0, LooksIn([&] { ASSERT_TRUE(env_.Stat("D\\NEW.DAT", &fe)); }));
    EXPECT_EQ(5, fe.size);
    EXPECT_EQ(10273, fe.date);
    EXPECT_FALSE(env_.Stat("D\\A.DAT", &fe));
  }
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(0, stat("D/NEW.DAT", &st));
  EXPECT_EQ(0666 & ~mask, st.st_mode & 07777);
  FindEntry now;
  ASSERT_TRUE(env_.Stat("D\\NEW.DAT", &now));
  EXPECT_EQ(10273, now.date);

  std::unique_ptr<File> kept = env_.Open("D\\NEW.DAT", "a+b");
  ASSERT_TRUE(kept);
  ASSERT_EQ(5, kept->Size());
  {
    FILE* other = fopen("D/NEW.DAT", "ab");  // another writer
    ASSERT_TRUE(other);
    fputs("67", other);
    fclose(other);
  }
  ASSERT_TRUE(StillNames("D\\NEW.DAT", *kept));
  EXPECT_EQ(7, kept->Size()) << "the look's size";
  EXPECT_EQ(3u, kept->Write("890"));  // in the buffer still
  ASSERT_TRUE(StillNames("D\\NEW.DAT", *kept));
  EXPECT_EQ(10, kept->Size()) << "what waits in the buffer counts";
}

// A name taken meanwhile is never renamed over; an empty one is filled.
TEST_F(EnvTest, RenameNewNeverReplaces) {
  WriteFile("a.dat", "a");
  WriteFile("b.dat", "b");
  EXPECT_EQ(EEXIST, env_.RenameNew("a.dat", "b.dat"));
  EXPECT_EQ(EEXIST, env_.RenameNew("A.DAT", "B.DAT")) << "another spelling is the same DOS name";
  EXPECT_EQ("a", ReadFile("a.dat"));
  EXPECT_EQ("b", ReadFile("b.dat"));
  EXPECT_EQ(0, env_.RenameNew("A.DAT", "C.DAT"));
  EXPECT_FALSE(Exists("a.dat"));
  EXPECT_TRUE(Exists("c.dat") || Exists("C.DAT"));
  EXPECT_EQ(ENOENT, env_.RenameNew("A.DAT", "D.DAT"));
  // The date goes on by name.
  ASSERT_EQ(0, env_.SetFileDate("B.DAT", 10273, 0));
  FindEntry fe;
  ASSERT_TRUE(env_.Stat("B.DAT", &fe));
  EXPECT_EQ(10273, fe.date);
  EXPECT_EQ(0, fe.time);
}

// Plain ASCII goes to the screen and the log as it is; anything else is
// shown or dropped byte by byte.
TEST(ConsoleText, OnlyPlainAsciiGoesOutAsItIs) {
  struct Case {
    std::string in;
    bool plain;
    std::string shown_utf8, logged;
  } cases[] = {
      {"", true, "", ""},
      {"Area BENCH\tfile\r\n", true, "Area BENCH\tfile\r\n", "Area BENCH\tfile\r\n"},
      {"\x1b[2Jcleared", false, "^[[2Jcleared", "[2Jcleared"},
      {"del\x7f", false, "del^?", "del"},
      {"\x01\x02\x03", false, "^A^B^C", ""},
      {"\xB0" "art\x9B", false, "\xE2\x96\x91" "art\xC2\xA2", "\xB0" "art\x9B"},
      {"~ }", true, "~ }", "~ }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.plain, PlainAscii(c.in)) << c.in;
    EXPECT_EQ(c.shown_utf8, Cp437ToUtf8(ShowControls(c.in))) << c.in;
    EXPECT_EQ(c.logged, DropControls(c.in)) << c.in;
    std::string log = "before ";
    AppendDroppingControls(&log, c.in);
    EXPECT_EQ("before " + c.logged, log) << c.in;
  }
}

TEST(ShellQuote, EveryCharacterStaysLiteral) {
  EXPECT_EQ("'a b'", ShellQuote("a b"));
  EXPECT_EQ("'a'\\''b'", ShellQuote("a'b"));
  EXPECT_EQ("'$(rm -rf x);`y`'", ShellQuote("$(rm -rf x);`y`"));
}

TEST_F(EnvTest, SystemReturnsTheExitStatus) {
  EXPECT_EQ(0, env().System("true"));
  EXPECT_EQ(3, env().System("exit 3"));
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// A new file takes the case its directory's files use; existing files keep
// their spelling. Through every way a file comes to be: create, open for
// writing, rename.
TEST_F(EnvTest, NewFilesTakeTheirDirectorysCase) {
  struct Case {
    const char* dir;
    std::vector<const char*> there;  // files in it before
    const char* parent_file;         // a file beside the directory, or null
    const char* made;                // the spelling a new "New.Txt" gets
  } cases[] = {
      {"lower", {"files.ra", "config.ra"}, nullptr, "new.txt"},
      {"upper", {"FILES.RA", "CONFIG.RA"}, nullptr, "NEW.TXT"},
      {"mixed", {"files.ra", "CONFIG.RA"}, nullptr, "NEW.TXT"},
      {"digits", {"1234", "files.ra"}, nullptr, "new.txt"},
      {"emptylow/sub", {}, "emptylow/lower.txt", "new.txt"},
      {"EMPTYUP/SUB", {}, "EMPTYUP/UPPER.TXT", "NEW.TXT"},
      // A new file base: its directories are there, no file yet. The names
      // of the parent's directories decide.
      {"fdb/hdr", {}, "fdb/idx/", "new.txt"},
      {"FDB2/HDR", {}, "FDB2/IDX/", "NEW.TXT"},
  };
  for (const Case& c : cases) {
    for (int how = 0; how < 3; ++how) {
      ASSERT_EQ(0, system(("rm -rf '" + std::string(c.dir) + "' && mkdir -p '" + c.dir + "'").c_str()));
      if (c.parent_file && std::string(c.parent_file).back() == '/') {
        MakeDirs(c.parent_file);
      } else if (c.parent_file) {
        WriteFile(c.parent_file, "x");
      }
      for (const char* f : c.there) WriteFile(std::string(c.dir) + "/" + f, "x");
      const std::string dos = std::string(c.dir) + "\\New.Txt";
      if (how == 0) {
        ASSERT_TRUE(env().CreateNew(dos)) << c.dir;
      } else if (how == 1) {
        ASSERT_TRUE(env().Open(dos, "wb")) << c.dir;
      } else {
        WriteFile("moved.tmp", "m");
        ASSERT_EQ(0, env().Rename("moved.tmp", dos)) << c.dir;
      }
      EXPECT_TRUE(Exists(std::string(c.dir) + "/" + c.made)) << c.dir << " way " << how;
    }
  }
  // A file that is there keeps its spelling when written again.
  WriteFile("lower/Odd.Name", "x");
  ASSERT_TRUE(env().Open("lower\\ODD.NAME", "wb"));
  EXPECT_TRUE(Exists("lower/Odd.Name"));
  EXPECT_FALSE(Exists("lower/odd.name"));
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// Without a hold, and with each step in a hold of its own, as a TIC's
// steps are (where a directory's last look serves the change made there).
class ListingTest : public ScratchTest, public ::testing::WithParamInterface<bool> {};

// The listings the Env keeps of directories follow its own creates,
// renames and deletions: after each step the lookups and the case of a new
// name are what a fresh Env, reading the directory anew, gives.
TEST_P(ListingTest, OwnChangesKeepTheListingsTrue) {
  MakeDirs("d");
  WriteFile("d/low.txt", "x");
  MakeDirs("e");
  WriteFile("e/in.dat", "z");
  WriteFile("e/in2.dat", "z");
  const struct {
    const char* what;
    std::function<void()> step;
  } steps[] = {
      {"create", [] { env().CreateNew("d\\new.dat")->Close(); }},
      {"append", [] { env().Open("d\\app.log", "ab")->Close(); }},
      {"rename", [] { env().Rename("d\\NEW.DAT", "d\\moved.dat"); }},
      {"remove", [] { env().Remove("d\\low.txt"); }},
      {"mkdir", [] { env().MakeDir("d\\SUB"); }},
      {"link", [] { env().Link("d\\moved.dat", "d\\linked.dat"); }},
      {"move in from another directory", [] { env().RenameNew("e\\in.dat", "d\\came.dat"); }},
      {"a command, then a move in", [] {
         env().System("echo > d/cmd.dat");
         env().RenameNew("e\\in2.dat", "d\\came2.dat");
       }},
      {"rename over another file", [] {
         env().CreateNew("d\\over.a")->Close();
         env().CreateNew("d\\over.b")->Close();
         env().Rename("d\\over.a", "d\\OVER.B");
       }},
      {"rename onto its own link (nothing moves)", [] {
         env().CreateNew("d\\same.a")->Close();
         env().Link("d\\same.a", "d\\same.b");
         env().Rename("d\\same.a", "d\\same.b");
       }},
      {"replace", [] {
         env().CreateNew("d\\rep.tmp")->Close();
         env().Replace("d\\rep.tmp", "d\\over.b", nullptr);
       }},
      {"rename a directory", [] { env().Rename("d\\SUB", "d\\sub2"); }},
      {"outside", [] { WriteFile("d/Outside.TXT", "y"); }},  // another process
      {"remove the upper-case one", [] { env().Remove("d\\Outside.TXT"); }},
      {"outside again", [] { WriteFile("d/Outside.TXT", "y"); }},
      {"remove all lower", [] {
         for (const char* n : {"d\\moved.dat", "d\\linked.dat", "d\\came.dat", "d\\came2.dat", "d\\cmd.dat",
                               "d\\app.log", "d\\over.b", "d\\same.a", "d\\same.b"})
           env().Remove(n);
       }},
  };
  for (const auto& s : steps) {
    {
      std::unique_ptr<LooksHold> hold(GetParam() ? new LooksHold : nullptr);
      // The listings current before the step, so the step is what they follow.
      FindEntry none;
      env().Stat("d\\NOPE", &none);
      env().CreateNew("d\\warm.w").reset();
      env().Remove("d\\warm.w");
      env().Stat("d\\NOPE", &none);
      s.step();
    }
    PosixEnv fresh;
    for (const char* probe : {"d\\NEW.DAT", "d\\MOVED.DAT", "d\\LOW.TXT", "d\\APP.LOG", "d\\sub", "d\\LINKED.DAT",
                              "d\\outside.txt", "d\\OVER.A", "d\\OVER.B", "d\\SAME.A", "d\\SAME.B", "d\\REP.TMP",
                              "d\\SUB2", "d\\CAME.DAT", "d\\CAME2.DAT", "d\\CMD.DAT"}) {
      FindEntry a, b;
      EXPECT_EQ(fresh.Stat(probe, &b), env().Stat(probe, &a)) << s.what << ": " << probe;
    }
    // The case a new file takes follows the files there, as a fresh look says.
    std::unique_ptr<File> mine = env().CreateNew("d\\probe1.x");
    ASSERT_TRUE(mine) << s.what;
    mine.reset();
    const bool mine_upper = Exists("d/PROBE1.X");
    env().Remove("d\\probe1.x");
    std::unique_ptr<File> theirs = fresh.CreateNew("d\\probe1.y");
    ASSERT_TRUE(theirs) << s.what;
    theirs.reset();
    const bool theirs_upper = Exists("d/PROBE1.Y");
    fresh.Remove("d\\probe1.y");
    EXPECT_EQ(theirs_upper, mine_upper) << s.what;
  }
}

INSTANTIATE_TEST_SUITE_P(OutsideAndInAHold, ListingTest, ::testing::Bool());

}  // namespace
}  // namespace mr
