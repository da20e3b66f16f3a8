/*
 * Runs ComposePost over a table of area types and origin lines and checks the attribute word, the
 * text and the subfields. Each PostArea is filled by hand instead of through FindPostArea, so no
 * MESSAGES.RA or CONFIG.RA is needed.
 */
#include "jam/post.h"

#include "gtest/gtest.h"

namespace mr {
namespace {

// What each area type gets: its attribute word, and for echomail the tear
// and Origin lines (the area's origin, else the system's, cut to fit).
TEST(ComposePost, TheAttributeWordAndLinesOfEachAreaType) {
  struct Case {
    uint8_t typ;
    const char* area_origin;
    uint32_t attribute;
    const char* ends;
  } cases[] = {
      {0, "Our own area", kJamLocal | kJamTypeLocal, "text\r"},
      {2, "Our own area", kJamLocal | kJamTypeEcho, "text\r--- MOSSRAKE " MOSSRAKE_VERSION "\r * Origin: Our own area (2:5020/2.7)\r"},
      {2, "", kJamLocal | kJamTypeEcho, " * Origin: The system's origin (2:5020/2.7)\r"},
      {2, "An origin far too long to stand before the address on one line of seventy-nine",
       kJamLocal | kJamTypeEcho, " * Origin: An origin far too long to stand before the address on one (2:5020/2.7)\r"},
  };
  for (const Case& c : cases) {
    PostArea area;
    area.record.Typ = c.typ;
    area.record.OriginLine.set(c.area_origin);
    area.config.SetOriginLine("The system's origin");
    area.config.SetSysop("The Sysop");
    // ComposePost goes by this flag and not by Typ, so it is derived here just as FindPostArea
    // does it.
    area.echomail = c.typ == 2;
    area.address = "2:5020/2.7";
    // FROM and TO stay empty so that the sysop and "All" defaults are checked below.
    PostText text;
    text.subject = "s";
    text.lines = {"text"};
    const JamMessage m = ComposePost(area, text, 0x1234abcd);
    EXPECT_EQ(c.attribute, m.attribute) << int(c.typ);
    EXPECT_EQ(0u, m.text.find("text\r"));
    const std::string ends = c.ends;
    // The min keeps the start from wrapping below zero when the text is shorter than the expected
    // ending; the comparison then simply fails.
    EXPECT_EQ(ends, m.text.substr(m.text.size() - std::min(m.text.size(), ends.size()))) << m.text;
    EXPECT_EQ("The Sysop", m.Field(kJamSenderName));
    EXPECT_EQ("All", m.Field(kJamReceiverName));
    EXPECT_EQ("2:5020/2.7 1234abcd", m.Field(kJamMsgId));
    EXPECT_EQ("2:5020/2.7", m.Field(kJamOAddress));
  }
}

}  // namespace
}  // namespace mr
