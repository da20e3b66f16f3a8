/*
 * Checks the address parser, formatter and comparison with two tables of cases. The first gives a
 * text, whether it must parse and, if so, its formatted numbers and its domain. The second parses
 * both texts of a pair and compares the results, so it depends on the parser as well.
 */
#include "common/ftnaddr.h"

#include <gtest/gtest.h>

namespace mr {
namespace {

TEST(FtnAddress, FormsTable) {
  // The domain has a column of its own because the formatter leaves it out: "2:280/464.3@FidoNet"
  // must give "2:280/464.3" and "FidoNet", with its letter case kept.
  struct Case {
    const char* text;
    bool ok;
    const char* formatted;
    const char* domain;
  } cases[] = {
      {"2:280/464", true, "2:280/464", ""},
      {"2:280/464.0", true, "2:280/464", ""},
      {"2:280/464.1", true, "2:280/464.1", ""},
      {"2:280/464@fidonet", true, "2:280/464", "fidonet"},
      {"2:280/464.3@FidoNet", true, "2:280/464.3", "FidoNet"},
      {"fidonet#2:280/464.3", true, "2:280/464.3", "fidonet"},
      {"Sysop Name, 2:280/464", true, "2:280/464", ""},
      {"  1:2/3  ", true, "1:2/3", ""},
      {"0:0/0", true, "0:0/0", ""},
      {"65535:65535/65535.65535", true, "65535:65535/65535.65535", ""},
      {"65536:1/1", false, "", ""},
      {"280/464", false, "", ""},  // no zone, none given to take
      {"2:280", false, "", ""},
      {"2:280/", false, "", ""},
      {"2:280/464.", false, "", ""},
      {"2:280/464x", false, "", ""},
      {"2:-1/4", false, "", ""},
      {"garbage", false, "", ""},
      {"", false, "", ""},
      {"a#b#2:1/1", false, "", ""},
      {"dom#2:1/1@dom", false, "", ""},
      {"2:1/1@bad domain", false, "", ""},
  };
  for (const Case& c : cases) {
    FtnAddress a;
    EXPECT_EQ(c.ok, ParseFtnAddress(c.text, &a)) << c.text;
    // A text that must fail has no result to look at, so the empty strings in its row are not
    // compared.
    if (!c.ok) continue;
    EXPECT_EQ(c.formatted, FormatFtnAddress(a)) << c.text;
    EXPECT_EQ(c.domain, a.domain) << c.text;
  }
  // The table's "280/464" fails for want of a zone; here the third argument supplies it, as the
  // text has no colon.
  FtnAddress bare;
  ASSERT_TRUE(ParseFtnAddress("292/854", &bare, 2));
  EXPECT_EQ("2:292/854", FormatFtnAddress(bare));
}

TEST(FtnAddress, EqualityIsByNumbersAndByDomainOnlyWhenBothHaveOne) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"2:280/464", "2:280/464.0", true},     {"2:280/464", "2:280/464@fidonet", true},
      {"2:280/464@fidonet", "fidonet#2:280/464", true}, {"2:280/464@FIDONET", "2:280/464@fidonet", true},
      {"2:280/464@fidonet", "2:280/464@othernet", false}, {"2:280/464", "2:280/464.1", false},
      {"2:280/464", "2:280/465", false},     {"2:280/464", "1:280/464", false},
      {"02:0280/0464", "2:280/464", true},
  };
  for (const Case& c : cases) {
    FtnAddress a, b;
    // An assertion, not an expectation: two texts that failed to parse would leave two default
    // addresses, which compare as the same.
    ASSERT_TRUE(ParseFtnAddress(c.a, &a));
    ASSERT_TRUE(ParseFtnAddress(c.b, &b));
    EXPECT_EQ(c.same, SameAddress(a, b)) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace mr
