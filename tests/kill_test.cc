// Kills at every call: a run ends itself just before its Nth call (through
// the test Env), a clean run follows in a fresh process, and nothing the
// user had may be lost, doubled or half written.
#include <sys/stat.h>

#include "filebase/logtrim.h"
#include "tests/testutil.h"

namespace mr {
namespace {

using KillTest = ScratchTest;

// What LOG keeps of a log: pieces (a line, or 254 bytes of a longer one)
// that end less than size bytes before the end.
std::string Tail(const std::string& log, int64_t size) {
  std::string out;
  int64_t pos = 0;
  const int64_t n = static_cast<int64_t>(log.size());
  while (pos < n) {
    int64_t len = 0;
    while (len < 254 && pos + len < n) {
      ++len;
      if (log[static_cast<size_t>(pos + len - 1)] == '\n') break;
    }
    if (n - (pos + len) < size) out += log.substr(static_cast<size_t>(pos), static_cast<size_t>(len));
    pos += len;
  }
  return out;
}

TEST_F(KillTest, LogTrimKilledAtEveryCallLeavesAWholeLog) {
  std::string big;
  for (int i = 0; i < 3000; ++i) big += "log line " + std::to_string(i) + "\r\n";
  const std::string node_line = "a node wrote this after the crash\r\n";
  for (bool node_appends : {false, true}) {
    int points = KillAtEveryCall(
        &env_, [&] {
          WriteFile("RA.LOG", big);
          unlink("MRTRIM.JNL");
        },
        [] { log(".", "RA.LOG", 500); },
        [&] {
          if (node_appends) {
            std::string now = ReadFile("RA.LOG");
            WriteFile("RA.LOG", now + node_line);
          }
          log(".", "RA.LOG", 500);
        },
        [&]() -> std::string {
          const std::string now = ReadFile("RA.LOG");
          if (Exists("MRTRIM.JNL")) return "the journal is left";
          if (!node_appends) return now == Tail(big, 500) ? "" : "log is not the trimmed one: " + now.substr(0, 80);
          // Cut before the crash: the node's line follows the kept tail;
          // not yet cut: the clean run trims the grown log.
          if (now == Tail(big, 500) + node_line || now == Tail(big + node_line, 500)) return "";
          return "log is neither: " + now.substr(0, 80);
        });
    EXPECT_GT(points, 8);
    printf("[ kill table ] LOG%s: %d kill points\n", node_appends ? " (a node appends before the clean run)" : "",
           points);
  }
}

}  // namespace
}  // namespace mr
