/*
 * Reads ini files into groups of keys and values, answers lookups in them and writes changes back.
 * LoadIni parses a file through ParseLine, or hands out the parsed root it cached while the file's
 * stamp stays the same; the Ini functions work on such a root. The Config functions do the same
 * for one process-wide file, which OpenConfigFile must load first. Writers put the new text on
 * disk before they swap in a new root, then bring the cache in line. Success is 1 and failures are
 * negative codes.
 */
#include "common/ini.h"

#include <cstring>
#include <cerrno>
#include <map>
#include <set>
#include <memory>
#include <new>

#include "common/numbers.h"
#include "common/tempfile.h"
#include "platform/dospath.h"
#include "platform/env.h"

namespace mr {

// Blanks go first, then up to two line-end characters, so "a \r\n" comes out as "a " with its
// blank; IniString trims once more and drops it. Tabs stay, unlike in alltrim.
void BKWConfigAllTrim(char* text) {
  size_t n = strlen(text);
  size_t lead = 0;
  while (lead < n && text[lead] == ' ') ++lead;
  if (lead) {
    memmove(text, text + lead, n - lead + 1);
    n -= lead;
  }
  while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
  for (int k = 0; k < 2; ++k)
    if (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = 0;
}

// Cuts the text in place: zeros written over '=' and ';' turn the line into separate C strings, so
// the caller must pass a writable copy of its own. "key = v ; note" gives "key" and "v". The marks
// '[' and ';' count as header and comment in the first column only.
static void ParseLine(char* line, ConfigRoot* root) {
  if (line[0] == '[') {
    ConfigGroup g;
    char* end = strchr(line + 1, ']');
    if (end) {
      g.name.assign(line + 1, end);
    } else {
      // No closing bracket: the name runs to the line end, never past it.
      size_t n = strlen(line + 1);
      while (n > 0 && (line[n] == '\n' || line[n] == '\r')) --n;
      // The name starts at line + 1, so line[n] is its last character: "[Main\n" starts with n at
      // 5 and ends with 4, the length of "Main".
      g.name.assign(line + 1, n);
    }
    root->Add(std::move(g));
    return;
  }
  if (line[0] == ';') return;
  char* eq = strchr(line, '=');
  if (!eq) return;
  if (root->groups.empty()) return;  // an item before any header has no group
  *eq = 0;
  char* value = eq + 1;
  if (char* semi = strchr(value, ';')) *semi = 0;
  BKWConfigAllTrim(line);
  BKWConfigAllTrim(value);
  ConfigItem it;
  it.key = line;
  it.value = value;
  // Goes to the group opened last, even when that is a later namesake which lookups by name do not
  // reach.
  root->groups.back().items.push_back(std::move(it));
}

namespace {

// Each settings file is parsed once per process while it stays as it was
// (same inode, size and modification time): a large file costs
// milliseconds to parse each time. Kept by the file's device and inode, so
// telling one file from another takes no more than its stat.
struct CachedFile {
  FindEntry stamp;
  IniRef root;
};

std::map<std::string, CachedFile>& Cache() {
  // Built at first use, so its place in the order of static initialisation does not matter.
  static std::map<std::string, CachedFile> cache;
  return cache;
}

bool Stamp(const std::string& file_name, std::string* key, FindEntry* fe) {
  if (!env().Stat(file_name, fe)) return false;
  *key = std::to_string(fe->device) + ":" + std::to_string(fe->inode);
  return true;
}

// The device is not compared; for a cache lookup it is already part of the key.
bool SameStamp(const FindEntry& a, const FindEntry& b) {
  return a.inode == b.inode && a.size == b.size && a.mtime_ns == b.mtime_ns;
}

// After a file was rewritten: the cache holds the new contents, or forgets
// the file when the disk did not change (a dry run drops the writes).
void Restamp(const std::string& before_key, const FindEntry& before, const IniRef& now_root) {
  // The old key goes first: a file replaced by a rename has a new inode, and so a new key.
  Cache().erase(before_key);
  std::string key;
  FindEntry now;
  if (Stamp(now_root->file_name, &key, &now) && !SameStamp(now, before)) Cache()[key] = CachedFile{now, now_root};
}

// The result points into ini and is good only as long as ini is.
const ConfigGroup* FindGroup(const IniFile& ini, const std::string& group) {
  auto it = ini.by_name.find(UpperAscii(group));
  return it == ini.by_name.end() ? nullptr : &ini.groups[it->second];
}

// Of several items with the same key the first wins, and that is also the one SetIniValues edits.
const ConfigItem* FindItem(const ConfigGroup& g, const std::string& key) {
  for (const ConfigItem& it : g.items)
    if (EqualNoCase(it.key, key)) return &it;
  return nullptr;
}

// The DOS library's one loaded file.
IniRef g_loaded;

// g_loaded owns the root and hiddenBKWMCI merely points into it, so both change here together;
// otherwise the pointer could outlive its object.
void SetLoaded(IniRef root) {
  g_loaded = std::move(root);
  hiddenBKWMCI = g_loaded.get();
}

}  // namespace

const ConfigRoot* hiddenBKWMCI = nullptr;

// Sets *result to 1 when loaded, from the cache or the disk, -1 for an empty name, -2 when the
// file cannot be opened or read, and -3 when memory runs out. A null result pointer is allowed.
IniRef LoadIni(const std::string& file_name, int* result) {
  int ignored = 0;
  int& rc = result ? *result : ignored;
  rc = 1;
  if (file_name.empty()) {
    rc = -1;
    return nullptr;
  }
  std::string key;
  FindEntry stamp;
  // Taken before the read, so a change during the read leaves an older stamp in the cache and the
  // next load parses again. Without a stamp the file is still read, but not cached.
  const bool stamped = Stamp(file_name, &key, &stamp);
  if (stamped) {
    auto it = Cache().find(key);
    // Two paths to one file share a key. The path must match too, because the writers take the
    // file to write from root->file_name.
    if (it != Cache().end() && SameStamp(it->second.stamp, stamp) && it->second.root->file_name == file_name)
      return it->second.root;
  }
  std::unique_ptr<File> f = env().Open(file_name, "rt");
  if (!f) {
    rc = -2;
    return nullptr;
  }
  std::shared_ptr<ConfigRoot> root;
  try {
    root = std::make_shared<ConfigRoot>();
    root->file_name = file_name;
    // Whole lines, however long: a line cut at a buffer's end would make
    // its rest a line of its own (a Links= of many links would lose some,
    // or name a wrong one from half an address).
    char buf[512];
    std::string line;
    for (bool more = true; more;) {
      memset(buf, 0, sizeof buf);
      more = f->ReadLine(buf, sizeof buf);
      if (more) line += buf;
      // Waits for the line end, or takes what is left once ReadLine gives no more, so a last line
      // without a line end counts too.
      if (line.empty() || (more && line.back() != '\n')) continue;
      std::vector<char> text(line.begin(), line.end());
      text.push_back('\0');
      ParseLine(text.data(), root.get());
      line.clear();
    }
  } catch (const std::bad_alloc&) {
    rc = -3;
    return nullptr;
  }
  if (f->error()) {  // a file that cannot be read whole is not loaded
    rc = -2;
    return nullptr;
  }
  if (stamped) Cache()[key] = CachedFile{stamp, root};
  return root;
}

// The failures differ: -5 no such group, -4 no such key, -6 an item without a value, -7 a value
// longer than length. The buffer needs length + 1 bytes, since a value of exactly length
// characters still gets its zero; IniLong passes 50 with a buffer of 51.
int IniString(const IniFile& ini, const std::string& group, const std::string& key, char* buffer, int length) {
  const ConfigGroup* g = FindGroup(ini, group);
  if (!g) return -5;
  const ConfigItem* it = FindItem(*g, key);
  if (!it) return -4;
  if (!it->has_value) return -6;
  if (length < 0 || it->value.size() > static_cast<size_t>(length)) return -7;
  memset(buffer, 0, static_cast<size_t>(length));
  memcpy(buffer, it->value.c_str(), it->value.size() + 1);
  BKWConfigAllTrim(buffer);
  return 1;
}

// length must be 0 or more, as the buffer's size is worked out from it. *out changes only when the
// result is 1.
int IniText(const IniFile& ini, const std::string& group, const std::string& key, std::string* out, int length) {
  std::vector<char> buf(static_cast<size_t>(length) + 1, 0);
  int r = IniString(ini, group, key, buf.data(), length);
  if (r == 1) *out = buf.data();
  return r;
}

int IniLong(const IniFile& ini, const std::string& group, const std::string& key, int32_t* value) {
  char buf[51];
  memset(buf, 0, sizeof buf);
  int r = IniString(ini, group, key, buf, 50);
  if (r == -7) return -8;
  if (r != 1) return r;
  int32_t v = Atol32(buf);
  *value = v;
  // A 0 may also come from text, so the first character decides: '0' is a real zero, T or t means
  // 1, F or f means 0, and anything else is -8, with *value left at 0.
  if (v != 0) return 1;
  if (buf[0] == '0') return 1;
  if (buf[0] == 'T' || buf[0] == 't') {
    *value = 1;
    return 1;
  }
  if (buf[0] == 'F' || buf[0] == 'f') {
    *value = 0;
    return 1;
  }
  return -8;
}

// Returns a copy in file order. A missing group and an empty one look alike here; IniHasGroup
// tells them apart.
std::vector<ConfigItem> IniItems(const IniFile& ini, const std::string& group) {
  const ConfigGroup* g = FindGroup(ini, group);
  return g ? g->items : std::vector<ConfigItem>();
}

bool IniHasGroup(const IniFile& ini, const std::string& group) { return FindGroup(ini, group) != nullptr; }

int AppendIniGroup(IniRef* ini, const std::string& group, const std::vector<ConfigItem>& items) {
  if (!*ini || FindGroup(**ini, group)) return -5;
  // A reference into the old root, so *ini must keep that root until file_name has been used for
  // the last time.
  const std::string& file_name = (*ini)->file_name;
  std::string bytes;
  if (!ReadWhole(file_name, &bytes)) return -11;
  // A closing 0x1A, the DOS end-of-file mark, would otherwise end up in the middle of the text.
  if (!bytes.empty() && bytes.back() == 0x1A) bytes.pop_back();
  // Ends an open last line, so that the next "\r\n" makes an empty line before the header.
  if (!bytes.empty() && bytes.back() != '\n') bytes += "\r\n";
  bytes += "\r\n[" + group + "]\r\n";
  for (const ConfigItem& it : items) bytes += it.key + "=" + it.value + "\r\n";
  std::string cache_key;
  FindEntry before;
  // Asked before the write: Restamp needs the old key to drop and the old stamp to see whether the
  // disk changed.
  Stamp(file_name, &cache_key, &before);
  if (!WriteWhole(file_name, bytes)) return -11;
  // A copy is extended, not the root itself, so other holders of the old root keep what they
  // loaded.
  auto now = std::make_shared<ConfigRoot>(**ini);
  ConfigGroup g;
  g.name = group;
  g.items = items;
  now->Add(std::move(g));
  Restamp(cache_key, before, now);
  *ini = now;
  return 1;
}

namespace {

std::string TrimBlanks(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
  return s.substr(a, b - a);
}

}  // namespace

// Changes values in the file's own text, so comments, order and untouched lines survive. The edits
// are checked before the file is read, and one bad edit stops them all: -5 for an unknown group,
// -12 for a value with a control character or a ';', which would be read back as a line end or a
// comment. Failed reading or writing gives -11.
int SetIniValues(IniRef* ini, const std::vector<IniEdit>& edits) {
  if (!*ini) return -5;
  for (const IniEdit& e : edits) {
    if (!FindGroup(**ini, e.group)) return -5;
    for (unsigned char c : e.value)
      if (c < 0x20 || c == 0x7F || c == ';') return -12;
  }
  const std::string& file_name = (*ini)->file_name;
  std::string bytes;
  if (!ReadWhole(file_name, &bytes)) return -11;
  // The lines with their ends, as they are.
  std::vector<std::string> lines;
  for (size_t i = 0; i < bytes.size();) {
    size_t j = bytes.find('\n', i);
    j = j == std::string::npos ? bytes.size() : j + 1;
    lines.push_back(bytes.substr(i, j - i));
    i = j;
  }
  std::vector<bool> done(edits.size(), false);
  // The line after which edit k's key goes if it is missing: first the group's header, then the
  // latest item seen in the group.
  std::vector<size_t> last_item(edits.size(), std::string::npos);
  std::set<std::string> seen;
  std::string group;
  bool first = false;  // this group is the first of its name
  std::string eol = "\r\n";
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string& line = lines[n];
    // Follows the lines as they pass, so inserted lines end the way the file's last finished line
    // does.
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) eol = "\r\n";
    else if (!line.empty() && line.back() == '\n') eol = "\n";
    if (!line.empty() && line[0] == '[') {
      const size_t end = line.find(']');
      // end - 1 is the length between the brackets: in "[Main]" end is 5, and substr(1, 4) gives
      // "Main".
      group = TrimBlanks(line.substr(1, end == std::string::npos ? std::string::npos : end - 1));
      // insert reports whether the name is new. Later groups of the same name are passed over,
      // because FindGroup does not reach them.
      first = seen.insert(UpperAscii(group)).second;
      for (size_t k = 0; k < edits.size(); ++k)
        if (first && EqualNoCase(edits[k].group, group)) last_item[k] = n;
      continue;
    }
    if (!first || line.empty() || line[0] == ';') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = TrimBlanks(line.substr(0, eq));
    for (size_t k = 0; k < edits.size(); ++k) {
      if (!EqualNoCase(edits[k].group, group)) continue;
      last_item[k] = n;
      if (done[k] || !EqualNoCase(edits[k].key, key)) continue;
      // The value goes between "=" and a comment or the line end.
      size_t stop = line.find(';', eq + 1);
      size_t end = line.size();
      while (end > eq + 1 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
      if (stop == std::string::npos || stop > end) stop = end;
      // The blanks before ';' go with the old value, so one is put back: "Key = old ; note" set to
      // "new" becomes "Key = new ; note".
      const std::string tail = stop < end ? " " + line.substr(stop, end - stop) : "";
      size_t lead = eq + 1;  // the blanks after "=" stay
      while (lead < stop && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
      line = line.substr(0, lead) + edits[k].value + tail + line.substr(end);
      done[k] = true;
    }
  }
  // Keys not there go after their group's last item, in edit order.
  for (size_t k = edits.size(); k-- > 0;) {
    if (done[k] || last_item[k] == std::string::npos) continue;
    std::string& after = lines[last_item[k]];
    // Without a line end here the new item would run on in this line.
    if (after.empty() || after.back() != '\n') after += eol;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_item[k]) + 1, edits[k].key + "=" + edits[k].value + eol);
    // Places behind the new line move down by one. An equal place stays, so an earlier edit still
    // lands in front.
    for (size_t j = 0; j < k; ++j)
      if (last_item[j] != std::string::npos && last_item[j] > last_item[k]) ++last_item[j];
  }
  std::string out;
  for (const std::string& l : lines) out += l;
  std::string cache_key;
  FindEntry before;
  Stamp(file_name, &cache_key, &before);
  if (!WriteWhole(file_name, out)) return -11;
  // Dropped outright, so that LoadIni parses what the disk holds now, whether or not the write
  // changed it.
  Cache().erase(cache_key);
  int r = 0;
  IniRef now = LoadIni(file_name, &r);
  if (!now) return -11;
  *ini = now;
  return 1;
}

