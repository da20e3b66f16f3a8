// The DOS pattern matcher: any pattern against any name answers; "*.*"
// matches everything and a name without wildcards matches itself in any case.
#include <string>

#include "platform/dospath.h"
#include "platform/wildcard.h"
#include "fuzz/fuzzutil.h"

using namespace mr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t cut = in.find('\n');
  std::string pattern = in.substr(0, cut), name = cut == std::string::npos ? "" : in.substr(cut + 1);
  DosMatch(pattern, name);
  FUZZ_CHECK(DosMatch("*.*", name));
  if (pattern.find_first_of("*?") == std::string::npos && !pattern.empty())
    FUZZ_CHECK(DosMatch(pattern, UpperAscii(pattern)));
  return 0;
}
