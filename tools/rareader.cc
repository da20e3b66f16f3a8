// rareader: prints a RemoteAccess file as text, one record a line, with the
// same decoders the commands use. The kind comes from the file name:
//   rareader CONFIG.RA | FILES.RA | MESSAGES.RA | USERON.BBS | FDBn.HDR | FDBn.IDX | FDBn.TXT | *.RDX
// (a copy such as FILES.RA.bak by the name it starts with), else from its
// size when only one kind fits it, else from --kind KIND. A JAM message
// base by its .JHR or its name without an extension (a DOS path through
// the [Drives] of mossrake.ini here), with the text of each message by --text.
// For FDBn.HDR the descriptions are taken from ../TXT/FDBn.TXT when it exists.
// Text is CP437: shown as UTF-8 under a UTF-8 locale, as the console does;
// --raw shows the bytes from 0x80 up as \xNN escapes instead.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/ini.h"
#include "common/records.h"
#include "jam/jambase.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/env.h"

using namespace mr;

namespace {

// How Q prints bytes from 0x80 up: unchanged, turned from CP437 into UTF-8, or as \xNN.
enum class High { kBytes, kUtf8, kEscaped };
// Shared by all the printing code through Q. main settles it before the first file is read: the
// locale may choose kUtf8, and --raw, handled later, overrides that.
High g_high = High::kBytes;

// Quotes a string so that it stays on one line and can be read without doubt. A quote or backslash
// gets a backslash before it, so C:\RA prints as "C:\\RA"; control characters become escapes, a CR
// being \x0D. Byte 0x82 prints as é under UTF-8 and as \x82 with --raw. The loop variable is
// unsigned because the tests against 0x80 would fail for a signed char.
std::string Q(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && g_high == High::kEscaped)) {
      char b[8];
      snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    } else if (c >= 0x80 && g_high == High::kUtf8) {
      out += Cp437ToUtf8(std::string(1, static_cast<char>(c)));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Names the set bits, joined by "|", in the order of the word table; bit 7 is handled apart and
// comes last. "0" means that nothing was named.
std::string Attr(uint8_t a) {
  std::string s;
  for (const AttributeWord& w : kAttributeWords)
    if (a & w.bit) s += (s.empty() ? "" : "|") + std::string(w.word);
  if (a & 0x80) s += (s.empty() ? "" : "|") + std::string("BIT7");
  return s.empty() ? "0" : s;
}

// Unpacks a DOS stamp: the date is in the high 16 bits, the time in the low ones. 0x576249E0 gives
// 2023-11-02 09:15:00. Years count from 1980 and seconds are stored halved, so they are always
// even. Nothing is checked for range: a zero stamp prints as 1980-00-00 00:00:00.
std::string Stamp(int32_t v) {
  // Made unsigned first, so that a stamp with its top bit set shifts down without dragging the
  // sign along.
  uint32_t u = static_cast<uint32_t>(v);
  uint16_t d = static_cast<uint16_t>(u >> 16), t = static_cast<uint16_t>(u);
  char b[32];
  snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", ((d >> 9) & 0x7F) + 1980, (d >> 5) & 15,
           d & 31, (t >> 11) & 31, (t >> 5) & 63, (t & 31) * 2);
  return b;
}

// Reads a whole file into memory. *ok says whether it could be opened, which an empty result alone
// cannot tell, since an empty file gives the same.
std::vector<uint8_t> Slurp(const std::string& path, bool* ok) {
  std::vector<uint8_t> data;
  std::unique_ptr<File> f = env().Open(path, "rb");
  *ok = f != nullptr;
  if (!f) return data;
  uint8_t buf[65536];
  for (size_t n; (n = f->Read(buf, sizeof buf)) > 0;) data.insert(data.end(), buf, buf + n);
  return data;
}

// The text from ptr up to its NUL, or to the end of the data when the NUL is lacking. A pointer
// outside the text gives an empty string, which also covers a TXT file that could not be opened.
std::string Description(const std::vector<uint8_t>& txt, int32_t ptr) {
  if (ptr < 0 || static_cast<size_t>(ptr) >= txt.size()) return "";
  std::string s;
  for (size_t i = static_cast<size_t>(ptr); i < txt.size() && txt[i]; ++i) s += static_cast<char>(txt[i]);
  return s;
}

