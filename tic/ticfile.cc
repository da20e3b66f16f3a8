#include "tic/ticfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/alltrim.h"
#include "common/gopen.h"
#include "common/numbers.h"
#include "platform/dospath.h"

namespace mr {

using namespace std::literals;

std::vector<std::string> TicTextLines(const std::string& bytes, bool cut_long, bool drop_controls) {
  auto dropped = [drop_controls](unsigned char c) { return drop_controls && ((c < 0x20 && c != '\t') || c == 0x7F); };
  std::vector<std::string> lines;
  std::string cur;
  bool have = false;
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1A) break;
    if (c == '\r' || c == '\n') {  // CR LF is one line end, either alone is one too
      lines.push_back(std::move(cur));
      cur.clear();
      have = false;
      i += c == '\r' && i + 1 < n && bytes[i + 1] == '\n' ? 2 : 1;
      continue;
    }
    if (dropped(c)) {
      ++i;
      continue;
    }
    // The bytes up to the next line end or dropped byte go in at once.
    size_t j = i + 1;
    while (j < n) {
      const unsigned char d = static_cast<unsigned char>(bytes[j]);
      if (d == '\r' || d == '\n' || d == 0x1A || dropped(d)) break;
      ++j;
    }
    size_t take = j - i;
    if (cut_long) take = std::min(take, 254 - cur.size());
    cur.append(bytes, i, take);
    have = true;
    i += take;
    if (cut_long && cur.size() == 254) {
      lines.push_back(std::move(cur));
      cur.clear();
      have = false;
    }
  }
  if (have) lines.push_back(std::move(cur));
  return lines;
}

std::string ReadTicBytes(File* f, int64_t cap) {
  std::string bytes;
  char buf[8192];
  for (;;) {
    const size_t want = sizeof buf;
    size_t got = f->ReadAt(static_cast<int64_t>(bytes.size()), buf, want);
    // A sender chooses the size: past the cap the rest is not read at all.
    if (cap >= 0 && static_cast<int64_t>(bytes.size() + got) > cap) got = static_cast<size_t>(cap) - bytes.size();
    if (got == 0) break;
    bytes.append(buf, got);
    if (got < want) break;  // read to its end (ReadAt reads until full or the end)
  }
  return bytes;
}

std::vector<std::string> ReadTicLines(File* f, int64_t cap) { return TicTextLines(ReadTicBytes(f, cap), true, false); }

int64_t TicSize(const std::string& value) {
  // 64 bits: a size of 2 GiB or more must not wrap into a small one.
  char* end = nullptr;
  errno = 0;
  const long long v = strtoll(value.c_str(), &end, 10);
  return (end == value.c_str() || v < 0 || errno == ERANGE) ? kBadSize : static_cast<int64_t>(v);
}

uint32_t TicCrc(const std::string& value) { return StrToUl16(("0x0" + value).c_str()); }

bool SplitTicLine(const std::string& raw, std::string* key, std::string* value) {
  std::string line = alltrim(raw);
  size_t sp = line.find(' ');
  if (sp == std::string::npos) return false;
  value->assign(line, sp + 1, std::string::npos);
  line.resize(sp);
  *key = std::move(line);
  return true;
}

bool SafeTicFileName(const std::string& name) {
  if (name.empty() || name.size() > 12 || name == "." || name == "..") return false;
  // What a DOS name cannot hold; "$ ( ) ' & ^ ~ { }" and the backquote it
  // can, and the quoting of every command makes them harmless.
  for (unsigned char c : name)
    if (c <= 0x20 || c == 0x7F || strchr("\"*+,/:;<=>?[\\]|", c)) return false;
  return true;
}

bool HasControlByte(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

void LookAtTic(const std::string& path, FindEntry* e) {
  if (e->looked) return;
  const std::string name = e->name;
  if (env().Stat(path, e)) e->name = name;
}

TicFile ReadTicFile(const std::string& inbound, const FindEntry& e) {
  TicFile t;
  t.path = inbound + "\\" + e.name;
  t.entry = e;
  std::unique_ptr<File> f = OpenShared(t.path, "rbn");
  if (!f) {
    t.open_error = errno;
    LookAtTic(t.path, &t.entry);
    return t;
  }
  // A names-only listing's entry: what the open saw of the file is it.
  if (!t.entry.looked && f->LookAtOpen(&t.entry)) t.entry.name = e.name;
  const std::string bytes = ReadTicBytes(f.get(), kMaxTicBytes + 1);
  if (f->error()) {
    t.read_error = errno;
    return t;
  }
  ParseTic(bytes, &t);
  if (f->Size() > kMaxTicBytes) t.oversized = true;
  return t;
}

void ParseTic(const std::string& bytes, TicFile* t) {
  // A keyword that names one thing, given twice, would be checked by one
  // value and passed on with both.
  // As views: a keyword of another length is told apart by its length.
  static const std::string_view kSingle[] = {"AREA", "FILE", "SIZE", "CRC", "FROM", "TO", "ORIGIN", "PW"};
  int seen[sizeof kSingle / sizeof kSingle[0]] = {};
  size_t desc_lines = 0;
  for (const std::string& raw : TicTextLines(bytes, true, false)) {
    std::string key, value;
    if (!SplitTicLine(raw, &key, &value)) continue;
    key = UpperAscii(std::move(key));
    for (size_t k = 0; k < sizeof kSingle / sizeof kSingle[0]; ++k)
      if (key == kSingle[k] && ++seen[k] == 2 && t->repeated.empty()) t->repeated = std::string(kSingle[k]);
    if (key == "AREA"sv) {
      t->area = value;
    } else if (key == "FILE"sv) {
      t->file = value;
    } else if (key == "LFILE"sv || key == "FULLNAME"sv) {
      if (t->lfile.empty()) t->lfile = value;
    } else if (key == "REPLACES"sv) {
      t->replaces = value;
    } else if (key == "DESC"sv) {
      t->desc.push_back(value);
      ++desc_lines;
    } else if (key == "SIZE"sv) {
      t->size = TicSize(value);
    } else if (key == "PW"sv) {
      t->pw = value;
    } else if (key == "FROM"sv) {
      t->from = value;
    } else if (key == "AREADESC"sv) {
      t->areadesc = value;
    } else if (key == "LDESC"sv) {
      // The bytes after the keyword and one blank, as received (CP437 art
      // keeps its leading and trailing blanks).
      const std::string r = raw.c_str();
      const size_t k = r.find_first_not_of(" \t");
      t->ldesc.push_back(k == std::string::npos || k + 6 > r.size() ? "" : r.substr(k + 6));
      ++desc_lines;
    } else if (key == "CRC"sv) {
      t->crc = TicCrc(value);
    }
    t->fields.emplace_back(std::move(key), std::move(value));
  }
  if (desc_lines > kMaxDescLines) t->oversized = true;
  // A hub passes the lines on as they came, without the 254-character cut.
  t->raw_lines = TicTextLines(bytes, false, true);
}

}  // namespace mr
