/*
 * Looks for a file's base name in the area indexes, in ascending order, and stops at the first
 * area that lists it. The settings are loaded once per search; the exclude list can then pass over
 * areas or end the search early, and a run's name set can spare the reading of indexes that cannot
 * hold the name. An index that cannot be read is reported and flagged through incomplete, but the
 * search goes on with the next area. The check by CRC stands apart and reads the header files
 * instead.
 */
#include "filebase/dupes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/config.h"
#include "common/gopen.h"
#include "common/ini.h"
#include "common/numbers.h"
#include "common/ranames.h"
#include "common/record_io.h"
#include "common/records.h"
#include "filebase/dupeindex.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/env.h"
#include "platform/error.h"

namespace mr {

int check_dupe_area(const IniFile& ra_ini, int current_area) {
  char buf[21];
  memset(buf, 0, sizeof buf);
  IniString(ra_ini, "DuplicateExcludeList", std::to_string(current_area), buf, 20);
  std::string v = UpperAscii(buf);
  if (v == "YES") return -1;
  if (v == "STOP") return -2;
  size_t at = v.find("SKIP");
  // The number after SKIP is the result itself, so "SKIP 5" gives 5, a bare "SKIP" gives 0 (the
  // area is searched) and "skip -2" gives -2, the same as STOP.
  if (at != std::string::npos) return static_cast<int16_t>(Atol32(v.c_str() + at + 4));
  return 0;
}

bool IndexListsName(const std::string& idx_path, const std::string& key, bool* failed) {
  // A path that ends in a backslash has no base name; it must not match an index entry with an
  // empty name.
  if (key.empty()) return false;
  std::unique_ptr<File> f = OpenShared(idx_path, "rb");
  if (!f) {
    // A missing index is an area without files; anything else is said.
    if (errno != ENOENT && errno != ENOTDIR) {
      console().Problem("\n" + Bullet("Could not open ") + idx_path + " (" + ErrorText(errno) + "); it was not searched.\n");
      if (failed) *failed = true;
    }
    return false;
  }
  bool found = false;
  const bool read = ScanRecords(f.get(), FILESIDXrecord::kSize, [&](const uint8_t* rec) {
    // Returning false ends the scan at the first hit.
    found = IdxNameIs(rec, key);
    return !found;
  });
  if (!read) {
    console().Problem("\n" + Bullet("Could not read ") + idx_path + " (" + ErrorText(errno) + "); it was not searched.\n");
    if (failed) *failed = true;
  }
  return found;
}

// The area number written in place: backspaces over the previous one on a
// terminal, nothing at all when the output is redirected.
class AreaCounter {
 public:
  AreaCounter() : tty_(console().StdoutIsTerminal()) {}
  void Show(int n) {
    if (!tty_) return;
    std::string s = std::to_string(n);
    // The width of the number last shown says how many characters to go back over: one from 9 to
    // 10, two from 10 to 11.
    console().OutCounter(shown_, s);
    shown_ = s.size();
  }
 private:
  bool tty_;
  size_t shown_ = 0;
};

int dupe_check(const IniFile& ra_ini, const std::string& full_file_name, int delete_file, int exclude,
               bool* incomplete, DupeIndex* names, int* areas_seen) {
  const std::string key = BaseName(full_file_name);
  FindEntry fe;
  // Both early returns report a duplicate without searching, and they come before the deletion
  // below, so the file itself is left alone.
  if (!env().Stat(FilesRaPath(), &fe)) {
    console().Problem("\n" + Bullet("FILES.RA was not found in ") + std::string(config.RAPath) + ".\n");
    return kDuplicate;
  }
  if (!NeedFileBase()) return kDuplicate;
  // The division drops an incomplete record at the end of FILES.RA.
  const int areas = static_cast<int>(fe.size / FILESrecord::kSize);
  if (areas_seen) *areas_seen = areas;
  console().Out("\n Searching Area: ");
  AreaCounter counter;
  bool found = false;
  // In a TIC run the name set says where the name may be; only those areas
  // are read, and the screen shows the same numbers as the plain search.
  std::vector<int> maybe;
  if (names) maybe = names->Candidates(key, areas);
  for (int n = 1; n <= areas && !found;) {
    // The exclude list is looked up only when it is in use (an INI lookup
    // per area per TIC otherwise).
    const int r = exclude != 0 ? check_dupe_area(ra_ini, n) : 0;
    if (r != 0) {
      if (r == -2) break;
      // The area itself is passed over along with the r after it: 5 at area 10 goes on with area
      // 16. An excluded area (-1) moves on by one.
      n += r > 0 ? r + 1 : 1;
      continue;
    }
    counter.Show(n);
    // The binary search relies on Candidates returning its areas in ascending order. The set
    // stores an area in 16 bits, so areas above 65535 are read directly.
    if (!names || n > 65535 || std::binary_search(maybe.begin(), maybe.end(), n))
      found = IndexListsName(FdbLower(Fdb::kIdx, static_cast<uint32_t>(n)), key, incomplete);
    ++n;
  }
  if (!found) {
    console().Out("\n\n" + Bullet("No duplicate found.\n"));
    return 0;
  }
  // The result stays kDuplicate whether or not the file could be deleted.
  if (delete_file == 1) {
    int e = env().Remove(full_file_name);
    if (e == 0) {
      console().Out("\n\n" + Bullet("Duplicate found and deleted.\n"));
    } else {
      console().Problem("\n\n" + Bullet("Duplicate found, but it could not be deleted: ") + std::string(ErrorText(e)) +
                ".\n");
    }
  } else {
    console().Out("\n\n" + Bullet("Duplicate found.\n"));
  }
  return kDuplicate;
}

bool ListedWithCrc(const std::string& name, uint32_t crc, int areas, DupeIndex* names) {
  std::vector<int> maybe;
  if (names) {
    maybe = names->Candidates(name, areas);
  } else {
    for (int a = 1; a <= areas; ++a) maybe.push_back(a);
  }
  for (int a : maybe) {
    // The list is ascending in both cases, so the first number too large ends the loop.
    if (a > 65535) break;
    std::unique_ptr<File> h = OpenShared(FdbLower(Fdb::kHdr, static_cast<uint32_t>(a)), "rb");
    if (!h) continue;
    bool found = false;
    ScanRecords(h.get(), FILESHDRrecord::kSize, [&](const uint8_t* rec) {
      FILESHDRrecord r;
      Decode(rec, &r);
      found = EqualNoCase(r.Name.str(), name) && static_cast<uint32_t>(r.CRC32) == crc;
      return !found;
    });
    if (found) return true;
  }
  return false;
}

int dupe_search(const std::string& full_file_name, int delete_file, int exclude, bool* incomplete,
                DupeIndex* names) {
  const IniRef loaded = LoadIni("mossrake.ini");
  const IniFile none;
  const IniFile& ra_ini = loaded ? *loaded : none;
  int result = 0;
  // Only a literal "*.*" selects pattern mode; "*.ZIP" is looked up as a name. In pattern mode the
  // result stays 0 whatever is found: the outcome for each file is on the console.
  if (full_file_name.find("*.*") == std::string::npos) {
    result = dupe_check(ra_ini, full_file_name, delete_file, exclude, incomplete, names);
  } else {
    SplitPath sp = FnSplit(full_file_name);
    for (const FindEntry& e : env().Find(full_file_name, 0)) {
      std::string path = sp.drive + sp.dir + e.name;
      console().Out("\n" + Bullet("Searching for: ") + path);
      dupe_check(ra_ini, path, delete_file, exclude);
    }
  }
  return result;
}

}  // namespace mr
