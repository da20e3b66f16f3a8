/*
 * Runs the commands that write FILES.RA or MESSAGES.RA on small scratch trees and checks the area
 * numbers and the RDX they leave. The fixture builds both lists with matching areas, a test runs a
 * command, and the result is read back as raw bytes or decoded records. On an unnumbered tree no
 * number or RDX may appear; on a numbered one both must follow the record positions; a tree whose
 * numbers differ from the positions must be refused and left untouched.
 */
#include "areas/rdx.h"

#include <sys/stat.h>

#include <functional>

#include "areas/copymove.h"
#include "areas/import.h"
#include "areas/justify.h"
#include "areas/mcompress.h"
#include "areas/mdelete.h"
#include "common/coding.h"
#include "platform/dospath.h"
#include "tests/testutil.h"

namespace mr {
namespace {

// The last kind is the one the commands must refuse.
enum class Tree { k20, k250, k250Renumbered };

class RdxTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    UseTree();
    WriteFile("list.na", "NEWONE desc\nNEWTWO desc\n");
    // Tag B names area 2, so MDELETE has one area to clear.
    WriteFile("drop.na", "B\n");
  }
  // Four areas A, B, (unused), D; on 2.50 numbered by position, or with
  // area 2 carrying 7 when renumbered.
  void Build(Tree t) {
    std::vector<FILESrecord> f;
    std::vector<MESSAGErecord> m;
    const char* names[] = {"A", "B", "", "D"};
    for (int i = 0; i < 4; ++i) {
      FILESrecord fr = FileArea(names[i], "P");
      MESSAGErecord mr = MsgArea(names[i], std::string("J") + names[i]);
      // Area 2 (i = 1) gets 0, 2 or 7 on the three kinds of tree in turn.
      uint16_t num = t == Tree::k20 ? 0 : (t == Tree::k250Renumbered && i == 1 ? 7 : static_cast<uint16_t>(i + 1));
      if (*names[i] == 0) num = 0;
      SetAreaNum(&fr.FreeSpace, num);
      SetAreaNum(&mr.Unused, num);
      mr.FreeSpace2[0] = 0x42;  // the netmail-area bytes ride along
      f.push_back(fr);
      m.push_back(mr);
    }
    WriteFile("files.ra", Join(f));
    WriteFile("messages.ra", Join(m));
    // The scratch directory is reused between builds; an RDX left by the previous one would turn
    // an unnumbered tree into a 2.50 one.
    if (system("rm -f files.rdx messages.rdx") != 0) return;
    if (t != Tree::k20) {
      // The length is given because the data holds zero bytes, which would otherwise end the
      // string. The entries are 1, 2, 0, 4, also on the renumbered tree, where just the record of
      // area 2 disagrees.
      WriteFile("files.rdx", std::string("\x01\0\x02\0\0\0\x04\0", 8));
      WriteFile("messages.rdx", std::string("\x01\0\x02\0\0\0\x04\0", 8));
    }
  }
  static std::string Rdx(const std::vector<uint16_t>& v) {
    std::string s;
    // Low byte first, as in the file: 4 becomes the bytes 04 00.
    for (uint16_t x : v) s += std::string{static_cast<char>(x), static_cast<char>(x >> 8)};
    return s;
  }
};

struct Command {
  const char* name;
  bool messages;  // which list it writes
  std::function<void()> run;
};

