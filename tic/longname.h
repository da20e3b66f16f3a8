// Long file names of today's file echoes beside RemoteAccess's 8.3 file
// base. A TIC's long name is its File value when that is no 8.3 DOS name,
// else its Lfile (or Fullname) value. A file-base area keeps the file under
// an 8.3 name of one rule, and the pair in FDBn.LFN beside FDBn.TXT, so the
// same long name gets the same 8.3 name week after week.
//
// The rule: upper case; the first six characters of the name before its
// last dot that are letters, digits, "_" or "-" ("FILE" when none), "~" and
// a digit; the first three such characters of the last extension. ~1 to ~9,
// then five characters and ~10 to ~99, then four and ~100 to ~999: the first
// that names no other file of the area's directory or file base.
//
// FDBn.LFN is plain text, a line "SHORT<TAB>long" each (the long name coded
// as journal fields are, common/fieldcode.h), written whole through a
// temporary file and a rename before the file is placed: a run killed later
// leaves a line the next run takes again for the same long name.
#ifndef MOSSRAKE_TIC_LONGNAME_H
#define MOSSRAKE_TIC_LONGNAME_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace mr {

// An 8.3 name of DOS characters: what a FILESHDRrecord holds.
bool IsDosName(const std::string& name);
// A long name a TIC may bring: not empty, at most 255 bytes, no path (/, \,
// :), not "." or "..", no control byte and none of $ ` ( ) & ; | < > ! ' "
// * ? [ ] { } (a blank and bytes from 0x80 up are fine).
bool SafeLongName(const std::string& name);

std::string LongNameMapPath(int32_t area);

class LongNameMap {
 public:
  // An absent map is an empty one; false when it cannot be read.
  bool Load(int32_t area);
  std::string ShortOf(const std::string& long_name) const;  // "" when none
  std::string LongOf(const std::string& short_name) const;  // "" when none
  // Adds the pair and writes the map whole; false (the map as it was) on a failure.
  bool Add(const std::string& short_name, const std::string& long_name);

 private:
  int32_t area_ = 0;
  std::map<std::string, std::string> long_of_;  // by the 8.3 name, upper case
};

// The 8.3 name of the rule for a long name; in_use(candidate) tells a name
// another file has. Empty when every candidate is taken.
std::string ShortNameFor(const std::string& long_name, const std::function<bool(const std::string&)>& in_use);

// The 8.3 name of long_name in a file-base area whose directory is dir (a
// DOS path ending in "\"): the one FDBn.LFN gives it, else a new one of the
// rule, free in the directory, the file base and the map, noted in the map
// (not in a dry run). Empty (*why said) when none can be had.
std::string ShortNameInArea(int32_t area, const std::string& dir, const std::string& long_name, bool dry_run,
                            std::string* why);

}  // namespace mr

#endif
