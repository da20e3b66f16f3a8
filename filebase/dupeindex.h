// The run-wide name set of the duplicate search: the names listed in every
// area's FDBn.IDX, read once per run and then only what the files gained
// (a file that shrank is read again). Names are kept as 48-bit hashes with
// their area; a hit is confirmed by reading that one area, so the answer is
// exactly the plain search's for every name the set holds. Every index is
// looked at again once a second, and an area the run itself wrote at the
// next search: a TIC costs no look at 10,000 index files, and a node's
// upload in between is seen within the second.
#ifndef MOSSRAKE_FILEBASE_DUPEINDEX_H
#define MOSSRAKE_FILEBASE_DUPEINDEX_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"

namespace mr {

class DupeIndex {
 public:
  // The areas 1..areas whose index files list the key (by hash), ascending.
  std::vector<int> Candidates(const std::string& key, int areas);
  // This run added to area n's index: it is looked at by the next search.
  void Wrote(int n) { wrote_.push_back(n); }
  // This run appended the record rec (FILESIDXrecord::kSize bytes) at
  // offset from of area n's index, which is now as after says: when the set
  // held that index up to from, it takes the record and needs no look.
  void Appended(int n, const std::string& rec, int64_t from, const FindEntry& after);

 private:
  struct Area {
    int64_t indexed = 0;  // bytes of FDBn.IDX already in the set
    uint64_t inode = 0;
    int64_t mtime_ns = 0;
    uint64_t last = 0;    // hash of the last record read, to see a rewrite
    bool unreadable = false;
  };
  void Refresh(int areas);
  void RefreshArea(int n);
  // Adds the records of [from, to) once the one before from is seen to be
  // the one read last (else the whole file, rewritten meanwhile).
  void ReadArea(int n, int64_t from, int64_t to);
  void DropArea(int n);
  std::vector<Area> areas_;
  std::vector<uint64_t> sorted_;   // hash << 16 | area
  std::vector<uint64_t> pending_;  // added since the last merge
  std::vector<int> wrote_;         // areas written since the last search
  int64_t looked_ = -1;            // Env::Now() of the last look at every area
  int looked_areas_ = 0;           // and the area count it covered
};

uint64_t NameHash48(const std::string& name);

}  // namespace mr

#endif