TEST_F(RdxTest, EveryWritingCommandOnEveryKindOfTree) {
  const Command commands[] = {
      {"FCOPY", false, [] { fcopy(1, 3, 5); }},
      {"MCOPY", true, [] { mcopy(1, 3, 5); }},
      {"FMOVE", false, [] { fmove(2, 6); }},
      {"MMOVE", true, [] { mmove(2, 6); }},
      {"FJUSTIFY", false, [] { fjustify(2, 10, 1, 4); }},
      {"MJUSTIFY", true, [] { mjustify(2, 10, 1, 4); }},
      {"FIMPORT", false, [] { FileImport("list.na", 1, 5, 0); }},
      {"MIMPORT", true, [] { MessageImport("list.na", 1, 5); }},
      {"MDELETE", true, [] { mdelete("drop.na", 0); }},
      {"MCOMPRESS", true, [] { mcompress(1, 0); }},
  };
  for (const Command& c : commands) {
    for (Tree t : {Tree::k20, Tree::k250, Tree::k250Renumbered}) {
      // Built afresh for each run, so no command sees what another one wrote.
      Build(t);
      const std::string list = c.messages ? "messages.ra" : "files.ra";
      const std::string rdx = c.messages ? "messages.rdx" : "files.rdx";
      const std::string before = ReadFile(list), rdx_before = ReadFile(rdx);
      // Emptied so that a refusal printed by an earlier run cannot satisfy the search for the
      // message below.
      env_.out.clear();
      c.run();
      const std::string after = ReadFile(list);
      const size_t size = c.messages ? 224 : 168;
      if (t == Tree::k250Renumbered) {
        // A refusal must come before the first write: neither the list nor its RDX may differ by a
        // byte.
        EXPECT_TRUE(before == after) << c.name;
        EXPECT_TRUE(rdx_before == ReadFile(rdx)) << c.name;
        EXPECT_NE(std::string::npos, env_.out.find("area 2 of .\\" + list + " carries the RemoteAccess 2.50 number 7"))
            << c.name << env_.out;
        continue;
      }
      // A command that silently did nothing would pass most of the checks below, so a change is
      // required first.
      EXPECT_TRUE(before != after) << c.name;
      std::vector<uint16_t> expect;
      for (size_t off = 0, n = 1; off + size <= after.size(); off += size, ++n) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(after.data() + off);
        uint16_t num = GetU16(p);
        // The expected index is derived from the list as the command left it. When MCOMPRESS moves
        // D from record 4 to 3, the entries become 1, 2, 3, 0. This comes before the gap check
        // because a gap needs its 0 entry too.
        expect.push_back(p[4] != 0 ? static_cast<uint16_t>(n) : 0);
        if (after.substr(off, size) == std::string(size, '\0')) continue;  // a gap past the old end
        if (t == Tree::k20) {
          EXPECT_EQ(0, num) << c.name << " record " << n;
        } else if (p[4] != 0 || off / size + 1 <= 6) {
          // Every record the command wrote carries its position; untouched
          // unused records keep their zero.
          EXPECT_TRUE(num == n || (num == 0 && before.size() > off && before.substr(off, size) == after.substr(off, size)))
              << c.name << " record " << n << " has " << num;
          // The number takes bytes 0 and 1; the two bytes between it and the name must stay zero.
          EXPECT_EQ(0, p[2]);
          EXPECT_EQ(0, p[3]);
        }
        if (c.messages) {
          // Byte 215 is where the 0x42 set by Build lands, so records a command creates or moves
          // must keep it as well.
          EXPECT_EQ(0x42, p[215]) << c.name;
        }
      }
      if (t == Tree::k20) {
        EXPECT_FALSE(Exists(rdx)) << c.name;
        continue;
      }
      EXPECT_EQ(Rdx(expect), ReadFile(rdx)) << c.name;
      struct stat a, b;
      ASSERT_EQ(0, stat(list.c_str(), &a));
      ASSERT_EQ(0, stat(rdx.c_str(), &b));
      // The RDX must not be older than its list, so it has to be written after it. Equal times
      // pass, since both writes can fall within one clock step.
      EXPECT_GE(b.st_mtim.tv_sec * 1000000000L + b.st_mtim.tv_nsec, a.st_mtim.tv_sec * 1000000000L + a.st_mtim.tv_nsec)
          << c.name;
    }
  }
}