// ---- the DOS library's calls

int OpenConfigFile(const char* file_name) {
  int r = 0;
  IniRef root = LoadIni(file_name ? file_name : "", &r);
  // A null or empty name leaves the file loaded before in place; other failures unload it.
  if (r == -1) return -1;
  SetLoaded(root);  // a failed load leaves nothing loaded
  return r;
}

int CloseConfigFile() {
  SetLoaded(nullptr);
  return 1;
}

void ConfigRoot::Add(ConfigGroup g) {
  // groups.size() is the place the group is about to take, so this comes before push_back. An
  // index, unlike a pointer, stays good when the vector grows or the root is copied.
  by_name.emplace(UpperAscii(g.name), groups.size());  // a later namesake is never found
  groups.push_back(std::move(g));
}

// -5 stands for no loaded file as well as for a missing group.
int GetConfigString(const char* group, const char* key, char* buffer, int length) {
  return hiddenBKWMCI ? IniString(*hiddenBKWMCI, group, key, buffer, length) : -5;
}

std::vector<ConfigItem> GetConfigItems(const std::string& group) {
  return hiddenBKWMCI ? IniItems(*hiddenBKWMCI, group) : std::vector<ConfigItem>();
}

int GetConfigText(const std::string& group, const std::string& key, std::string* out, int length) {
  return hiddenBKWMCI ? IniText(*hiddenBKWMCI, group, key, out, length) : -5;
}

