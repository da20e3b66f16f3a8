#include "filebase/dupeindex.h"

#include <algorithm>
#include <cmath>

#include "common/gopen.h"
#include "common/ranames.h"
#include "common/record_io.h"
#include "common/records.h"
#include "platform/env.h"

namespace mr {

static uint64_t RecordHash(const uint8_t* rec) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < FILESIDXrecord::kSize; ++i) h = (h ^ rec[i]) * 1099511628211ull;
  return h;
}

uint64_t NameHash48(const std::string& name) { return HashNoCase(name.data(), name.size()) >> 16; }

void DupeIndex::ReadArea(int n, int64_t from, int64_t to) {
  constexpr size_t kRec = FILESIDXrecord::kSize;
  std::unique_ptr<File> f = OpenShared(FdbLower(Fdb::kIdx, static_cast<uint32_t>(n)), "rb");
  Area& a = areas_[static_cast<size_t>(n)];
  // An index that is there but cannot be read stays a candidate for every
  // name, so the plain search reads it and says it could not.
  a.unreadable = !f;
  if (a.unreadable) return;
  // Read with the new records, the one read last must still be there: else
  // the file was rewritten meanwhile and is read again from its start.
  bool check = from > 0;
  int64_t pos = check ? from - static_cast<int64_t>(kRec) : 0;
  // A TIC's refresh reads a record or two: the buffer grows to what is read.
  std::vector<uint8_t> buf;
  // Up to the size the check saw; what comes after is read next time.
  while (pos + static_cast<int64_t>(kRec) <= to) {
    const size_t want = std::min(kRec * 1024, static_cast<size_t>(to - pos) / kRec * kRec);
    if (buf.size() < want) buf.resize(want);
    const size_t got = f->ReadAt(pos, buf.data(), want);
    if (f->error()) {
      a.unreadable = true;
      break;
    }
    size_t i = 0;
    if (check) {
      check = false;
      if (got < kRec || RecordHash(buf.data()) != a.last) {
        DropArea(n);
        pos = 0;
        continue;
      }
      i = kRec;
    }
    for (; i + kRec <= got; i += kRec) {
      pending_.push_back(NameHash48(IdxName(buf.data() + i)) << 16 | static_cast<uint64_t>(n));
      a.last = RecordHash(buf.data() + i);
    }
    pos += static_cast<int64_t>(got / kRec * kRec);
    a.indexed = pos;
    if (got < want) break;  // shorter than it was: the rest next time
  }
}

void DupeIndex::DropArea(int n) {
  auto other = [n](uint64_t v) { return static_cast<int>(v & 0xFFFF) == n; };
  sorted_.erase(std::remove_if(sorted_.begin(), sorted_.end(), other), sorted_.end());
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(), other), pending_.end());
  areas_[static_cast<size_t>(n)].indexed = 0;
}

void DupeIndex::RefreshArea(int n) {
  FindEntry fe;
  const bool there = env().Stat(FdbLower(Fdb::kIdx, static_cast<uint32_t>(n)), &fe);
  const int64_t size = there ? fe.size : 0;
  Area& a = areas_[static_cast<size_t>(n)];
  if (size == a.indexed && (!there || (fe.inode == a.inode && fe.mtime_ns == a.mtime_ns))) return;
  // Shorter, another file or written without growing: rewritten meanwhile,
  // so it is read again. Otherwise only what was appended is read (and the
  // read sees whether the last record read is still where it was).
  if (a.indexed > 0 && (size <= a.indexed || fe.inode != a.inode)) DropArea(n);
  a.inode = fe.inode;
  a.mtime_ns = fe.mtime_ns;
  if (a.indexed > 0 || size >= static_cast<int64_t>(FILESIDXrecord::kSize)) ReadArea(n, a.indexed, size);
}

void DupeIndex::Refresh(int areas) {
  if (static_cast<int>(areas_.size()) < areas + 1) areas_.resize(static_cast<size_t>(areas) + 1);
  const int64_t now = env().Now();
  if (now != looked_ || areas != looked_areas_) {
    for (int n = 1; n <= areas && n <= 65535; ++n) RefreshArea(n);
    looked_ = now;
    looked_areas_ = areas;
  } else {
    for (int n : wrote_)
      if (n >= 1 && n <= areas && n <= 65535) RefreshArea(n);
  }
  wrote_.clear();
  // The names added since the last merge are searched one by one, the
  // merge moves the whole index: it comes when the two cost about the same.
  const size_t merge_at = std::max<size_t>(64, 2 * static_cast<size_t>(std::sqrt(static_cast<double>(sorted_.size()))));
  if (pending_.size() > merge_at) {
    std::sort(pending_.begin(), pending_.end());
    size_t mid = sorted_.size();
    sorted_.insert(sorted_.end(), pending_.begin(), pending_.end());
    std::inplace_merge(sorted_.begin(), sorted_.begin() + static_cast<long>(mid), sorted_.end());
    pending_.clear();
  }
}

void DupeIndex::Appended(int n, const std::string& rec, int64_t from, const FindEntry& after) {
  constexpr int64_t kRec = static_cast<int64_t>(FILESIDXrecord::kSize);
  if (n < 1 || n > 65535 || static_cast<size_t>(n) >= areas_.size() || rec.size() != FILESIDXrecord::kSize) return;
  Area& a = areas_[static_cast<size_t>(n)];
  // Anything else (the set behind, another writer's record beside ours, a
  // new file) is for the next search's look.
  if (a.unreadable || a.indexed != from || after.size != from + kRec || (from > 0 && after.inode != a.inode)) return;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(rec.data());
  pending_.push_back(NameHash48(IdxName(p)) << 16 | static_cast<uint64_t>(n));
  a.last = RecordHash(p);
  a.indexed = after.size;
  a.inode = after.inode;
  a.mtime_ns = after.mtime_ns;
  wrote_.erase(std::remove(wrote_.begin(), wrote_.end(), n), wrote_.end());
}

std::vector<int> DupeIndex::Candidates(const std::string& key, int areas) {
  Refresh(areas);
  std::vector<int> out;
  if (key.empty()) return out;
  const uint64_t lo = NameHash48(key) << 16, hi = lo | 0xFFFF;
  for (auto it = std::lower_bound(sorted_.begin(), sorted_.end(), lo); it != sorted_.end() && *it <= hi; ++it)
    out.push_back(static_cast<int>(*it & 0xFFFF));
  for (uint64_t v : pending_)
    if (v >= lo && v <= hi) out.push_back(static_cast<int>(v & 0xFFFF));
  for (size_t n = 1; n < areas_.size(); ++n)
    if (areas_[n].unreadable) out.push_back(static_cast<int>(n));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace mr
