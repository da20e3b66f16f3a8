#include "tic/announce.h"

#include "gtest/gtest.h"

namespace mr {
namespace {

// Parts keep to their size; an area that runs on into the next part has its
// heading again there; every file is listed once.
TEST(AnnouncementParts, SplitAtTheLimitWithTheAreaAgain) {
  std::vector<AddedFile> added;
  for (int i = 0; i < 40; ++i) {
    AddedFile a;
    a.area = i < 30 ? 1 : 2;
    a.area_name = i < 30 ? "Utilities" : "Games";
    a.name = "FILE" + std::to_string(i) + ".ZIP";
    a.size = 1000 + i;
    a.first_line = "A file of the day\x1B[31m";
    added.push_back(a);
  }
  const auto one = AnnouncementParts(added, "12-26-2026 00:00:00");
  ASSERT_EQ(1u, one.size());
  const auto parts = AnnouncementParts(added, "12-26-2026 00:00:00", 1024);
  ASSERT_GT(parts.size(), 2u);
  size_t files = 0;
  for (size_t p = 0; p < parts.size(); ++p) {
    size_t bytes = 0;
    for (const std::string& l : parts[p]) {
      bytes += l.size() + 1;
      files += l.compare(0, 4, "FILE") == 0;
      EXPECT_EQ(std::string::npos, l.find('\x1B')) << "no escape codes";
    }
    EXPECT_LE(bytes, 1024u) << "part " << p;
    if (p > 0) {
      EXPECT_NE(std::string::npos, parts[p][0].find(" (continued)")) << parts[p][0];
    }
  }
  EXPECT_EQ(40u, files);
  EXPECT_EQ("FILE0.ZIP          1000  A file of the day[31m", one[0][4]);
}

}  // namespace
}  // namespace mr
