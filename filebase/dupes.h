// The duplicate search: is a file of this name listed in any area's
// FDBn.IDX? [DuplicateExcludeList] of mossrake.ini keeps areas out.
// Result 15 for a duplicate (and when FILES.RA is missing), 0 otherwise.
#ifndef MOSSRAKE_FILEBASE_DUPES_H
#define MOSSRAKE_FILEBASE_DUPES_H

#include <cstdint>
#include <string>

#include "common/ini.h"
#include "filebase/dupeindex.h"

namespace mr {

constexpr int kDuplicate = 15;

// Loads mossrake.ini itself; "*.*" in the name is pattern mode.
// *incomplete (when given) is set when an index that is there could not be
// read: then "no duplicate" is not known.
// names: a run's name set, which says where a name may be listed (null:
// every area is read).
int dupe_search(const std::string& full_file_name, int delete_file, int exclude, bool* incomplete = nullptr,
                DupeIndex* names = nullptr);
// One file, with mossrake.ini as loaded. *areas (when given): FILES.RA's
// area count as the search found it.
int dupe_check(const IniFile& ra_ini, const std::string& full_file_name, int delete_file, int exclude,
               bool* incomplete = nullptr, DupeIndex* names = nullptr, int* areas = nullptr);
// Whether an area's FDBn.HDR lists the name with this CRC-32: a listed name
// that is this very file again. areas: FILES.RA's count, as dupe_check
// found it; names (when given) says which areas may list the name.
bool ListedWithCrc(const std::string& name, uint32_t crc, int areas, DupeIndex* names);
// [DuplicateExcludeList] of mossrake.ini: -1 excluded, -2 stop, n > 0 skip
// n more, 0 searched.
int check_dupe_area(const IniFile& ra_ini, int current_area);

// Whether the index file lists the name (case-insensitive); false when it
// cannot be opened or read (*failed set, when given; a missing one is none).
bool IndexListsName(const std::string& idx_path, const std::string& key, bool* failed = nullptr);

}  // namespace mr

#endif
