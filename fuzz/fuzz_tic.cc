// The TIC reader: lines come out at most 254 characters long and without
// line ends; a FILE value judged safe can only name a file in the inbound
// directory; CRC values convert without a crash.
#include "common/numbers.h"
#include "fuzz/fuzzutil.h"
#include "tic/ticfile.h"

using namespace mr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quiet();
  std::string path = PutInput("f.tic", data, size);
  std::unique_ptr<File> f = env().Open(path, "rb");
  if (!f) return 0;
  for (const std::string& line : ReadTicLines(f.get())) {
    FUZZ_CHECK(line.size() <= 254);
    FUZZ_CHECK(line.find('\r') == std::string::npos && line.find('\n') == std::string::npos);
    size_t sp = line.find(' ');
    std::string value = sp == std::string::npos ? line : line.substr(sp + 1);
    StrToUl16(("0x0" + value).c_str());
    if (SafeTicFileName(value)) {
      FUZZ_CHECK(value.size() <= 12 && value != "." && value != "..");
      FUZZ_CHECK(value.find_first_of(":\\/*?") == std::string::npos);
    }
  }
  return 0;
}
