/*
 * Pins both conversions with tables of input and result, mostly at the edges where one wraps and
 * the other saturates.
 */
#include "common/numbers.h"

#include <gtest/gtest.h>

namespace mr {
namespace {

TEST(Atol32, BehavesLikeA32BitAtol) {
  // 99999999999 is 23 * 4294967296 + 1215752191, and the wrap keeps the remainder.
  struct Case {
    const char* in;
    int32_t out;
  } cases[] = {
      {"75", 75},         {"  -12x", -12},      {"+7", 7},       {"abc", 0},
      {"", 0},            {"60s", 60},          {"0x10", 0},     {"4294967295", -1},
      {"4294967296", 0},  {"65536", 65536},     {"\t 9", 9},     {"99999999999", 1215752191},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, Atol32(c.in)) << c.in;
  EXPECT_EQ(65535, static_cast<uint16_t>(Atol32("-1")));
  EXPECT_EQ(0, static_cast<uint16_t>(Atol32("65536")));
}

TEST(StrToUl16, CrcLineValues) {
  // Leading zeros do not count towards overflow: nine digits starting with 0 fit, while
  // 0x0123456789 needs 33 bits and saturates.
  struct Case {
    const char* in;
    uint32_t out;
  } cases[] = {
      {"0x0cbf43926", 0xCBF43926u}, {"0x0CBF43926", 0xCBF43926u}, {"0x00x1234", 0},
      {"0x0 1234", 0},              {"0x0123456789", 0xFFFFFFFFu}, {"0x0", 0},
      {"0x0ffffffff", 0xFFFFFFFFu}, {"0x012zz", 0x12},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, StrToUl16(c.in)) << c.in;
}

}  // namespace
}  // namespace mr
