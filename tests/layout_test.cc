// The floors of the code: platform <- common <- areas, filebase, jam <- tic <-
// shell. A file includes only from its own floor and those below it, so the
// DOS services, the records and the commands stay apart.
#include <dirent.h>

#include <fstream>
#include <map>
#include <string>

#include "tests/testutil.h"

namespace mr {
namespace {

TEST(Layout, IncludesNeverClimbAFloor) {
  const std::map<std::string, int> floor = {{"platform", 0}, {"common", 1}, {"areas", 2},
                                            {"filebase", 2}, {"jam", 2},    {"tic", 3}, {"shell", 4}};
  const std::string root = MOSSRAKE_SOURCE_DIR;
  int files = 0;
  for (const auto& f : floor) {
    DIR* d = opendir((root + "/" + f.first).c_str());
    ASSERT_TRUE(d) << f.first;
    while (struct dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() < 3 || (name.substr(name.size() - 2) != ".h" && name.substr(name.size() - 3) != ".cc")) continue;
      if (name.find("_test.cc") != std::string::npos) continue;  // tests may reach for tests/
      ++files;
      std::ifstream in(root + "/" + f.first + "/" + name);
      std::string line;
      while (std::getline(in, line)) {
        // Error texts come from the platform layer's ErrorText only.
        if (f.first != "platform") {
          EXPECT_EQ(std::string::npos, line.find("strerror(")) << f.first << "/" << name << ": " << line;
        }
        // The message lines' mark comes from Bullet only.
        if (name != "console.h") {
          EXPECT_EQ(std::string::npos, line.find("\\xFE ")) << f.first << "/" << name << ": " << line;
        }
        if (line.compare(0, 10, "#include \"") != 0) continue;
        const std::string inc = line.substr(10, line.find('/', 10) - 10);
        auto it = floor.find(inc);
        ASSERT_NE(floor.end(), it) << f.first << "/" << name << " includes " << line;
        EXPECT_LE(it->second, f.second) << f.first << "/" << name << " climbs a floor: " << line;
      }
    }
    closedir(d);
  }
  EXPECT_GT(files, 60);
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// Both manual pages render with groff's warnings on and give none: a line
// that starts with a dot, or a backslash that starts an escape, loses text.
TEST(ManualPages, RenderWithoutAWarning) {
  if (system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "groff is not installed";
  for (const char* page : {"docs/mossrake.1", "docs/rareader.1"}) {
    const RunResult r = RunProgram("/bin/sh", {"-c", std::string("groff -man -ww -z ") + page + " 2>&1"},
                                   MOSSRAKE_SOURCE_DIR);
    EXPECT_EQ(0, r.code) << page;
    EXPECT_EQ("", r.out) << page << " renders with warnings:\n" << r.out;
  }
}

}  // namespace
}  // namespace mr
