// Files that MOSSRAKE replaces or trims keep what the sysop set: owner,
// group, mode, links, the read-only attribute. Runs the real binary as the
// tests do (root), on files owned by another user.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/sampletree.h"
#include "tests/testutil.h"

namespace mr {
namespace {

using ReplaceTest = SampleTreeTest;

// Snapshot of a file taken before and after a run. The inode number tells a file rewritten in
// place from one swapped for a new file; mode is the whole st_mode, file type bits included.
struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  ino_t ino;
};

// Uses lstat, so a symbolic link is described itself and not followed; callers who want the file
// behind a link must pass the target's path.
Owner OwnerOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
  return {st.st_uid, st.st_gid, st.st_mode, st.st_ino};
}

// Each case runs in three forms, six runs in all, each on a tree of its own.
TEST_F(ReplaceTest, ReplacedFilesKeepOwnerModeAndLinks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  struct Case {
    const char* what;
    std::string file;                 // the file that is replaced
    std::vector<std::string> command;
    // Runs after the tree is rebuilt and before the file is read, so what it writes counts as the
    // old contents.
    std::function<void()> prepare;
  };
  std::vector<Case> cases = {
      {"AREAS.BBS", "AREAS.BBS", {"AREASBBS", "1", "6", "2:280/464"}, [] {}},
      {"FILES.RDX", "c/RA/FILES.RDX", {"FCOPY", "1", "8"},
       [this] {
         // A RemoteAccess 2.50 tree: FILES.RDX beside FILES.RA.
         std::string rdx;
         // Twelve two-byte entries, low byte first: area 1 is 01 00, area 12 is 0C 00, 24 bytes in
         // total.
         for (int i = 1; i <= 12; ++i) rdx += std::string(1, static_cast<char>(i)) + std::string(1, '\0');
         WriteFile(P("c/RA/FILES.RDX"), rdx);
         auto areas = Records<FILESrecord>(ReadFile(P("c/RA/FILES.RA")));
         std::string out;
         for (size_t i = 0; i < areas.size(); ++i) {
           // A record with an empty name gets no number but is still written out, so later records
           // keep their positions; the number is the position plus one.
           if (areas[i].Name.len) SetAreaNum(&areas[i].FreeSpace, static_cast<uint16_t>(i + 1));
           out += Bytes(areas[i]);
         }
         WriteFile(P("c/RA/FILES.RA"), out);
       }},
  };
  for (const Case& c : cases) {
    for (const char* form : {"owned by another user", "link", "read-only"}) {
      // The fixture sets up only once per test, so the tree is renewed by hand. This changes
      // tree_, so every path must be built with P() after this point.
      TearDown();
      SetUp();
      c.prepare();
      const std::string path = P(c.file);
      // A file the tree lacks gets placeholder text, so there is something to replace and to
      // compare with.
      if (!Exists(path)) WriteFile(path, "old contents\r\n");
      const std::string before = ReadFile(path);
      std::string target = path;
      if (std::string(form) == "link") {
        target = P("elsewhere.dat");
        ASSERT_EQ(0, rename(path.c_str(), target.c_str()));
        ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));
      }
      if (std::string(form) == "read-only") {
        // Mode bits do not stop root from writing, so the refusal expected below has to come from
        // the program looking at the mode itself.
        ASSERT_EQ(0, chmod(path.c_str(), 0444));
      } else {
        ASSERT_EQ(0, chown(target.c_str(), 4321, 4322));
        ASSERT_EQ(0, chmod(target.c_str(), 0664));
      }
      std::string ini = ReadFile(P("mossrake.ini"));
      // The 20 characters replaced are exactly "SharedFileTimeOut=10"; the shorter value keeps the
      // read-only runs from waiting long.
      ini.replace(ini.find("SharedFileTimeOut=10"), 20, "SharedFileTimeOut=1");
      WriteFile(P("mossrake.ini"), ini);
      const Owner was = OwnerOf(target);
      RunResult r = RunProgram(MOSSRAKE_BIN, c.command, tree_);
      // A read-only file left as it was is work not done: exit code 4.
      EXPECT_EQ(std::string(form) == "read-only" ? 4 : 0, r.code) << c.what << " " << form << r.out;
      const Owner now = OwnerOf(target);
      EXPECT_EQ(was.uid, now.uid) << c.what << " " << form;
      EXPECT_EQ(was.gid, now.gid) << c.what << " " << form;
      EXPECT_EQ(was.mode, now.mode) << c.what << " " << form;
      if (std::string(form) == "read-only") {
        EXPECT_EQ(before, ReadFile(path)) << c.what << " was replaced though read-only";
        EXPECT_EQ(was.ino, now.ino);
      } else {
        // The inode is not compared here: a writable file may be rewritten or swapped, as long as
        // owner, group and mode carry over.
        EXPECT_NE(before, ReadFile(target)) << c.what << " " << form << " was not written\n" << r.out;
      }
      if (std::string(form) == "link") {
        struct stat st;
        ASSERT_EQ(0, lstat(path.c_str(), &st));
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.what << ": the link was replaced by a file";
      }
      EXPECT_EQ(std::string::npos, r.out.find("M+0")) << r.out;
    }
  }
}