int GetConfigLong(const char* group, const char* key, int32_t* value) {
  return hiddenBKWMCI ? IniLong(*hiddenBKWMCI, group, key, value) : -5;
}

// Copies the file line by line into a temporary one, putting the new pair in on the way, then
// swaps the two and updates the loaded root. Returns -5 with nothing loaded, -9 when making the
// temporary file ends in EEXIST, -10 when the swap fails and -11 for other trouble with the copy.
int SaveConfigString(const char* group, const char* key, const char* value) {
  if (!hiddenBKWMCI) return -5;
  const std::string settings = hiddenBKWMCI->file_name;

  // The copy is written beside the settings file and renamed over it in one
  // step, so a crash or a full disk never leaves the user without the file.
  std::string temp;
  std::unique_ptr<File> out = CreateTempBeside(settings, &temp, true);
  if (!out) return errno == EEXIST ? -9 : -11;
  std::unique_ptr<File> in = env().Open(settings, "rt");
  if (!in) {
    out.reset();
    RemoveAfterFailure(temp);
    return -11;
  }
  const std::string line_kv = std::string(key) + "=" + value + "\n";
  bool in_group = false, written = false;
  char buf[512];
  for (;;) {
    memset(buf, 0, sizeof buf);
    if (!in->ReadLine(buf, sizeof buf)) break;
    std::string line = buf;
    if (buf[0] == '[') {
      // The next header closes the group, so a pair still unwritten goes in just before it.
      if (in_group && !written) {
        out->Write(line_kv);
        written = true;
      }
      in_group = strstr(buf, group) != nullptr;
    } else if (in_group && strstr(buf, key) != nullptr) {
      line = line_kv;
      written = true;
    }
    out->Write(line);
  }
  // Either the group ran to the end of the file and the pair closes it, or no header matched and
  // the group is added with it.
  if (in_group && !written) {
    out->Write(line_kv);
  } else if (!in_group && !written) {
    out->Write("\n[" + std::string(group) + "]\n" + line_kv);
  }
  const bool read_error = in->error();  // a copy cut short must not replace the file
  // e keeps the first cause, because closing and removing files may overwrite errno; it is put
  // back before the return.
  int e = read_error ? errno : 0;
  in.reset();
  bool ok = !read_error && out->Flush() && !out->error();
  if (!ok && e == 0) e = errno;
  // Comes before the rename, so that after a crash the settings name does not stand for data that
  // was still unwritten.
  if (ok) out->Sync();
  // Close runs even after a failure, but its own error counts only when nothing failed before it.
  if (!out->Close() && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    errno = e;
    RemoveAfterFailure(temp);
    return -11;
  }
  std::string cache_key;
  FindEntry before;
  Stamp(settings, &cache_key, &before);
  // A rename asks for write permission on the directory, not on the file, so without this check a
  // read-only settings file would be replaced all the same.
  e = env().Access(settings, kAccessWrite) == EACCES ? EACCES : ReplaceFile(temp, settings);
  if (e != 0) {
    errno = e;
    RemoveAfterFailure(temp);
    return -10;
  }
  auto now = std::make_shared<ConfigRoot>(*g_loaded);
  ConfigGroup* g = nullptr;
  auto at = now->by_name.find(UpperAscii(group));
  if (at == now->by_name.end()) {
    ConfigGroup fresh;
    fresh.name = group;
    now->Add(std::move(fresh));
    g = &now->groups.back();
  } else {
    g = &now->groups[at->second];
  }
  ConfigItem* it = nullptr;
  for (ConfigItem& i : g->items)
    if (EqualNoCase(i.key, key)) {
      it = &i;
      break;
    }
  if (!it) {
    // push_back may move the items, so the pointer is taken after it.
    g->items.push_back(ConfigItem());
    it = &g->items.back();
  }
  it->key = key;
  it->value = value;
  it->has_value = true;
  Restamp(cache_key, before, now);
  // Happens whatever Restamp decided, so lookups in this run see the new value even if the disk
  // stayed as it was.
  SetLoaded(now);
  return 1;
}

bool HasConfigGroup(const std::string& group) { return hiddenBKWMCI && IniHasGroup(*hiddenBKWMCI, group); }

int AppendConfigGroup(const std::string& group, const std::vector<ConfigItem>& items) {
  // Works on a second reference, so g_loaded and hiddenBKWMCI still change together in SetLoaded,
  // and a failure leaves both alone.
  IniRef root = g_loaded;
  const int r = AppendIniGroup(&root, group, items);
  if (r == 1) SetLoaded(root);
  return r;
}

int SaveConfigLong(const char* group, const char* key, int32_t value) {
  return SaveConfigString(group, key, std::to_string(value).c_str());
}

}  // namespace mr
