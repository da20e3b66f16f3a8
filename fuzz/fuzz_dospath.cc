// DOS path mapping: a path on a mapped drive never leaves the directory the
// drive stands for, whatever its separators, dots and case.
#include <string>

#include "fuzz/fuzzutil.h"

using namespace mr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietEnv e;
  static bool init = [] {
    SetEnv(&e);
    e.SetDrive('C', ScratchDir() + "/c");
    return true;
  }();
  (void)init;
  std::string rest(reinterpret_cast<const char*>(data), size);
  if (rest.find('\0') != std::string::npos) return 0;
  std::string out;
  if (!env().MapPath("C:" + rest, &out)) return 0;
  const std::string base = ScratchDir() + "/c";
  FUZZ_CHECK(out.compare(0, base.size(), base) == 0);
  FUZZ_CHECK(out.size() == base.size() || out[base.size()] == '/');
  FUZZ_CHECK(("/" + out + "/").find("/../") == std::string::npos);
  return 0;
}
