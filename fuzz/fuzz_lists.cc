// The list readers of MIMPORT, FIMPORT and MDELETE: tags never hold the
// characters that end them, and a tag judged safe cannot name another place.
#include <cstring>
#include <string>

#include "areas/import.h"
#include "areas/mdelete.h"
#include "fuzz/fuzzutil.h"

using namespace mr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quiet();
  std::string path = PutInput("f.lst", data, size);
  std::unique_ptr<File> f = env().Open(path, "rt");
  if (!f) return 0;
  char line[255];
  while (f->ReadLine(line, sizeof line)) {
    FUZZ_CHECK(strlen(line) <= 254);
    std::string tag = ListTag(line);
    FUZZ_CHECK(tag.find_first_of(" \t\n") == std::string::npos);
    if (ListTagSafe(tag)) FUZZ_CHECK(tag.find_first_of("\\/:") == std::string::npos);
    std::string del = DeleteTag(line);
    FUZZ_CHECK(del.find(' ') == std::string::npos);
  }
  return 0;
}
