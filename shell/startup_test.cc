/*
 * Runs StartUp in a scratch directory against small config.ra and mossrake.ini files, then checks
 * the global config and the captured output. StartUp refills config on each call, so one test can
 * go through several setups in a row by rewriting the files. The fixture removes the RA variable,
 * which would otherwise override RAPath, and puts it back afterwards.
 */
#include "shell/startup.h"

#include <cstdlib>

#include "common/config.h"
#include "common/ini.h"
#include "tests/testutil.h"

namespace mr {
namespace {

class StartUpTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // Kept apart from the value, so that an RA set to nothing is restored as set, not as absent.
    had_ra_ = getenv("RA") != nullptr;
    if (had_ra_) saved_ra_ = getenv("RA");
    unsetenv("RA");
  }
  void TearDown() override {
    if (had_ra_) setenv("RA", saved_ra_.c_str(), 1);
    env().ClearDrives();
    ScratchTest::TearDown();
  }
  // Builds a whole record of zeros with two length-prefixed paths, at 995 and 3089. The length is
  // given apart from the text so that a case can make them disagree, as 200 with garbage does.
  static std::string Config(uint8_t msg_len, const std::string& msg, uint8_t file_len, const std::string& file) {
    std::string raw(CONFIGrecord::kSize, '\0');
    raw[995] = static_cast<char>(msg_len);
    raw.replace(996, msg.size(), msg);
    raw[3089] = static_cast<char>(file_len);
    raw.replace(3090, file.size(), file);
    return raw;
  }
  bool had_ra_ = false;
  std::string saved_ra_;
};

TEST_F(StartUpTest, ConfigRaTable) {
  struct Case {
    std::string bytes;
    int rc;
    std::string msgbase;
    std::string filebase;
  } cases[] = {
      {Config(10, "C:\\RA\\MSG\\", 10, "C:\\RA\\FDB\\"), 0, "C:\\RA\\MSG\\", "C:\\RA\\FDB\\"},
      {"", 0, "", ""},                                              // empty: both paths empty
      {Config(3, "M:\\", 3, "F:\\").substr(0, 1000), 0, "M:\\", ""},  // cut before FileBasePath
      {Config(59, std::string(59, 'm'), 4, "F:\\X"), 0, std::string(59, 'm'), "F:\\X"},
      {Config(60, std::string(60, 'm'), 4, "F:\\X"), 1, "", ""},    // no room for the terminator
      {Config(4, "M:\\X", 200, "garbage"), 1, "", ""},              // damaged length byte
      {std::string(10000, '\xFF'), 1, "", ""},
  };
  for (const Case& c : cases) {
    WriteFile("config.ra", c.bytes);
    // Without this, a refusal printed for an earlier case could satisfy the search below.
    env_.out.clear();
    EXPECT_EQ(c.rc, StartUp()) << c.bytes.size();
    if (c.rc == 0) {
      EXPECT_EQ(c.msgbase, config.MessageBasePath);
      EXPECT_EQ(c.filebase, config.FileBasePath);
    } else {
      EXPECT_NE(std::string::npos, env_.out.find("\xFE Error - CONFIG.RA holds")) << env_.out;
    }
    EXPECT_EQ(nullptr, hiddenBKWMCI);
  }
}

TEST_F(StartUpTest, SettingsFromMossrakeIni) {
  MakeDirs("c/BBS/RA");
  WriteFile("c/BBS/RA/CONFIG.RA", Config(3, "M:\\", 3, "F:\\"));
  WriteFile("mossrake.ini", "[Defaults]\nRAPath=C:\\BBS\\RA\nSharedFileTimeOut=abc\nTempDirectory=C:\\TMP\n"
                            "[Drives]\nC=" + dir_ + "/c\n");
  EXPECT_EQ(0, StartUp());
  EXPECT_STREQ("C:\\BBS\\RA", config.RAPath);
  // A value that isn't a number reads as 0, not as the default 60; True reads as 1 further down.
  EXPECT_EQ(0, config.FileTimeOut);
  EXPECT_STREQ("C:\\TMP", config.TempDir);
  WriteFile("mossrake.ini", "[Defaults]\nRAPath=" + std::string(60, 'p') + "\n");
  EXPECT_EQ(1, StartUp());
  EXPECT_NE(std::string::npos, env_.out.find("longer than 59"));
  WriteFile("mossrake.ini", "[Defaults]\nSharedFileTimeOut=True\n");
  WriteFile("config.ra", "");
  EXPECT_EQ(0, StartUp());
  EXPECT_STREQ(".", config.RAPath);
  EXPECT_EQ(1, config.FileTimeOut);
  ASSERT_EQ(0, system("rm mossrake.ini"));
  EXPECT_EQ(0, StartUp());
  EXPECT_EQ(60, config.FileTimeOut);
  EXPECT_STREQ("", config.TempDir);
}

TEST_F(StartUpTest, RaVariableWins) {
  MakeDirs("ra");
  WriteFile("ra/CONFIG.RA", "");
  // The test makes no such directory, so a successful start shows that RA was used.
  WriteFile("mossrake.ini", "[Defaults]\nRAPath=nowhere\n");
  setenv("RA", "ra", 1);
  EXPECT_EQ(0, StartUp());
  EXPECT_STREQ("ra", config.RAPath);
  setenv("RA", std::string(60, 'r').c_str(), 1);
  EXPECT_EQ(1, StartUp());
  setenv("RA", "missing", 1);
  env_.out.clear();
  EXPECT_EQ(1, StartUp());
  EXPECT_NE(std::string::npos, env_.out.find("could not find the RA config"));
}

TEST_F(StartUpTest, EmptyFileBaseIsRefusedByTheCommandsThatNeedIt) {
  // StartUp itself accepts an empty file base path, as the empty config.ra case shows; the refusal
  // comes from NeedFileBase.
  config.FileBasePath[0] = 0;
  EXPECT_FALSE(NeedFileBase());
  EXPECT_NE(std::string::npos, env_.out.find("names no file base directory"));
}

}  // namespace
}  // namespace mr