TEST_F(ReplaceTest, AReadOnlyAreasBbsIsSaidAndKept) {
  WriteFile(P("AREAS.BBS"), "the sysop's own\r\n");
  ASSERT_EQ(0, chmod(P("AREAS.BBS").c_str(), 0444));
  std::string ini = ReadFile(P("mossrake.ini"));
  ini.replace(ini.find("SharedFileTimeOut=10"), 20, "SharedFileTimeOut=1");
  WriteFile(P("mossrake.ini"), ini);
  RunResult r = RunProgram(MOSSRAKE_BIN, {"AREASBBS", "1", "6", "2:280/464"}, tree_);
  EXPECT_NE(std::string::npos, r.out.find("AREAS.BBS is read-only; it was left as it was.")) << r.out;
  EXPECT_EQ("the sysop's own\r\n", ReadFile(P("AREAS.BBS")));
  // The mask drops the file type bits, so 0100444 compares as 0444.
  EXPECT_EQ(0444u, OwnerOf(P("AREAS.BBS")).mode & 07777);
}

TEST_F(ReplaceTest, TrimmedLogsKeepInodeOwnerModeAndLinks) {
  std::string big;
  // Makes 6890 bytes, well over the limit of 1000 given to LOG below.
  for (int i = 0; i < 500; ++i) big += "log line " + std::to_string(i) + "\r\n";
  const std::string log1 = P("c/RA/NODE1/RA.LOG"), real = P("c/RA/NODE2/real.log"), link = P("c/RA/NODE2/RA.LOG");
  WriteFile(log1, big);
  // Only root may give a file away; for other users the remaining checks still run.
  if (geteuid() == 0) {
    ASSERT_EQ(0, chown(log1.c_str(), 4321, 4322));
  }
  ASSERT_EQ(0, chmod(log1.c_str(), 0664));
  // symlink fails if the name is taken, so any existing log goes first; it may be absent, so the
  // result is ignored.
  unlink(link.c_str());
  WriteFile(real, big);
  ASSERT_EQ(0, symlink("real.log", link.c_str()));
  // A linked directory that loops back: DOS has none, the walk never enters it.
  ASSERT_EQ(0, symlink("..", P("c/RA/NODE1/LOOP").c_str()));
  const Owner was = OwnerOf(log1);
  RunResult r = RunProgram(MOSSRAKE_BIN, {"LOG", "1000", "C:\\RA"}, tree_);
  ASSERT_EQ(0, r.code) << r.out;
  const Owner now = OwnerOf(log1);
  EXPECT_EQ(was.ino, now.ino);
  EXPECT_EQ(was.uid, now.uid);
  EXPECT_EQ(was.gid, now.gid);
  EXPECT_EQ(was.mode, now.mode);
  EXPECT_LT(ReadFile(log1).size(), 1100u);
  EXPECT_LT(ReadFile(real).size(), 1100u) << "the link's target was not trimmed";
  struct stat st;
  ASSERT_EQ(0, lstat(link.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(std::string::npos, r.out.find("LOOP")) << r.out;
  size_t trims = 0;
  // Two trims are expected, one per RA.LOG name. A third would mean a log was handled twice, for
  // instance real.log under its own name as well as through the link.
  for (size_t at = 0; (at = r.out.find("Triming log", at)) != std::string::npos; ++at) ++trims;
  EXPECT_EQ(2u, trims) << r.out;
}

}  // namespace
}  // namespace mr
