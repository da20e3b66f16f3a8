/*
 * Checks the two name tests, the rule that makes an 8.3 name, and the per-area map that remembers
 * the pairs. The rule is tried alone first, with a set standing in for the names in use. The area
 * tests then run it against a real directory and map file, where each step builds on the files and
 * map lines the earlier steps left, so their order matters.
 */
#include "tic/longname.h"

#include <set>

#include "tests/testutil.h"

namespace mr {
namespace {

TEST(LongNames, WhatIsADosName) {
  for (const char* yes : {"NODEDIFF.A23", "a.b", "README", "x-y_z.zip", "$$$.TMP", "NAME~1.ZIP"})
    EXPECT_TRUE(IsDosName(yes)) << yes;
  for (const char* no : {"", "fsxnet-info-2026.zip", "NINECHARS.ZIP", "A.LONG", "A.B.C", "A B.ZIP", ".ZIP", "A.",
                         "A*B.ZIP", "A+B.ZIP"})
    EXPECT_FALSE(IsDosName(no)) << no;
  for (const char* yes : {"fsxnet info 2026.zip", "a.b.c.d.tar.gz", "\xc3\xa9t\xc3\xa9.zip", "v1.0-beta~2.zip"})
    EXPECT_TRUE(SafeLongName(yes)) << yes;
  for (const char* no : {"", ".", "..", "../x.zip", "a/b.zip", "a\\b.zip", "c:x.zip", "a\tb.zip", "a\nb.zip",
                         "$(id).zip", "`id`.zip", "a;b.zip", "a|b.zip", "a'b.zip", "a\"b.zip", "*.zip"})
    EXPECT_FALSE(SafeLongName(no)) << no;
  EXPECT_TRUE(SafeLongName(std::string(255, 'x')));
  EXPECT_FALSE(SafeLongName(std::string(256, 'x')));
}

// One rule, taken in turn past the names in use.
TEST(LongNames, TheShortNameRule) {
  struct Case {
    const char* long_name;
    // Looked up by exact match, so entries must be upper case like the candidates.
    std::set<std::string> taken;
    // For "release.1.2.tar.gz" the last dot leaves "release.1.2.tar"; without its dots, six
    // characters give RELEAS, and the extension gives GZ.
    const char* short_name;
  } cases[] = {
      {"fsxnet-info-2026.zip", {}, "FSXNET~1.ZIP"},
      {"fsxnet info 2026.zip", {}, "FSXNET~1.ZIP"},
      {"fsxnet-info-2027.zip", {"FSXNET~1.ZIP"}, "FSXNET~2.ZIP"},
      {"release.1.2.tar.gz", {}, "RELEAS~1.GZ"},
      {"\xc3\xa9t\xc3\xa9-notes.txt", {}, "T-NOTE~1.TXT"},
      {"....", {}, "FILE~1"},
      {"x.longext", {}, "X~1.LON"},
      {"collide.zip",
       {"COLLID~1.ZIP", "COLLID~2.ZIP", "COLLID~3.ZIP", "COLLID~4.ZIP", "COLLID~5.ZIP", "COLLID~6.ZIP", "COLLID~7.ZIP",
        "COLLID~8.ZIP", "COLLID~9.ZIP"},
       "COLLI~10.ZIP"},
  };
  for (const Case& c : cases) {
    const std::string got = ShortNameFor(c.long_name, [&](const std::string& n) { return c.taken.count(n) != 0; });
    EXPECT_EQ(c.short_name, got) << c.long_name;
    // A two-digit number must still fit eight characters: COLLI and ~10 make exactly eight.
    EXPECT_TRUE(IsDosName(got)) << got;
  }
}

class LongNameMapTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    UseTree();
  }
};

// The map keeps any long name whole and gives the same 8.3 name again.
TEST_F(LongNameMapTest, TheSameLongNameGetsTheSameShortName) {
  MakeDirs("AREA");
  std::string why;
  const std::string a = ShortNameInArea(3, "AREA\\", "weekly info pack.zip", false, &why);
  EXPECT_EQ("WEEKLY~1.ZIP", a) << why;
  WriteFile("AREA/WEEKLY~2.ZIP", "someone else's");
  // ~1 is held only by the map, as no such file was ever written, and ~2 only by the directory, so
  // ~3 shows that both are asked.
  EXPECT_EQ("WEEKLY~3.ZIP", ShortNameInArea(3, "AREA\\", "weekly other.zip", false, &why));
  EXPECT_EQ(a, ShortNameInArea(3, "AREA\\", "weekly info pack.zip", false, &why)) << "stable";
  LongNameMap map;
  ASSERT_TRUE(map.Load(3));
  EXPECT_EQ("weekly info pack.zip", map.LongOf("weekly~1.zip"));
  EXPECT_EQ("WEEKLY~3.ZIP", map.ShortOf("weekly other.zip"));
  // A dry run names one and notes nothing.
  EXPECT_EQ("NEWONE~1.ZIP", ShortNameInArea(3, "AREA\\", "new one.zip", true, &why));
  // The map object is a copy in memory; only a fresh load shows what the call left on disk.
  ASSERT_TRUE(map.Load(3));
  EXPECT_EQ("", map.ShortOf("new one.zip"));
  // A line a kill cut short is none.
  WriteFile("FDB/TXT/FDB3.LFN", ReadFile("FDB/TXT/FDB3.LFN") + "TORN~1.ZIP\ttorn%4");
  // The torn line must not fail the load or cost the whole lines before it.
  ASSERT_TRUE(map.Load(3));
  EXPECT_EQ("", map.LongOf("TORN~1.ZIP"));
  EXPECT_EQ("weekly info pack.zip", map.LongOf("WEEKLY~1.ZIP"));
}

}  // namespace
}  // namespace mr
