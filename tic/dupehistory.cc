#include "tic/dupehistory.h"

#include <cerrno>
#include <cctype>
#include <cstdio>

#include "common/tempfile.h"
#include "platform/dospath.h"
#include "platform/env.h"
#include "tic/crc32.h"

namespace mr {

std::string DupeKey(const std::string& area, const std::string& file, uint32_t crc) {
  return UpperAscii(area) + "|" + UpperAscii(file) + "|" + CrcHex(crc);
}

namespace {

// A whole key: "...|" and eight hexadecimal digits at the end. A line a
// killed append left short is none.
bool WholeKey(const std::string& k) {
  if (k.size() < 11 || k[k.size() - 9] != '|') return false;
  for (size_t i = k.size() - 8; i < k.size(); ++i)
    if (!isxdigit(static_cast<unsigned char>(k[i]))) return false;
  return true;
}

}  // namespace

bool DupeHistory::Load(const std::string& dos_path) {
  path_ = dos_path;
  append_.reset();
  order_.clear();
  keys_.clear();
  lines_ = 0;
  std::string bytes;
  if (!ReadWhole(dos_path, &bytes, true)) return false;
  for (const std::string& k : TextLines(bytes)) {
    ++lines_;
    if (WholeKey(k) && keys_.insert(k).second) order_.push_back(k);
  }
  while (order_.size() > kDupeHistoryKeep) {
    keys_.erase(order_.front());
    order_.pop_front();
  }
  return true;
}

bool DupeHistory::Add(const std::string& key) {
  if (path_.empty() || Has(key)) return true;
  // One line appended a file; written whole (through a temporary file and a
  // rename) only when the file has grown to twice the keys kept, so a run of
  // thousands of TICs never rewrites the history for each.
  bool ok = false;
  if (lines_ + 1 <= 2 * kDupeHistoryKeep) {
    if (!append_) append_ = env().Open(path_, "ab");
    const std::string line = key + "\n";
    // In one write, so a kill leaves a whole line or a short one (no key).
    ok = append_ && append_->Write(line) == line.size() && append_->Flush();
    if (ok) ++lines_;
  }
  if (!ok) {
    append_.reset();  // opened afresh after a failure or the rewrite
    std::deque<std::string> order = order_;
    order.push_back(key);
    while (order.size() > kDupeHistoryKeep) order.pop_front();
    std::string s;
    for (const std::string& k : order) s += k + "\n";
    if (!WriteWhole(path_, s)) return false;
    lines_ = order.size();
  }
  keys_.insert(key);
  order_.push_back(key);
  while (order_.size() > kDupeHistoryKeep) {
    keys_.erase(order_.front());
    order_.pop_front();
  }
  return true;
}

}  // namespace mr
