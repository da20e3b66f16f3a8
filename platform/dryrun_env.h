// The Env of a dry run: everything may be read, nothing is changed. Files
// opened for writing are opened for reading (or stand in for an empty file)
// and what is written to them is dropped; deletions, renames, new
// directories and commands only answer that they worked.
#ifndef MOSSRAKE_PLATFORM_DRYRUN_ENV_H
#define MOSSRAKE_PLATFORM_DRYRUN_ENV_H

#include "platform/env.h"

namespace mr {

class DryRunEnv : public Env {
 public:
  explicit DryRunEnv(const Env& real) : real_(const_cast<Env*>(&real)) { CopyDrivesFrom(real); }
  // What a dry run says is said by the real console (counted there).
  void Out(const std::string& s) override { real_->Out(s); }
  void Summary(const std::string& s) override { real_->Summary(s); }
  std::unique_ptr<File> Open(const std::string& dos, const char* mode, int* err = nullptr) override;
  std::unique_ptr<File> CreateNew(const std::string& dos, bool text = false, int* err = nullptr) override;
  int Remove(const std::string&) override { return 0; }
  int Rename(const std::string&, const std::string&) override { return 0; }
  int Link(const std::string&, const std::string&) override { return 0; }
  int Replace(const std::string&, const std::string&, bool*) override { return 0; }
  int MakeDir(const std::string&) override { return 0; }
  int ChangeDir(const std::string&) override { return 0; }
  int System(const std::string&) override { return 0; }
  bool DiscardsWrites() override { return true; }

 private:
  Env* real_;
};

}  // namespace mr

#endif
