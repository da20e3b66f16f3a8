// The settings loader: any bytes load without a crash, and every item found
// in the tree answers a lookup with its key.
#include <cstring>

#include <vector>

#include "common/ini.h"
#include "platform/dospath.h"
#include "fuzz/fuzzutil.h"

using namespace mr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quiet();
  std::string path = PutInput("f.ini", data, size);
  if (OpenConfigFile(path.c_str()) != 1) return 0;
  std::vector<std::string> seen;
  for (const ConfigGroup& g : hiddenBKWMCI->groups) {
    FUZZ_CHECK(g.name.find('\n') == std::string::npos);
    // Lookups reach only the first group of a name.
    bool first = true;
    for (const std::string& n : seen) first = first && !EqualNoCase(n, g.name);
    seen.push_back(g.name);
    if (!first) continue;
    for (const ConfigItem& it : g.items) {
      FUZZ_CHECK(it.value.size() <= 511);
      char buf[512];
      FUZZ_CHECK(GetConfigString(g.name.c_str(), it.key.c_str(), buf, 511) == 1);
      FUZZ_CHECK(strlen(buf) <= 511);
      int32_t v = 7;
      int r = GetConfigLong(g.name.c_str(), it.key.c_str(), &v);
      FUZZ_CHECK(r == 1 || r == -8);
    }
  }
  CloseConfigFile();
  return 0;
}
