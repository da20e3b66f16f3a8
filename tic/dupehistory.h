// DupeHistory: the (area, file, CRC-32) of every file forwarded or imported,
// oldest first, the last kDupeHistoryKeep of them count; a TIC whose key is
// there is a duplicate. The file is plain text, one key a line, appended a
// line at a time under the run lock, and written whole through a temporary
// file and a rename when it has grown to twice that (a line a kill left
// short is no key).
#ifndef MOSSRAKE_TIC_DUPEHISTORY_H
#define MOSSRAKE_TIC_DUPEHISTORY_H

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>

#include "platform/env.h"

namespace mr {

constexpr size_t kDupeHistoryKeep = 20000;

// "AREA|FILE|CRC": tag and name upper case, the CRC as 8 hex digits.
std::string DupeKey(const std::string& area, const std::string& file, uint32_t crc);

class DupeHistory {
 public:
  // An absent file is an empty history; false when it cannot be read.
  bool Load(const std::string& dos_path);
  bool Has(const std::string& key) const { return keys_.count(key) != 0; }
  // Adds the key (dropping the oldest past the bound) and writes the file;
  // false (the file as it was) when it cannot be written. The file stays
  // open for the next line (an open and a close for each TIC were a
  // twentieth of its cost).
  bool Add(const std::string& key);
  bool loaded() const { return !path_.empty(); }

 private:
  std::string path_;
  std::unique_ptr<File> append_;  // open for appending from the first line to the run's end
  std::deque<std::string> order_;
  std::set<std::string> keys_;
  size_t lines_ = 0;  // in the file, counted as it was read and appended
};

}  // namespace mr

#endif
