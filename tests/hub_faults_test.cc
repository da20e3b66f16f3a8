// The hub's clean-up when part of the outbound cannot be seen: a flow file
// that cannot be read, a directory that cannot be listed. It deletes only
// what it has positively seen unreferenced, so each such failure leaves the
// spool as it was and says why (run in process, through the test Env).
#include <cerrno>

#include "shell/dispatch.h"
#include "tests/testutil.h"

namespace mr {
namespace {

class HubFaultTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    UseTree();
    MakeDirs("FDB/HDR");
    MakeDirs("FDB/IDX");
    MakeDirs("FDB/TXT");
  }
  int Tic() { return Dispatch({"TIC"}, RealRoutines()); }
};

TEST_F(HubFaultTest, TheCleanUpDeletesNothingItCouldNotSee) {
  struct Case {
    const char* what;
    Op op;
    const char* path_part;  // null: the scratch directory itself
    const char* says;
  } cases[] = {
      {"a flow file that cannot be read", Op::kOpen, "00000005.hlo", "00000005.hlo could not be read"},
      {"a point directory that cannot be listed", Op::kList, "139c0004.pnt", "139c0004.pnt could not be listed"},
      {"the outbound's parent that cannot be listed", Op::kList, nullptr, "could not be listed"},
  };
  for (const Case& c : cases) {
    if (system(("rm -rf '" + dir_ + "'/* 2>/dev/null").c_str()) != 0) {
    }
    MakeDirs("FDB/HDR");
    MakeDirs("FDB/IDX");
    MakeDirs("FDB/TXT");
    MakeHubTree(dir_);
    ASSERT_EQ(0, Tic()) << env_.out;
    // The node's mailer sent its files: what its flow file named may go,
    // but not the point's, whose flow file the run cannot read.
    ASSERT_EQ(0, unlink("OUT/139c0003.flo"));
    const Snapshot spool = TakeSnapshot("TICOUT");
    ASSERT_EQ(8u, spool.size());
    env_.out.clear();
    env_.fail_op = c.op;
    env_.fail_path_part = c.path_part ? c.path_part : dir_;
    env_.fail_at = 1;
    env_.fail_errno = EIO;
    env_.calls.clear();
    EXPECT_EQ(4, Tic()) << c.what << env_.out;
    env_.fail_at = 0;
    EXPECT_NE(std::string::npos, env_.out.find(c.says)) << c.what << env_.out;
    EXPECT_NE(std::string::npos, env_.out.find("the TIC spool was not cleaned up")) << c.what;
    EXPECT_TRUE(TakeSnapshot("TICOUT") == spool) << c.what;
    // Seen whole, the node's part goes and the point's stays.
    env_.out.clear();
    EXPECT_EQ(0, Tic()) << env_.out;
    EXPECT_EQ(4u, TakeSnapshot("TICOUT").size()) << c.what;
  }
}

}  // namespace
}  // namespace mr
