/*
 * Keeps open files in a short list ordered by age: taking one out passes its ownership to the
 * caller, who hands it back after use to have it kept again as the newest.
 */
#include "filebase/fdbfiles.h"

namespace mr {

std::unique_ptr<File> FdbFiles::Take(const std::string& path) {
  for (size_t i = 0; i < kept_.size(); ++i) {
    if (kept_[i].first != path) continue;
    std::unique_ptr<File> f = std::move(kept_[i].second);
    // Off the list before the check, so a file its name no longer leads to is not found again.
    kept_.erase(kept_.begin() + static_cast<long>(i));
    if (StillNames(path, *f)) return f;
    f->Close();  // written out when it was kept: nothing is lost here
    return nullptr;
  }
  return nullptr;
}

void FdbFiles::Keep(const std::string& path, std::unique_ptr<File> f) {
  if (!f || f->inode() == 0) return;
  if (kept_.size() >= kKept) {
    kept_.front().second->Close();
    kept_.erase(kept_.begin());
  }
  kept_.emplace_back(path, std::move(f));
}

void FdbFiles::CloseAll() {
  for (auto& k : kept_) k.second->Close();
  kept_.clear();
}

}  // namespace mr