TEST_F(RdxTest, DetectedByNumbersAloneToo) {
  Build(Tree::k250);
  ASSERT_EQ(0, system("rm files.rdx"));
  fcopy(1, 5, 5);
  // Record 5 is new and record 3 stays unused, hence the 0 in the middle.
  EXPECT_EQ(Rdx({1, 2, 0, 4, 5}), ReadFile("files.rdx"));
  auto v = Records<FILESrecord>(ReadFile("files.ra"));
  // The source, area 1, carries number 1; the copy must take its new position instead.
  EXPECT_EQ(5, AreaNum(v[4].FreeSpace));
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// RemoteAccess 2.50 is the tree's: MESSAGES.RDX alone (or a numbered message
// area) makes a FILES.RA edit numbered, and its RDX written.
TEST_F(RdxTest, TheOtherListMakesTheTree250) {
  // Either way FILES.RA has no numbers and no RDX of its own, so the message side alone must
  // decide.
  for (bool by_rdx : {true, false}) {
    Build(Tree::k20);
    if (by_rdx) {
      WriteFile("messages.rdx", std::string("\x01\0\x02\0\0\0\x04\0", 8));
    } else {
      auto m = Records<MESSAGErecord>(ReadFile("messages.ra"));
      SetAreaNum(&m[0].Unused, 1);
      WriteFile("messages.ra", Join(m));
    }
    // Copying into the unused record 3 keeps the count at four and puts all four in use.
    fcopy(1, 3, 3);
    auto f = Records<FILESrecord>(ReadFile("files.ra"));
    ASSERT_EQ(4u, f.size());
    // Areas 1, 2 and 4 had number 0 before, so the edit must number the areas it did not touch
    // too.
    for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(f[i].Name.len ? i + 1 : 0, AreaNum(f[i].FreeSpace)) << i << by_rdx;
    EXPECT_EQ(Rdx({1, 2, 3, 4}), ReadFile("files.rdx")) << by_rdx;
  }
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// The case rule through the commands that create files: FMOVE's FDB files
// and the RDX of a tree that is 2.50 by its numbers alone.
TEST_F(RdxTest, CreatedFilesFollowTheCaseOfTheirDirectory) {
  for (bool lower : {true, false}) {
    // Both spellings are removed, or the second pass would find files in the case of the first.
    ASSERT_EQ(0, system("rm -rf FDB fdb *.ra *.RA *.rdx *.RDX"));
    const std::string fdb = lower ? "fdb" : "FDB";
    for (const char* k : {"hdr", "idx", "txt"}) {
      std::string d = fdb + "/" + (lower ? k : UpperAscii(k));
      MakeDirs(d);
      WriteFile(d + "/" + (lower ? std::string("fdb1.") + k : "FDB1." + UpperAscii(k)), "x");
    }
    std::vector<FILESrecord> f = {FileArea("A", "P"), FileArea("B", "P")};
    SetAreaNum(&f[0].FreeSpace, 1);  // numbered: a 2.50 tree without its RDX
    SetAreaNum(&f[1].FreeSpace, 2);
    WriteFile(lower ? "files.ra" : "FILES.RA", Join(f));
    WriteFile(lower ? "messages.ra" : "MESSAGES.RA", Bytes(MsgArea("M", "J")));
    // Area 1 moves to 3, past the end of a two-area list, so its FDB files need a name that does
    // not exist yet and the case has to come from the directory.
    fmove(1, 3);
    EXPECT_TRUE(Exists(fdb + (lower ? "/hdr/fdb3.hdr" : "/HDR/FDB3.HDR"))) << lower << env_.out;
    EXPECT_TRUE(Exists(lower ? "files.rdx" : "FILES.RDX")) << lower;
    // The RDX must not turn up in the other case either.
    EXPECT_FALSE(Exists(lower ? "FILES.RDX" : "files.rdx")) << lower;
  }
}

}  // namespace
}  // namespace mr