// Decodes the data as records of type R laid end to end and hands each to print with its number,
// counted from 1. Only whole records are decoded, so Decode never reads past the buffer; a
// remainder is reported by its length, which often shows a cut-off file or the wrong kind.
template <class R, class F>
void Each(const std::vector<uint8_t>& data, F print) {
  size_t n = 0;
  for (size_t off = 0; off + R::kSize <= data.size(); off += R::kSize) {
    R r;
    Decode(data.data() + off, &r);
    print(++n, r);
  }
  if (data.size() % R::kSize) printf("(%zu trailing bytes)\n", data.size() % R::kSize);
}

}  // namespace

namespace {

// kUnknown means "not settled yet": main moves from --kind to the name and then to the size for as
// long as it has this value.
enum class Kind { kUnknown, kConfig, kFiles, kMessages, kUseron, kHdr, kIdx, kTxt, kRdx, kJam };

// A JAM date (local time counted as UTC), or "-" for none.
std::string JamDate(uint32_t t) {
  if (t == 0) return "-";
  const time_t v = static_cast<time_t>(t);
  struct tm g;
  gmtime_r(&v, &g);
  char b[32];
  strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &g);
  return b;
}

// The base's header, then each message the index reaches: its number,
// attributes by name, dates, every subfield by name, and its text (CR as
// the line end) when asked. False when it cannot be read.
bool PrintJam(const std::string& base, bool text) {
  JamBaseHeader h;
  std::vector<JamMessage> msgs;
  std::string why;
  // The text flag is passed on to the reader, and on failure its reason goes to stderr before
  // anything is printed, so stdout never gets half a header.
  if (!JamBase(base).Read(&h, &msgs, text, &why)) {
    fprintf(stderr, "rareader: %s\n", why.c_str());
    return false;
  }
  printf("JAM base %s: DateCreated=%s ModCounter=%u ActiveMsgs=%u PasswordCRC=%08X BaseMsgNum=%u\n", Q(base).c_str(),
         JamDate(h.date_created).c_str(), h.mod_counter, h.active_msgs, h.password_crc, h.base_msg_num);
  for (const JamMessage& m : msgs) {
    printf("%u: Attribute=%s Written=%s Received=%s Processed=%s TimesRead=%u ReplyTo=%u Reply1st=%u ReplyNext=%u "
           "TxtLen=%u\n",
           m.number, m.attribute ? JamAttributeNames(m.attribute).c_str() : "0", JamDate(m.date_written).c_str(),
           JamDate(m.date_received).c_str(), JamDate(m.date_processed).c_str(), m.times_read, m.reply_to,
           m.reply_1st, m.reply_next, m.txt_len);
    for (const JamSubfield& f : m.subfields) printf("  %s=%s\n", JamFieldName(f.id).c_str(), Q(f.data).c_str());
    if (!text) continue;
    // Splits at each CR. "a\r\rb" prints three lines, the middle one empty; a CR at the very end
    // adds no extra line, and a last piece without one is still printed. An LF in the text shows
    // up as \x0A through Q.
    size_t at = 0;
    while (at < m.text.size()) {
      size_t end = m.text.find('\r', at);
      if (end == std::string::npos) end = m.text.size();
      printf("  | %s\n", Q(m.text.substr(at, end - at)).c_str());
      at = end + 1;
    }
  }
  return true;
}

// A DOS path reaches the tree through mossrake.ini's [Drives].
void LoadDrives() {
  // Without the INI the drive map stays as it is, and only letters with a directory given are set.
  // Plain Linux paths work either way.
  const IniRef ini = LoadIni("mossrake.ini");
  if (!ini) return;
  for (char c = 'A'; c <= 'Z'; ++c) {
    std::string dir;
    if (IniText(*ini, "Drives", std::string(1, c), &dir, 254) == 1 && !dir.empty()) env().SetDrive(c, dir);
  }
}

// The words --kind accepts, compared without regard to case. A new kind needs its word here, and
// also in the usage text and in the error message of main, which both spell out the list.
const struct {
  const char* word;
  Kind kind;
} kKinds[] = {{"config", Kind::kConfig}, {"files", Kind::kFiles}, {"messages", Kind::kMessages},
              {"useron", Kind::kUseron}, {"hdr", Kind::kHdr},     {"idx", Kind::kIdx},
              {"txt", Kind::kTxt},       {"rdx", Kind::kRdx},     {"jam", Kind::kJam}};

