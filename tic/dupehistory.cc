#include "tic/dupehistory.h"

#include <cerrno>
#include <cstdio>

#include "common/tempfile.h"
#include "platform/dospath.h"
#include "platform/env.h"

namespace mr {

std::string DupeKey(const std::string& area, const std::string& file, uint32_t crc) {
  char hex[16];
  snprintf(hex, sizeof hex, "%08X", crc);
  return UpperAscii(area) + "|" + UpperAscii(file) + "|" + hex;
}

bool DupeHistory::Load(const std::string& dos_path) {
  path_ = dos_path;
  order_.clear();
  keys_.clear();
  std::string bytes;
  if (!ReadWhole(dos_path, &bytes, true)) return false;
  for (const std::string& k : TextLines(bytes))
    if (!k.empty() && keys_.insert(k).second) order_.push_back(k);
  return true;
}

bool DupeHistory::Add(const std::string& key) {
  if (path_.empty() || Has(key)) return true;
  std::deque<std::string> order = order_;
  order.push_back(key);
  while (order.size() > kDupeHistoryKeep) order.pop_front();
  std::string s;
  for (const std::string& k : order) s += k + "\n";
  if (!WriteWhole(path_, s)) return false;
  keys_.insert(key);
  while (order_.size() + 1 > kDupeHistoryKeep) {
    keys_.erase(order_.front());
    order_.pop_front();
  }
  order_.push_back(key);
  return true;
}

}  // namespace mr
