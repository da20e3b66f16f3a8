/*
 * Gives a long file name an 8.3 name within one file area and remembers the pair in a text file
 * kept per area. ShortNameInArea loads that map, returns the name given earlier if there is one,
 * and otherwise lets ShortNameFor try numbered candidates until one is free. The new pair is
 * written out before the name is returned, except in a dry run.
 */
#include "tic/longname.h"

#include <cstring>

#include "common/fieldcode.h"
#include "common/gopen.h"
#include "common/record_io.h"
#include "common/records.h"
#include "common/ranames.h"
#include "common/tempfile.h"
#include "platform/dospath.h"
#include "platform/env.h"
#include "platform/error.h"

namespace mr {

namespace {

// The c > 0x20 test also keeps a zero byte from strchr, which would find the string's terminator.
// Bytes above 0x7F pass.
bool DosChar(unsigned char c) { return c > 0x20 && c != 0x7F && !strchr("\"*+,./:;<=>?[\\]|", c); }

bool ShortChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// n counts characters kept, not read: "my file.v2" with n = 6 gives MYFILE.
std::string Keep(const std::string& s, size_t n) {
  std::string out;
  for (char c : UpperAscii(s))
    if (ShortChar(c) && out.size() < n) out.push_back(c);
  return out;
}

}  // namespace

// "README" passes and "README." does not. In "a.b.c" the extension is "b.c", short enough, but its
// dot fails DosChar. Letter case is not looked at.
bool IsDosName(const std::string& name) {
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || (dot != std::string::npos && ext.empty())) return false;
  for (unsigned char c : base + ext)
    if (!DosChar(c)) return false;
  return true;
}

// Spaces and bytes above 0x7F are allowed, unlike the characters listed here.
bool SafeLongName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || strchr("/\\:$`()&;|<>!'\"*?[]{}", c)) return false;
  return true;
}

// Relies on the FdbDirect path ending in a three-letter extension, which is cut off and replaced.
std::string LongNameMapPath(int32_t area) {
  std::string p = FdbDirect(Fdb::kTxt, static_cast<uint32_t>(area));
  return p.substr(0, p.size() - 3) + "LFN";
}

// Must succeed before Add, which writes to the area set here. After a failure the map is empty,
// and an Add would write a file holding just the new pair.
bool LongNameMap::Load(int32_t area) {
  area_ = area;
  long_of_.clear();
  std::string bytes;
  if (!ReadWhole(LongNameMapPath(area), &bytes, true)) return false;
  for (const std::string& line : TextLines(bytes)) {
    const size_t tab = line.find('\t');
    std::string long_name;
    if (tab == std::string::npos || !DecodeField(line.substr(tab + 1), &long_name)) continue;  // a torn line
    long_of_[UpperAscii(line.substr(0, tab))] = long_name;
  }
  return true;
}

// Compares case exactly, so Foo.text and foo.text are two long names with a short name each.
std::string LongNameMap::ShortOf(const std::string& long_name) const {
  for (const auto& kv : long_of_)
    if (kv.second == long_name) return kv.first;
  return "";
}

std::string LongNameMap::LongOf(const std::string& short_name) const {
  auto it = long_of_.find(UpperAscii(short_name));
  return it == long_of_.end() ? "" : it->second;
}

// Works on a copy, so a failed write leaves the map in memory as it was. The whole file is
// rewritten, and lines Load skipped drop out of it.
bool LongNameMap::Add(const std::string& short_name, const std::string& long_name) {
  std::map<std::string, std::string> next = long_of_;
  next[UpperAscii(short_name)] = long_name;
  std::string text;
  for (const auto& kv : next) text += kv.first + "\t" + EncodeField(kv.second) + "\r\n";
  if (!WriteWhole(LongNameMapPath(area_), text)) return false;
  long_of_ = next;
  return true;
}

namespace {

// Entries marked deleted count as well, so their names are not given out again. The scan has to
// stop at a match, or the next record would overwrite found.
bool ListedInArea(int32_t area, const std::string& name) {
  std::unique_ptr<File> h = OpenShared(FdbDirect(Fdb::kHdr, static_cast<uint32_t>(area)), "rb");
  if (!h) return false;
  bool found = false;
  ScanRecords(h.get(), FILESHDRrecord::kSize, [&](const uint8_t* rec) {
    FILESHDRrecord r;
    Decode(rec, &r);
    found = EqualNoCase(r.Name.str(), name);
    return !found;
  });
  return found;
}

}  // namespace

// dir must end in a separator, since names are appended to it directly. An empty result means
// failure, with the reason in *why. A dry run reserves nothing, so a later call may choose another
// name.
std::string ShortNameInArea(int32_t area, const std::string& dir, const std::string& long_name, bool dry_run,
                            std::string* why) {
  LongNameMap map;
  if (!map.Load(area)) {
    *why = "could not read " + LongNameMapPath(area) + " (" + ErrorText(errno) + ")";
    return "";
  }
  std::string short_name = map.ShortOf(long_name);
  if (!short_name.empty()) return short_name;
  short_name = ShortNameFor(long_name, [&](const std::string& n) {
    return !map.LongOf(n).empty() || PathExists(dir + n) || ListedInArea(area, n);
  });
  if (short_name.empty()) {
    *why = "no 8.3 name is free for " + long_name + " in area " + std::to_string(area);
    return "";
  }
  if (!dry_run && !map.Add(short_name, long_name)) {
    *why = "could not write " + LongNameMapPath(area) + " (" + ErrorText(errno) + ")";
    return "";
  }
  return short_name;
}

// "holiday photos.jpeg" gives HOLIDA~1.JPE; at n = 10 the longer tail cuts the base to
// HOLID~10.JPE, keeping it within 8 characters. A name whose only dot comes first, such as
// .bashrc, has no extension and gives BASHRC~1. After 999 names in use the result is empty.
std::string ShortNameFor(const std::string& long_name, const std::function<bool(const std::string&)>& in_use) {
  const size_t dot = long_name.rfind('.');
  std::string base = Keep(dot == std::string::npos || dot == 0 ? long_name : long_name.substr(0, dot), 6);
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : Keep(long_name.substr(dot + 1), 3);
  if (base.empty()) base = "FILE";
  for (int n = 1; n < 1000; ++n) {
    const std::string tail = "~" + std::to_string(n);
    const std::string name = base.substr(0, 8 - tail.size()) + tail + (ext.empty() ? "" : "." + ext);
    if (!in_use(name)) return name;
  }
  return "";
}

}  // namespace mr
