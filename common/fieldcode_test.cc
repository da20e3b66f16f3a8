#include "common/fieldcode.h"

#include <gtest/gtest.h>

namespace mr {
namespace {

// A name goes in whole and comes back the same; what could end a field or a
// line never shows in the field.
TEST(FieldCode, NamesRoundTripAndNeverHoldBlanks) {
  struct Case {
    std::string raw, coded;
  } cases[] = {
      {"", ""},
      {"C:\\RA\\FDB\\IDX\\FDB1.IDX", "C:\\RA\\FDB\\IDX\\FDB1.IDX"},
      {"a b", "a%20b"},
      {"100%", "100%25"},
      {"%%", "%25%25"},
      {" lead and end ", "%20lead%20and%20end%20"},
      {std::string("nul\0tab\tcr\rlf\n\x7F", 15), "nul%00tab%09cr%0Dlf%0A%7F"},
      {"\xE9t\xE9", "\xE9t\xE9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.coded, EncodeField(c.raw)) << c.raw;
    std::string back = "stale";
    ASSERT_TRUE(DecodeField(c.coded, &back)) << c.coded;
    EXPECT_EQ(c.raw, back) << c.coded;
  }
  std::string out = "kept";
  EXPECT_FALSE(DecodeField("50%", &out));
  EXPECT_FALSE(DecodeField("%4", &out));
  EXPECT_FALSE(DecodeField("%G0", &out));
  EXPECT_EQ("kept", out);
  EXPECT_EQ("00FF7F0A", HexBytes(std::string("\x00\xFF\x7F\n", 4)));
  ASSERT_TRUE(UnhexBytes("00ff7F0A", &out));
  EXPECT_EQ(std::string("\x00\xFF\x7F\n", 4), out);
  EXPECT_FALSE(UnhexBytes("0", &out));
  EXPECT_FALSE(UnhexBytes("0G", &out));
}

}  // namespace
}  // namespace mr