bool EndsWith(const std::string& s, const std::string& tail) {
  // Strictly longer than the tail: a file called just ".HDR" has no name before the extension and
  // does not match.
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The kind a name tells: the name itself, or the name a copy starts with
// ("FILES.RA.bak", "FDB3.HDR.old").
Kind KindOfName(const std::string& upper) {
  // Names that must match from the start. The caller passes the name in upper case, since these
  // comparisons are exact.
  static const struct {
    const char* name;
    Kind kind;
  } kNames[] = {{"CONFIG.RA", Kind::kConfig}, {"FILES.RA", Kind::kFiles}, {"MESSAGES.RA", Kind::kMessages},
                {"USERON.BBS", Kind::kUseron}};
  // Either the whole name or the name with a dot after it: FILES.RA.BAK matches, FILES.RAX does
  // not.
  for (const auto& n : kNames)
    if (upper == n.name || upper.compare(0, strlen(n.name) + 1, std::string(n.name) + ".") == 0) return n.kind;
  // Tests the extension, then takes it off and tries again: FDB3.HDR.OLD fails on .OLD and is
  // found as FDB3.HDR. It ends because each round shortens the stem, and it gives up when no dot
  // is left or the only one leads the name.
  for (std::string stem = upper;;) {
    if (EndsWith(stem, ".HDR")) return Kind::kHdr;
    if (EndsWith(stem, ".IDX")) return Kind::kIdx;
    // .TXT is too common to decide by itself, so the name must also begin with FDB; README.TXT
    // stays unknown.
    if (EndsWith(stem, ".TXT") && stem.compare(0, 3, "FDB") == 0) return Kind::kTxt;
    if (EndsWith(stem, ".RDX")) return Kind::kRdx;
    if (EndsWith(stem, ".JHR")) return Kind::kJam;
    const size_t dot = stem.rfind('.');
    if (dot == std::string::npos || dot == 0) return Kind::kUnknown;
    stem = stem.substr(0, dot);  // one extension off: the name of a copy
  }
}

// The kind its size allows, when only one does.
Kind KindOfSize(size_t size) {
  // The configuration is a single record, so its exact size is tested first, not multiples of it.
  if (size == CONFIGrecord::kSize) return Kind::kConfig;
  // Zero is a multiple of every record size and would fit them all.
  if (size == 0) return Kind::kUnknown;
  Kind found = Kind::kUnknown;
  int fits = 0;
  for (const auto& k : {std::make_pair(FILESrecord::kSize, Kind::kFiles), std::make_pair(MESSAGErecord::kSize, Kind::kMessages),
                        std::make_pair(USERONrecord::kSize, Kind::kUseron), std::make_pair(FILESHDRrecord::kSize, Kind::kHdr),
                        std::make_pair(FILESIDXrecord::kSize, Kind::kIdx)}) {
    // A file of records is a whole number of them. Text, RDX and JAM files have no entry in this
    // list, so a size never leads to those kinds.
    if (size % k.first == 0) {
      found = k.second;
      ++fits;
    }
  }
  // Two kinds that both divide the size leave the question open, and the user is then asked for
  // --kind.
  return fits == 1 ? found : Kind::kUnknown;
}

// Goes to stdout when asked for with --help, and to stderr after a mistake on the command line.
const char kUsage[] =
    "usage: rareader [--raw] [--text] [--kind KIND] FILE...\n"
    "Prints RemoteAccess files as text: CONFIG.RA, FILES.RA, MESSAGES.RA, USERON.BBS,\n"
    "FDBn.HDR (with its descriptions), FDBn.IDX, FDBn.TXT, *.RDX and JAM message bases\n"
    "(NAME.JHR, or NAME alone; C:\\... through mossrake.ini's [Drives]). The kind comes\n"
    "from the name (a copy by the name it starts with), else from the size, else from\n"
    "--kind config|files|messages|useron|hdr|idx|txt|rdx|jam.\n"
    "  --raw      bytes from 0x80 up as \\xNN, not as the locale shows CP437\n"
    "  --text     a JAM base's messages with their text\n"
    "  -h, --help this text;  --version  the version\n";

}  // namespace

