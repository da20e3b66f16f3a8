// EnvWrapper: an Env that hands every call to another one, so a wrapper
// (the dry run's) overrides only what it changes and works over whatever
// Env is installed, a test's included.
#ifndef MOSSRAKE_PLATFORM_ENV_WRAPPER_H
#define MOSSRAKE_PLATFORM_ENV_WRAPPER_H

#include "platform/env.h"

namespace mr {

// Holds one Env pointer and hands each call on with its arguments and result unchanged, keeping no
// state of its own, so whatever a call changes is changed in the target. A subclass's override is
// seen only by callers that come through the wrapper: where the target's methods call one another,
// they reach the target's own versions. A subclass that holds back Remove has therefore not held
// back Rename, Replace or System, and must override each call it wants to change.
class EnvWrapper : public Env {
 public:
  // The pointer is kept, not owned: the target must not be null and must outlive the wrapper,
  // since nothing here checks it or frees it.
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  void SetDrive(char letter, const std::string& dir) override { target_->SetDrive(letter, dir); }
  void ClearDrives() override { target_->ClearDrives(); }
  bool MapPath(const std::string& dos, std::string* out) override { return target_->MapPath(dos, out); }
  // Default arguments are taken from the static type the caller uses, not from the object, so the
  // ones written here must agree with Env's; otherwise the same short call would mean one thing
  // through an Env pointer and another through an EnvWrapper.
  std::unique_ptr<File> Open(const std::string& dos, const char* mode, int* err = nullptr) override {
    return target_->Open(dos, mode, err);
  }
  std::unique_ptr<File> OpenNullDevice(bool text, int* err) override { return target_->OpenNullDevice(text, err); }
  std::unique_ptr<File> CreateNew(const std::string& dos, bool text = false, int* err = nullptr) override {
    return target_->CreateNew(dos, text, err);
  }
  int Access(const std::string& dos, int kind) override { return target_->Access(dos, kind); }
  int Remove(const std::string& dos) override { return target_->Remove(dos); }
  int Rename(const std::string& from, const std::string& to) override { return target_->Rename(from, to); }
  int MakeDir(const std::string& dos) override { return target_->MakeDir(dos); }
  int RemoveDir(const std::string& dos) override { return target_->RemoveDir(dos); }
  int Link(const std::string& from, const std::string& to) override { return target_->Link(from, to); }
  int MakeOwn(const std::string& dos, const std::string& place) override { return target_->MakeOwn(dos, place); }
  // Both options go on explicitly, so a caller's false for follow_links reaches the target as
  // false.
  int Replace(const std::string& temp, const std::string& target, bool* owner_kept,
              bool follow_links = true) override {
    return target_->Replace(temp, target, owner_kept, follow_links);
  }
  int Exchange(const std::string& temp, const std::string& target, bool* owner_kept) override {
    return target_->Exchange(temp, target, owner_kept);
  }
  int RenameNew(const std::string& from, const std::string& to) override { return target_->RenameNew(from, to); }
  int SetFileDate(const std::string& dos, uint16_t date, uint16_t time) override {
    return target_->SetFileDate(dos, date, time);
  }
  std::string FollowLinks(const std::string& dos) override { return target_->FollowLinks(dos); }
  int Pid() override { return target_->Pid(); }
  std::string HostName() override { return target_->HostName(); }
  bool ProcessAlive(int pid) override { return target_->ProcessAlive(pid); }
  std::vector<FindEntry> Find(const std::string& pattern, int attr, int* err = nullptr) override {
    return target_->Find(pattern, attr, err);
  }
  bool Stat(const std::string& dos, FindEntry* out, int* err = nullptr) override {
    return target_->Stat(dos, out, err);
  }
  bool IsPlainFile(const std::string& dos) override { return target_->IsPlainFile(dos); }
  bool MapAbsolute(const std::string& dos, std::string* out) override { return target_->MapAbsolute(dos, out); }
  bool SameFile(const std::string& a, const std::string& b) override { return target_->SameFile(a, b); }
  int ChangeDir(const std::string& dos) override { return target_->ChangeDir(dos); }
  // The limit travels with the command: 1000 arrives as 1000, and one left out arrives as -1.
  int System(const std::string& command, int64_t max_file_bytes = -1) override {
    return target_->System(command, max_file_bytes);
  }
  int64_t Now() override { return target_->Now(); }
  int64_t MonotonicMs() override { return target_->MonotonicMs(); }
  void SleepMs(int ms) override { target_->SleepMs(ms); }
  void LocalNow(struct tm* out) override { target_->LocalNow(out); }
  bool GetEnv(const std::string& name, std::string* value) override { return target_->GetEnv(name, value); }
  void ForgetPaths() override { target_->ForgetPaths(); }
  void set_exact_names(bool on) override { target_->set_exact_names(on); }
  // The reference is to the target's own Console, so output through the wrapper and output through
  // the target meet in one object.
  Console& console() override { return target_->console(); }

 private:
  Env* target_;
};

}  // namespace mr

#endif
