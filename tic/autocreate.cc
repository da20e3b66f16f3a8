/*
 * Gives a new echo tag a file area copied from a template, a directory and a section in
 * MOSSFERN.INI. AutoCreateArea makes the directory first, then the record, and the section last,
 * so a run cut short before the section leaves a named record that the next run takes over. The
 * tag is used as it comes, so callers must ask AutoCreateTagSafe first.
 */
#include "tic/autocreate.h"

#include <cstring>

#include "areas/arealist.h"
#include "common/ini.h"
#include "platform/dospath.h"
#include "platform/error.h"
#include "tic/ticlog.h"
#include "tic/ticrun_state.h"

namespace mr {

// The unsigned type lets bytes above 0x7F pass instead of turning negative and failing the first
// test. That test also catches a zero byte, which strchr would otherwise match as the end of its
// list.
bool AutoCreateTagSafe(const std::string& tag) {
  if (tag.empty() || tag.size() > 40) return false;
  for (unsigned char c : tag)
    if (c <= 0x20 || c == 0x7F || strchr("\\/:[]=;\"*?<>|", c)) return false;
  return true;
}

namespace {

// The directory name: the tag's letters, digits, "_" and "-", upper case, at most 8.
std::string DirName(const std::string& tag) {
  // "my.echo_files" becomes "MYECHO_F"; a tag with no usable character becomes "AREA".
  std::string s;
  for (char c : UpperAscii(tag))
    if (((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') && s.size() < 8) s.push_back(c);
  return s.empty() ? "AREA" : s;
}

// Without a set directory, new ones go beside the template's: "C:\FILES\UTILS\" gives "C:\FILES\".
std::string BaseDir(const Hub& hub, const FILESrecord& tpl) {
  std::string base = hub.auto_create_dir;
  if (base.empty()) {
    base = tpl.FilePath.str();
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    const size_t cut = base.find_last_of("\\/:");
    base = cut == std::string::npos ? "" : base.substr(0, cut + 1);
  }
  if (!base.empty() && base.back() != '\\' && base.back() != ':') base += "\\";
  return base;
}

}  // namespace

bool AutoCreateArea(const Hub& hub, IniRef* ini, const std::string& tag, const std::string& description,
                    const FtnAddress& sender, int32_t* area, FILESrecord* record, bool dry_run) {
  AreaList<FILESrecord> areas;
  if (!areas.Open()) return false;
  FILESrecord tpl;
  if (!areas.Read(static_cast<uint32_t>(hub.auto_create), &tpl) || tpl.Name.len == 0) {
    ReportProblem("  Error - the AutoCreate template area " + std::to_string(hub.auto_create) +
           " does not exist; " + tag + " was not created and the TIC is kept.\n");
    return false;
  }
  uint32_t free_at = 0, n = 1;
  FILESrecord r;
  // The first empty record is noted, but the search goes on to the end, because an area already
  // bearing the tag may come later and must win.
  for (; areas.Read(n, &r); ++n) {
    if (r.Name.len != 0 && EqualNoCase(r.Name.str(), tag)) {
      free_at = n;
      *record = r;
      break;
    }
    if (r.Name.len == 0 && free_at == 0 && n != static_cast<uint32_t>(hub.auto_create)) free_at = n;
  }
  // A number in free_at may just mean an empty record, so the name decides whether an area was
  // found.
  const bool reuse = free_at != 0 && record->Name.len != 0 && EqualNoCase(record->Name.str(), tag);
  // No gap was found, and n now stands one past the last record, so the area is appended.
  if (free_at == 0) free_at = n;
  if (free_at > 65535) {
    ReportProblem("  Error - no area numbers are left for " + tag + "; the TIC is kept.\n");
    return false;
  }
  if (!reuse) {
    const std::string base = BaseDir(hub, tpl);
    const std::string name = DirName(tag);
    std::string dir = base + name;
    // A taken name keeps 6 characters and gets a number: "UTILITIE" becomes "UTILIT01", up to
    // "UTILIT99".
    for (int k = 1; PathExists(dir) && k < 100; ++k) dir = base + name.substr(0, 6) + (k < 10 ? "0" : "") + std::to_string(k);
    // The added 1 is for the closing backslash, which counts towards the 40 characters of the
    // path.
    if (PathExists(dir) || dir.size() + 1 > 40) {
      ReportProblem("  Error - no directory for " + tag + " could be chosen under " + base + "; the TIC is kept.\n");
      return false;
    }
    if (const int e = env().MakeDir(dir)) {
      ReportProblem("  Error - could not make " + dir + " (" + ErrorText(e) + "); the TIC is kept.\n");
      return false;
    }
    *record = tpl;
    record->Name.set(tag);
    record->FilePath.set(dir + "\\");
    if (!areas.Put(free_at, *record)) return false;
  }
  // The list must be closed without error before the section is written, or the section could
  // point to a record that was never stored.
  if (!areas.Close()) return false;
  std::vector<ConfigItem> items;
  ConfigItem it;
  it.key = "RAArea";
  it.value = std::to_string(free_at);
  items.push_back(it);
  it.key = "Links";
  it.value = FormatFtnAddress(sender);
  items.push_back(it);
  // The same item is filled again for each key, so both its fields must be set every time.
  if (!description.empty()) {
    it.key = "Description";
    it.value = description;
    items.push_back(it);
  }
  if (AppendIniGroup(ini, tag, items) != 1) {
    ReportProblem("  Error - could not add [" + tag + "] to MOSSFERN.INI; the TIC is kept.\n");
    return false;
  }
  Report(std::string(dry_run ? (reuse ? "  Would take the file area " : "  Would create the file area ")
                              : (reuse ? "  Took the file area " : "  Created the file area ")) + std::to_string(free_at) + " (" +
         tag + ") in " + record->FilePath.str() + " for the new echo, linked to " + FormatFtnAddress(sender) + ".\n");
  *area = static_cast<int32_t>(free_at);
  return true;
}

}  // namespace mr
