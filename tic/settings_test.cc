/*
 * Checks how the settings of an area tag are resolved from INI text, and how attribute words
 * become bits. The fixture writes the text to a scratch MOSSFERN.INI, loads it and resolves one
 * tag; the tests then compare single fields. One INI text serves several tags, so the same keys
 * show both a tag's own values and those of [Default].
 */
#include "tic/settings.h"

#include "common/ini.h"
#include "tests/testutil.h"

namespace mr {
namespace {

class SettingsTest : public ScratchTest {
 protected:
  DefaultTICSettings Resolve(const std::string& ini, const std::string& tag) {
    WriteFile("MOSSFERN.INI", ini);
    const IniRef loaded = LoadIni("MOSSFERN.INI");
    // EXPECT, as gtest's ASSERT macros cannot be used in a function that returns a value; hence
    // the second test of loaded below.
    EXPECT_TRUE(loaded);
    DefaultTICSettings TS;
    TS.Cost = 99;  // cleared first
    if (loaded) ResolveTICSettings(*loaded, tag, &TS);
    return TS;
  }
};

TEST_F(SettingsTest, AreaSectionFallsBackToDefaultKeyByKey) {
  const std::string ini =
      "[Default]\nRAArea=1\nUploaderName=TIC %s\nDupeSearch=1\nDeleteTIC=TRUE\nDeleteIncoming=1\n"
      "FileAttributes=free, notime\nPassWord=" + std::string(20, 'p') + "\nKeyWord1=kw\nCost=7\n"
      "DupeDirectory=C:\\DUPES\nBadCRCDirectory=12\nCheckCRCValueInTIC=1\nWhatToDoWithBadCRCs=2\n"
      "RunUploadProcessor=1\nUploadProcessorCommandString=scan %s\nAllowReplacesCommand=1\nReplacesAreas=ALL\n"
      "[ULPErrorlevels]\nPass=0\nFail=257\n"
      "[NODELIST]\nRAArea=70000\nDupeSearch=ON\nUploaderName=\nDeleteTIC=YES\nTouchIncoming=-1\n"
      "DupeDirectory=T:\\DUPES\nBadCRCDirectory=F:\\BAD\nFileAttributes=UNLISTEDFREE\n"
      "[T]\nDupeDirectory=T\nBadCRCDirectory=F\n";
  DefaultTICSettings d = Resolve(ini, "");
  EXPECT_EQ(1, d.RAArea);
  EXPECT_EQ("TIC %s", d.UploaderName);
  EXPECT_EQ(1, d.DupeSearch);
  EXPECT_EQ(1, d.DeleteTIC);
  // free (4) and notime (64).
  EXPECT_EQ(68, d.FileAttributes);
  // Twenty characters were given; the password is cut to 15, not dropped.
  EXPECT_EQ(std::string(15, 'p'), d.PassWord);
  EXPECT_EQ("kw", d.KeyWord1);
  EXPECT_EQ(7, d.Cost);
  EXPECT_EQ(0, d.DupeArea);
  EXPECT_EQ("C:\\DUPES", d.DupeDirectory);
  EXPECT_EQ(12, d.BadCRCArea);
  EXPECT_EQ("", d.BadCRCDirectory);
  EXPECT_EQ("scan %s", d.ULPCommand);
  EXPECT_EQ(0, d.ULPPass);
  // Fail=257 is kept in eight bits: 257 - 256 = 1.
  EXPECT_EQ(1, d.ULPFail);
  EXPECT_EQ("ALL", d.ReplacesAreas);

  // The section is [NODELIST]: case does not matter in a tag.
  DefaultTICSettings n = Resolve(ini, "nodelist");
  EXPECT_EQ(70000, n.RAArea);            // all 32 bits
  EXPECT_EQ(0, n.DupeSearch);            // ON is no number, and Default is not asked
  EXPECT_EQ("", n.UploaderName);         // present but empty
  EXPECT_EQ(0, n.DeleteTIC);
  EXPECT_EQ(-1, n.TouchIncoming);
  EXPECT_EQ(1, n.DeleteIncoming);        // from Default
  EXPECT_EQ("T:\\DUPES", n.DupeDirectory);  // a path, not "true"
  EXPECT_EQ(0, n.DupeArea);
  EXPECT_EQ("F:\\BAD", n.BadCRCDirectory);
  EXPECT_EQ(6, n.FileAttributes);
  EXPECT_EQ(0, n.ULPPass);
  EXPECT_EQ(1, n.ULPFail);

  DefaultTICSettings t = Resolve(ini, "t");
  EXPECT_EQ(1, t.DupeArea);  // a bare T reads as true
  // A bare F reads as false, thus the number 0, so neither an area nor a directory is set.
  EXPECT_EQ(0, t.BadCRCArea);
  EXPECT_EQ("", t.BadCRCDirectory);

  DefaultTICSettings lead = Resolve(ini, " NODELIST");  // names no section
  EXPECT_EQ(1, lead.RAArea);
}

TEST_F(SettingsTest, NothingConfiguredLeavesEverythingCleared) {
  DefaultTICSettings s = Resolve("[Options]\nIncomingDir=IN\n", "ANY");
  EXPECT_EQ(0, s.RAArea);
  EXPECT_EQ(0, s.Cost);
  EXPECT_EQ("", s.UploaderName);
  // A text over the 254 characters read counts as none instead of being cut, and sixty digits are
  // no number, so RAArea falls to 0.
  DefaultTICSettings big = Resolve("[Default]\nUploaderName=" + std::string(255, 'u') + "\nRAArea=" +
                                       std::string(60, '1') + "\n",
                                   "X");
  EXPECT_EQ("", big.UploaderName);
  EXPECT_EQ(0, big.RAArea);
}

TEST(AttributeBits, Words) {
  EXPECT_EQ(68, AttributeBits("free, notime"));
  // Words need no separator: unlisted (2) and free (4) are both found in the run-together text.
  EXPECT_EQ(6, AttributeBits("UNLISTEDFREE"));
  EXPECT_EQ(0, AttributeBits(""));
  EXPECT_EQ(127, AttributeBits("deleted unlisted free notavail locked missing notime"));
}

}  // namespace
}  // namespace mr
