#include "common/gopen.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/error.h"
#include "tests/testutil.h"

namespace mr {
namespace {

// A clock that moves one second per poll, so time-outs take no real time.
class ClockEnv : public TestEnv {
 public:
  int64_t now = 1000;
  int sleeps = 0;
  std::function<void()> on_sleep;
  int64_t Now() override { return now; }
  int64_t MonotonicMs() override { return now * 1000; }
  void SleepMs(int) override {
    ++sleeps;
    now += 1;
    if (on_sleep) on_sleep();
  }
};

class GOpenTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    SetEnv(&clock_);
  }
  ClockEnv clock_;
};

// Someone at a terminal learns once what a run waits for; a run with no
// terminal (cron) is not told.
TEST_F(GOpenTest, AWaitIsSaidOnceAtATerminal) {
  WriteFile("ro", "x");
  SetReadOnly("ro", true);
  for (bool tty : {true, false}) {
    clock_.stderr_tty = tty;
    clock_.err.clear();
    EXPECT_EQ(nullptr, g_open("ro", "r+b", kDenyNone, 5));
    EXPECT_EQ(tty ? 1u : 0u, static_cast<size_t>(std::count(clock_.err.begin(), clock_.err.end(), '\n'))) << clock_.err;
    if (tty) {
      EXPECT_EQ(0u, clock_.err.find("\xFE Waiting for ro (")) << clock_.err;
    }
  }
  SetReadOnly("ro", false);
}

TEST_F(GOpenTest, MissingFiles) {
  errno = 0;
  EXPECT_EQ(nullptr, g_open("missing", "rb", kDenyNone, 0));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(nullptr, g_open("nodir\\missing", "r+b", kDenyNone, 0));
  WriteFile("plain", "x");
  EXPECT_EQ(nullptr, g_open("plain\\below", "rb", kDenyNone, 0));  // ENOTDIR: never waited for
  EXPECT_EQ(ENOTDIR, errno);
  // What is there but is no file to read says so, unwaited.
  ASSERT_EQ(0, mkfifo("fifo", 0644));
  EXPECT_EQ(nullptr, g_open("fifo", "rbn", kDenyNone, 5));
  EXPECT_EQ(kNotPlainFile, errno);
  EXPECT_NE(nullptr, g_open("plain", "rbn", kDenyNone, 5));
  EXPECT_EQ(0, clock_.sleeps);
  EXPECT_NE(nullptr, g_open("new1", "a+b", kDenyNone, 5));
  EXPECT_NE(nullptr, g_open("new2", "wt", kDenyNone, 5));
  EXPECT_TRUE(Exists("new1"));
  EXPECT_TRUE(Exists("new2"));
}

TEST_F(GOpenTest, ReadOnlyFileWaitsUntilTimeOut) {
  WriteFile("ro", "x");
  SetReadOnly("ro", true);
  EXPECT_NE(nullptr, g_open("ro", "rb", kDenyNone, 2));
  EXPECT_EQ(nullptr, g_open("ro", "r+b", kDenyNone, 2));
  EXPECT_EQ(3, clock_.sleeps);
  clock_.sleeps = 0;
  EXPECT_EQ(nullptr, g_open("ro", "R+B", kDenyNone, 2));
  EXPECT_EQ(3, clock_.sleeps);
}

TEST_F(GOpenTest, NoTimeOutWaitsUntilWritable) {
  WriteFile("ro", "x");
  SetReadOnly("ro", true);
  clock_.on_sleep = [&] {
    if (clock_.sleeps == 500) SetReadOnly("ro", false);
  };
  EXPECT_NE(nullptr, g_open("ro", "r+b", kDenyNone, 0));
  EXPECT_EQ(500, clock_.sleeps);
}

}  // namespace
}  // namespace mr
