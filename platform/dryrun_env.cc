/*
 * Opens and directory calls are passed to the wrapped Env in read-only form, while MakeDir and
 * Stat share made_, so a directory only claimed to exist is found later under the same Key.
 */
#include "platform/dryrun_env.h"

#include <cstring>

#include "platform/dospath.h"

namespace mr {

std::unique_ptr<File> DryRunEnv::Open(const std::string& dos, const char* mode, int* err) {
  // The plus sign counts as writing, so "r+b" is reopened as "rb" and its writes are dropped.
  const bool writes = strpbrk(mode, "wWaA+") != nullptr;
  if (!writes) return EnvWrapper::Open(dos, mode, err);
  const bool text = strpbrk(mode, "tT") != nullptr;
  // Reads see the file as it is; a file that is not there reads as empty.
  std::unique_ptr<File> f = EnvWrapper::Open(dos, text ? "rt" : "rb", err);
  if (!f) f = OpenNullDevice(text, err);
  if (f) f->DiscardWrites();
  return f;
}

std::unique_ptr<File> DryRunEnv::CreateNew(const std::string&, bool text, int* err) {
  std::unique_ptr<File> f = OpenNullDevice(text, err);
  if (f) f->DiscardWrites();
  return f;
}

std::string DryRunEnv::Key(const std::string& dos) {
  std::string path;
  if (!MapAbsolute(dos, &path)) return "";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Upper case lets a directory made as "new" be found as "NEW".
  return UpperAscii(path);
}

int DryRunEnv::MakeDir(const std::string& dos) {
  const std::string k = Key(dos);
  if (!k.empty()) made_.insert(k);
  return 0;
}

bool DryRunEnv::Stat(const std::string& dos, FindEntry* out, int* err) {
  if (EnvWrapper::Stat(dos, out, err)) return true;
  // An unmappable path has an empty key, which MakeDir never inserts, so it cannot match here.
  if (made_.empty() || !made_.count(Key(dos))) return false;
  if (err) *err = 0;
  *out = FindEntry();
  out->name = BaseName(dos);
  out->attrib = kAttrDirectory;
  return true;
}

}  // namespace mr
