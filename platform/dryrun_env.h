// The Env of a dry run, wrapped around whatever Env is installed: everything
// may be read, nothing is changed. Files opened for writing are opened for
// reading (or stand in for an empty file) and drop what is written to them;
// deletions, renames, links, new directories and commands only answer that
// they worked.
#ifndef MOSSRAKE_PLATFORM_DRYRUN_ENV_H
#define MOSSRAKE_PLATFORM_DRYRUN_ENV_H

#include <set>
#include <string>

#include "platform/env_wrapper.h"

namespace mr {

class DryRunEnv : public EnvWrapper {
 public:
  explicit DryRunEnv(Env* target) : EnvWrapper(target) {}
  std::unique_ptr<File> Open(const std::string& dos, const char* mode, int* err = nullptr) override;
  std::unique_ptr<File> CreateNew(const std::string& dos, bool text = false, int* err = nullptr) override;
  int Remove(const std::string&) override { return 0; }
  int Rename(const std::string&, const std::string&) override { return 0; }
  int Link(const std::string&, const std::string&) override { return 0; }
  int MakeOwn(const std::string&, const std::string&) override { return 0; }
  int Replace(const std::string&, const std::string&, bool*, bool = true) override { return 0; }
  int Exchange(const std::string&, const std::string&, bool*) override { return 0; }
  int RenameNew(const std::string&, const std::string&) override { return 0; }
  int SetFileDate(const std::string&, uint16_t, uint16_t) override { return 0; }
  // A directory it said it made is one from then on, so what the run does
  // next in it is said as a real run would do it.
  int MakeDir(const std::string& dos) override;
  int RemoveDir(const std::string&) override { return 0; }
  bool Stat(const std::string& dos, FindEntry* out, int* err = nullptr) override;
  int ChangeDir(const std::string&) override { return 0; }
  int System(const std::string&, int64_t = -1) override { return 0; }

 private:
  std::string Key(const std::string& dos);
  std::set<std::string> made_;  // Linux paths, upper case, no trailing slash
};

}  // namespace mr

#endif
