// A fixture for the end-to-end tests: a fresh sample BBS tree (made by the
// real mksample) in a scratch directory, removed afterwards.
#ifndef MOSSRAKE_TESTS_SAMPLETREE_H
#define MOSSRAKE_TESTS_SAMPLETREE_H

#include <cstdlib>
#include <string>

#include "tests/testutil.h"

namespace mr {

class SampleTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mossrake_tree_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    tree_ = tmpl;
    ASSERT_EQ(0, RunProgram(MKSAMPLE_BIN, {tree_}, "/").code);
  }
  void TearDown() override {
    if (system(("rm -rf '" + tree_ + "'").c_str()) != 0) {
    }
  }
  std::string P(const std::string& rel) const { return tree_ + "/" + rel; }
  std::string tree_;
};

}  // namespace mr

#endif
