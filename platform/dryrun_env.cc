#include "platform/dryrun_env.h"

#include <cstring>

namespace mr {

std::unique_ptr<File> DryRunEnv::Open(const std::string& dos, const char* mode, int* err) {
  const bool writes = strpbrk(mode, "wWaA+") != nullptr;
  if (!writes) return EnvWrapper::Open(dos, mode, err);
  const bool text = strpbrk(mode, "tT") != nullptr;
  // Reads see the file as it is; a file that is not there reads as empty.
  std::unique_ptr<File> f = EnvWrapper::Open(dos, text ? "rt" : "rb", err);
  if (!f) f = EnvWrapper::Open("/dev/null", text ? "rt" : "rb", err);
  if (f) f->DiscardWrites();
  return f;
}

std::unique_ptr<File> DryRunEnv::CreateNew(const std::string&, bool text, int* err) {
  std::unique_ptr<File> f = EnvWrapper::Open("/dev/null", text ? "rt" : "rb", err);
  if (f) f->DiscardWrites();
  return f;
}

}  // namespace mr
