#include "common/tempfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/env.h"
#include "tests/testutil.h"

namespace mr {
namespace {

class TempFileTest : public ScratchTest {
 protected:
  int Temps() {
    int n = 0;
    for (const auto& f : TakeSnapshot(dir_)) n += TempOwner(f.first) != 0;
    return n;
  }
  mode_t Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
};

// A file rewritten often takes its place by an exchange of names: the
// result is the plain replacement's (content, the old file's mode, no
// temporary file left), and a read-only file is refused as before.
TEST_F(TempFileTest, WrittenOftenEndsAsWrittenWhole) {
  struct Case {
    const char* what;
    bool there;
    mode_t mode;
    bool ok;
  } cases[] = {
      {"a new file", false, 0, true},
      {"over a file", true, 0640, true},
      {"over a read-only file", true, 0444, false},
  };
  for (const Case& c : cases) {
    for (bool often : {false, true}) {
      unlink("JOURNAL");
      if (c.there) {
        WriteFile("JOURNAL", "old text that is longer\n");
        chmod("JOURNAL", c.mode);
      }
      const bool ok = often ? WriteWholeOften("journal", "new\n") : WriteWhole("journal", "new\n");
      EXPECT_EQ(c.ok, ok) << c.what << (often ? " (often)" : "");
      EXPECT_EQ(c.ok ? "new\n" : c.there ? "old text that is longer\n" : "", ReadFile("JOURNAL")) << c.what;
      if (c.there) {
        EXPECT_EQ(c.mode, Mode("JOURNAL")) << c.what;
      }
      EXPECT_EQ(0, Temps()) << c.what << (often ? " (often)" : "");
      chmod("JOURNAL", 0644);
    }
  }
}

// Rewriting a file through an exchange leaves one file under the name each
// time, whatever was there: never a second copy, never none.
TEST_F(TempFileTest, RewrittenOftenStaysOneFile) {
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(WriteWholeOften("journal", std::string(static_cast<size_t>(i % 7) * 100, 'x') + std::to_string(i)));
    ASSERT_EQ(std::string(static_cast<size_t>(i % 7) * 100, 'x') + std::to_string(i), ReadDos("journal"));
  }
  EXPECT_EQ(0, Temps());
  EXPECT_EQ(1u, TakeSnapshot(dir_).size());
}

}  // namespace
}  // namespace mr
