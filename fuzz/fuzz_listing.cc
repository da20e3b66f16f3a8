// Names from a directory listing: whatever bytes a sender gave a file, the
// entry that Find returns is one name of that directory, and the path built
// from it never resolves outside it.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fuzz/fuzzutil.h"

using namespace mr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietEnv e;
  static bool init = [] {
    SetEnv(&e);
    e.SetDrive('C', ScratchDir() + "/c");
    mkdir((ScratchDir() + "/c").c_str(), 0755);
    mkdir((ScratchDir() + "/c/IN").c_str(), 0755);
    return true;
  }();
  (void)init;
  std::string name(reinterpret_cast<const char*>(data), size);
  if (name.empty() || name.size() > 255 || name == "." || name == ".." ||
      name.find_first_of(std::string("/\0", 2)) != std::string::npos)
    return 0;
  const std::string dir = ScratchDir() + "/c/IN";
  const std::string file = dir + "/" + name;
  FILE* f = fopen(file.c_str(), "wb");
  if (!f) return 0;
  fclose(f);
  for (const FindEntry& fe : env().Find("C:\\IN\\*.*", 0)) {
    FUZZ_CHECK(fe.name.find_first_of("\\/:") == std::string::npos);
    std::string out;
    FUZZ_CHECK(env().MapPath("C:\\IN\\" + fe.name, &out));
    FUZZ_CHECK(out == dir + "/" + fe.name);
  }
  unlink(file.c_str());
  return 0;
}