// Exit code 2 is a mistake on the command line, found before any file is opened. Code 1 means that
// at least one file could not be read or its kind not told; the files after it are still printed.
int main(int argc, char** argv) {
  // A program starts in the "C" locale, so without this call nl_langinfo would not report the
  // character set the user's environment asks for.
  setlocale(LC_CTYPE, "");
  const char* cs = nl_langinfo(CODESET);
  if (cs && (strcmp(cs, "UTF-8") == 0 || strcmp(cs, "utf8") == 0)) g_high = High::kUtf8;
  Kind forced = Kind::kUnknown;
  bool text = false;
  std::vector<std::string> paths;
  bool options = true;
  for (int a = 1; a < argc; ++a) {
    const std::string w = argv[a];
    // A lone "-" and an empty argument count as file names, as does everything after "--", which
    // is how a file whose name begins with a dash is given.
    if (!options || w.empty() || w[0] != '-' || w == "-") {
      paths.push_back(w);
      continue;
    }
    if (w == "--") {
      options = false;
    } else if (w == "--raw") {
      g_high = High::kEscaped;
    } else if (w == "--text") {
      text = true;
    } else if (w == "-h" || w == "--help") {
      fputs(kUsage, stdout);
      return 0;
    } else if (w == "--version") {
      printf("rareader " MOSSRAKE_VERSION "\n");
      return 0;
    } else if (w == "--kind" || w.compare(0, 7, "--kind=") == 0) {
      // "--kind=hdr" has its value from the eighth character on; "--kind hdr" takes the next
      // argument and steps over it. With nothing following, the value is empty, matches no word
      // and ends in the usage error.
      std::string k = w.size() > 7 ? w.substr(7) : (a + 1 < argc ? argv[++a] : "");
      forced = Kind::kUnknown;
      for (const auto& kk : kKinds)
        if (EqualNoCase(k, kk.word)) forced = kk.kind;
      if (forced == Kind::kUnknown) {
        fprintf(stderr, "rareader: --kind takes config, files, messages, useron, hdr, idx, txt, rdx or jam, not \"%s\"\n%s",
                k.c_str(), kUsage);
        return 2;
      }
    } else {
      fprintf(stderr, "rareader: unknown option %s\n%s", w.c_str(), kUsage);
      return 2;
    }
  }
  if (paths.empty()) {
    fputs(kUsage, stderr);
    return 2;
  }
  // Must come before the first path is looked up, or a path such as C:\RA\FILES.RA would not lead
  // into the tree.
  LoadDrives();
  int rc = 0;
  for (const std::string& path : paths) {
    const std::string name = UpperAscii(BaseName(path));
    // A JAM base by its .JHR, or by its name alone.
    const bool jam_name = KindOfName(name) == Kind::kJam;
    // JAM bases are settled before Slurp, because a base is several files and its bare name need
    // not exist as a file: NAME is taken as a base when only NAME.JHR is there.
    if (forced == Kind::kJam || jam_name || (!PathExists(path) && PathExists(path + ".JHR"))) {
      if (paths.size() > 1) printf("== %s\n", path.c_str());
      const std::string base = jam_name ? path.substr(0, path.size() - 4) : path;
      if (!PrintJam(base, text)) rc = 1;
      continue;
    }
    bool ok;
    std::vector<uint8_t> data = Slurp(path, &ok);
    if (!ok) {
      fprintf(stderr, "rareader: cannot open %s\n", path.c_str());
      rc = 1;
      continue;
    }
    if (paths.size() > 1) printf("== %s\n", path.c_str());
    // What the user says wins, then the name; the size is tried last, being the weakest sign.
    Kind kind = forced != Kind::kUnknown ? forced : KindOfName(name);
    if (kind == Kind::kUnknown) kind = KindOfSize(data.size());
    if (kind == Kind::kConfig) {
      CONFIGrecord c;
      // Decode expects a full record, so a shorter file is filled up with zeros and its missing
      // fields read as zero.
      if (data.size() < CONFIGrecord::kSize) data.resize(CONFIGrecord::kSize, 0);
      Decode(data.data(), &c);
      // Every field MOSSRAKE reads of it, with where it stands.
      printf("VersionID=%u (offset 0) MsgBasePath=%s (offset %zu) FileBasePath=%s (offset %zu) Size=%zu\n",
             c.VersionID(), Q(c.MsgBasePath().str()).c_str(), CONFIGrecord::kMsgBasePathOffset,
             Q(c.FileBasePath().str()).c_str(), CONFIGrecord::kFileBasePathOffset, data.size());
    } else if (kind == Kind::kFiles) {
      // The first number is the record's position in the file; AreaNum is taken from bytes stored
      // in the record, so the two can be compared.
      Each<FILESrecord>(data, [](size_t n, const FILESrecord& r) {
        printf("%zu: AreaNum=%u Name=%s Attrib=%u FilePath=%s Security=%u Group=%u Device=%u\n", n,
               AreaNum(r.FreeSpace), Q(r.Name.str()).c_str(), r.Attrib, Q(r.FilePath.str()).c_str(),
               r.Security, r.Group, r.Device);
      });
    } else if (kind == Kind::kMessages) {
      Each<MESSAGErecord>(data, [](size_t n, const MESSAGErecord& r) {
        printf("%zu: AreaNum=%u Name=%s Typ=%u JAMBase=%s ReadSecurity=%u Group=%u\n", n,
               AreaNum(r.Unused), Q(r.Name.str()).c_str(), r.Typ, Q(r.JAMBase.str()).c_str(),
               r.ReadSecurity, r.Group);
      });
    } else if (kind == Kind::kUseron) {
      Each<USERONrecord>(data, [](size_t n, const USERONrecord& r) {
        // The description runs on past its own field: 10 characters in StatDesc and up to 98 more
        // in the FreeSpace that follows, 108 in all. The length byte counts both, so a length of
        // 37 takes 27 characters from FreeSpace; a larger length than 108 is cut to that.
        std::string desc(reinterpret_cast<const char*>(r.StatDesc.chars.data()), 10);
        desc += std::string(reinterpret_cast<const char*>(r.FreeSpace.data()), 98);
        desc = desc.substr(0, r.StatDesc.len > 108 ? 108 : r.StatDesc.len);
        printf("%zu: Name=%s Line=%u Status=%u StatDesc=%s NoCalls=%u\n", n, Q(r.Name.str()).c_str(),
               r.Line, r.Status, Q(desc).c_str(), r.NoCalls);
      });
    } else if (kind == Kind::kHdr) {
      SplitPath sp = FnSplit(path);
      bool have_txt;
      // FDB/HDR/FDB1.HDR leads to FDB/HDR/../TXT/FDB1.TXT. have_txt is not consulted: when the
      // file is missing, txt is empty and each description prints as "".
      std::vector<uint8_t> txt = Slurp(sp.drive + sp.dir + "../TXT/" + sp.name + ".TXT", &have_txt);
      Each<FILESHDRrecord>(data, [&](size_t n, const FILESHDRrecord& r) {
        printf("%zu: Name=%s Size=%d CRC32=%08X Uploader=%s UploadDate=%s FileDate=%s Attrib=%s "
               "TimesDL=%u Cost=%u LongDescPtr=%d Desc=%s\n",
               n, Q(r.Name.str()).c_str(), r.Size, static_cast<uint32_t>(r.CRC32),
               Q(r.Uploader.str()).c_str(), Stamp(r.UploadDate).c_str(), Stamp(r.FileDate).c_str(),
               Attr(r.Attrib).c_str(), r.TimesDL, r.Cost, r.LongDescPtr,
               Q(Description(txt, r.LongDescPtr)).c_str());
      });
    } else if (kind == Kind::kIdx) {
      Each<FILESIDXrecord>(data, [](size_t n, const FILESIDXrecord& r) {
        printf("%zu: Name=%s UploadDate=%s LongDescPtr=%d\n", n, Q(r.Name.str()).c_str(),
               Stamp(r.UploadDate).c_str(), r.LongDescPtr);
      });
    } else if (kind == Kind::kTxt) {
      // Each description at its offset (what a header's LongDescPtr names).
      size_t at = 0;
      // Walks from NUL to NUL, and at is the offset a LongDescPtr would hold: descriptions of 31
      // and 13 bytes print at @0 and @32. Two NULs in a row give an empty description, and one at
      // the end of the file starts no new line.
      while (at < data.size()) {
        size_t end = at;
        while (end < data.size() && data[end] != 0) ++end;
        printf("@%zu: %s%s\n", at, Q(std::string(data.begin() + static_cast<std::ptrdiff_t>(at),
                                                  data.begin() + static_cast<std::ptrdiff_t>(end))).c_str(),
               end < data.size() ? "" : " (no closing NUL)");
        at = end + 1;
      }
    } else if (kind == Kind::kRdx) {
      // Two-byte values, low byte first, numbered from 1: the one at byte 4 is number 3. The bound
      // keeps GetU16 inside the data when the length is odd, leaving out the last byte.
      for (size_t i = 0; i + 2 <= data.size(); i += 2) printf("%zu: %u\n", i / 2 + 1, GetU16(&data[i]));
    } else {
      fprintf(stderr, "rareader: do not know the kind of %s (name it with --kind)\n", path.c_str());
      rc = 1;
    }
  }
  return rc;
}
