#include "common/tempfile.h"

#include <cerrno>

#include "platform/dospath.h"

namespace mr {

std::unique_ptr<File> CreateTempBeside(const std::string& dos_path, std::string* temp_name, bool text) {
  SplitPath sp = FnSplit(dos_path);
  for (int i = 0; i < 9999; ++i) {
    std::string t = sp.drive + sp.dir + "temp" + std::to_string(i);
    int err = 0;
    std::unique_ptr<File> f = env().CreateNew(t, text, &err);
    if (f) {
      *temp_name = t;
      return f;
    }
    if (err != EEXIST) return nullptr;
  }
  return nullptr;
}

}  // namespace mr
