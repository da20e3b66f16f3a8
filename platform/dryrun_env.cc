#include "platform/dryrun_env.h"

#include <cstring>

namespace mr {

std::unique_ptr<File> DryRunEnv::Open(const std::string& dos, const char* mode, int* err) {
  const bool writes = strpbrk(mode, "wWaA+") != nullptr;
  if (!writes) return Env::Open(dos, mode, err);
  const bool text = strpbrk(mode, "tT") != nullptr;
  // Reads see the file as it is; a file that is not there reads as empty.
  std::unique_ptr<File> f = Env::Open(dos, text ? "rt" : "rb", err);
  if (f) return f;
  return Env::Open("/dev/null", text ? "rt" : "rb", err);
}

std::unique_ptr<File> DryRunEnv::CreateNew(const std::string&, bool text, int* err) {
  return Env::Open("/dev/null", text ? "rt" : "rb", err);
}

}  // namespace mr
