// FdbFiles: the FDBn.IDX, .HDR and .TXT files a run appends to, kept open
// from one entry to the next while their names still name them. A file a
// node or a pack put in their place meanwhile is opened afresh, so nothing
// is ever appended to a file no name leads to; an entry costs a look and a
// write a file, not an open and a close.
#ifndef MOSSRAKE_FILEBASE_FDBFILES_H
#define MOSSRAKE_FILEBASE_FDBFILES_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace mr {

class FdbFiles {
 public:
  FdbFiles() = default;
  ~FdbFiles() { CloseAll(); }
  FdbFiles(const FdbFiles&) = delete;
  FdbFiles& operator=(const FdbFiles&) = delete;

  // The file kept for path while path still names it; null otherwise (and
  // the kept one is closed).
  std::unique_ptr<File> Take(const std::string& path);
  // Keeps f, written out, for the next entry: at most kKept files (three
  // areas' worth), the one kept longest goes first.
  void Keep(const std::string& path, std::unique_ptr<File> f);
  void CloseAll();

 private:
  static constexpr size_t kKept = 9;
  std::vector<std::pair<std::string, std::unique_ptr<File>>> kept_;
};

}  // namespace mr

#endif
