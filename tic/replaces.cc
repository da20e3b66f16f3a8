/*
 * Marks the entries of a replaced file as deleted, in place, so no record moves. replaces turns
 * the ReplacesAreas text into area numbers, and replace_area scans the header file of each from
 * its first record on. The entry just appended is handed down to that scan, which passes over it.
 */
#include "tic/replaces.h"

#include <cerrno>
#include <cstring>

#include "common/gopen.h"
#include "common/numbers.h"
#include "common/ranames.h"
#include "common/record_io.h"
#include "common/records.h"
#include "platform/dospath.h"
#include "platform/error.h"
#include "platform/wildcard.h"
#include "tic/ticlog.h"

namespace mr {

namespace {

// A pattern whose name (before the dot) holds at least three characters
// that are no wildcard: "*.*" or "*.ZIP" from a sender would empty an area.
bool NarrowPattern(const std::string& p) {
  int literal = 0;
  // Without a dot the whole text counts. "AB*.ZIP" has two literals and is refused; "NODEDIFF.A*"
  // has eight and passes.
  for (char c : p.substr(0, p.find('.')))
    if (c != '*' && c != '?') ++literal;
  return literal >= 3;
}

}  // namespace

// Returns 1 once the header file was opened, even if nothing matched or a write failed.
int replace_area(uint16_t area, const std::string& TICReplaces, const AddedEntry& just_added) {
  if (area < 1) return 0;
  const std::string name = UpperAscii(TICReplaces);
  // "NODEDIFF.A*" as the nodelist echoes send it: DOS wildcard rules.
  const bool pattern = name.find_first_of("*?") != std::string::npos;
  if (pattern && !NarrowPattern(name)) {
    ReportWarning("    " + name + " would match nearly every file; nothing is marked.\n");
    return 0;
  }
  std::unique_ptr<File> f = OpenShared(FdbDirect(Fdb::kHdr, area), "r+b");
  if (!f) {
    if (errno != ENOENT && errno != ENOTDIR)
      ReportProblem("    Could not open the header file of area " + std::to_string(area) + " (" + ErrorText(errno) + ").\n");
    return 0;
  }
  FILESHDRrecord r;
  for (int64_t j = 0;; ++j) {
    const int64_t pos = j * static_cast<int64_t>(FILESHDRrecord::kSize);
    if (!f->Seek(pos) || !ReadRecord(f.get(), &r)) break;
    if (pattern ? !DosMatch(name, r.Name.str()) : !EqualNoCase(r.Name.str(), name)) continue;
    if (just_added.area == area && just_added.index == j) continue;
    if (pattern && (r.Attrib & kFileDeleted)) continue;  // marked by an earlier week already
    // The name as this step has made it: upper case.
    Report("    Marking " + (pattern ? UpperAscii(r.Name.str()) : name) + " in area " + std::to_string(area) +
           " for deletion.\n");
    r.Attrib = static_cast<uint8_t>(r.Attrib | kFileDeleted);
    // Reading left the file behind record j; without going back to pos the next record would be
    // overwritten.
    if (!f->Seek(pos) || !WriteRecord(f.get(), r) || !f->Flush()) {
      ReportProblem("    Could not mark it in area " + std::to_string(area) + ".\n");
      break;
    }
  }
  if (f->error() || !f->Close())
    ReportProblem("    Could not read or write the header file of area " + std::to_string(area) + " (" + ErrorText(errno) +
           ").\n");
  return 1;
}

void replaces(const std::string& TICReplaces, const DefaultTICSettings& TS,
              const AddedEntry& just_added) {
  Report("  Replacing " + TICReplaces + "...\n");
  const std::string areas = UpperAscii(TS.ReplacesAreas);
  // Found anywhere in the text, so "small" chooses ALL as well.
  if (areas.find("ALL") != std::string::npos) {
    std::unique_ptr<File> f = OpenShared(FilesRaPath(), "rb");
    if (!f) return;
    FILESrecord r;
    std::vector<uint16_t> chosen;
    // The area number is the record's place, from 1, so unused records are counted too. A 16-bit n
    // would wrap at 65535 and never end the loop.
    for (uint32_t n = 1; n <= 65535 && ReadRecord(f.get(), &r); ++n)
      if (r.Name.len != 0 && r.Attrib == 0) chosen.push_back(static_cast<uint16_t>(n));
    f.reset();
    for (uint16_t n : chosen) replace_area(n, TICReplaces, just_added);
    return;
  }
  // The blank in front lets the first number be found like the others: " 1 2" gives areas 1 and 2.
  const std::string list = " " + TS.ReplacesAreas;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == ' ')
      replace_area(static_cast<uint16_t>(Atol32(list.c_str() + i + 1)), TICReplaces, just_added);
}

}  // namespace mr
