// rareader: prints a RemoteAccess file as text, one record a line, with the
// same decoders the commands use. The kind comes from the file name:
//   rareader CONFIG.RA | FILES.RA | MESSAGES.RA | USERON.BBS | FDBn.HDR | FDBn.IDX | *.RDX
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
#include "common/records.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/env.h"

using namespace mr;

namespace {

enum class High { kBytes, kUtf8, kEscaped };
High g_high = High::kBytes;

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

std::string Attr(uint8_t a) {
  std::string s;
  for (const AttributeWord& w : kAttributeWords)
    if (a & w.bit) s += (s.empty() ? "" : "|") + std::string(w.word);
  if (a & 0x80) s += (s.empty() ? "" : "|") + std::string("BIT7");
  return s.empty() ? "0" : s;
}

std::string Stamp(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  uint16_t d = static_cast<uint16_t>(u >> 16), t = static_cast<uint16_t>(u);
  char b[32];
  snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", ((d >> 9) & 0x7F) + 1980, (d >> 5) & 15,
           d & 31, (t >> 11) & 31, (t >> 5) & 63, (t & 31) * 2);
  return b;
}

std::vector<uint8_t> Slurp(const std::string& path, bool* ok) {
  std::vector<uint8_t> data;
  std::unique_ptr<File> f = env().Open(path, "rb");
  *ok = f != nullptr;
  if (!f) return data;
  uint8_t buf[65536];
  for (size_t n; (n = f->Read(buf, sizeof buf)) > 0;) data.insert(data.end(), buf, buf + n);
  return data;
}

std::string Description(const std::vector<uint8_t>& txt, int32_t ptr) {
  if (ptr < 0 || static_cast<size_t>(ptr) >= txt.size()) return "";
  std::string s;
  for (size_t i = static_cast<size_t>(ptr); i < txt.size() && txt[i]; ++i) s += static_cast<char>(txt[i]);
  return s;
}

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

int main(int argc, char** argv) {
  int first = 1;
  setlocale(LC_CTYPE, "");
  const char* cs = nl_langinfo(CODESET);
  if (cs && (strcmp(cs, "UTF-8") == 0 || strcmp(cs, "utf8") == 0)) g_high = High::kUtf8;
  if (argc > 1 && strcmp(argv[1], "--raw") == 0) {
    g_high = High::kEscaped;
    first = 2;
  }
  if (argc <= first) {
    fprintf(stderr, "usage: rareader [--raw] FILE...\n");
    return 2;
  }
  int rc = 0;
  for (int a = first; a < argc; ++a) {
    const std::string path = argv[a];
    const std::string name = UpperAscii(BaseName(path));
    bool ok;
    std::vector<uint8_t> data = Slurp(path, &ok);
    if (!ok) {
      fprintf(stderr, "rareader: cannot open %s\n", path.c_str());
      rc = 1;
      continue;
    }
    if (argc > first + 1) printf("== %s\n", path.c_str());
    if (name == "CONFIG.RA") {
      CONFIGrecord c;
      if (data.size() < CONFIGrecord::kSize) data.resize(CONFIGrecord::kSize, 0);
      Decode(data.data(), &c);
      printf("VersionID=%u MsgBasePath=%s FileBasePath=%s\n", c.VersionID(), Q(c.MsgBasePath().str()).c_str(),
             Q(c.FileBasePath().str()).c_str());
    } else if (name == "FILES.RA") {
      Each<FILESrecord>(data, [](size_t n, const FILESrecord& r) {
        printf("%zu: AreaNum=%u Name=%s Attrib=%u FilePath=%s Security=%u Group=%u Device=%u\n", n,
               AreaNum(r.FreeSpace), Q(r.Name.str()).c_str(), r.Attrib, Q(r.FilePath.str()).c_str(),
               r.Security, r.Group, r.Device);
      });
    } else if (name == "MESSAGES.RA") {
      Each<MESSAGErecord>(data, [](size_t n, const MESSAGErecord& r) {
        printf("%zu: AreaNum=%u Name=%s Typ=%u JAMBase=%s ReadSecurity=%u Group=%u\n", n,
               AreaNum(r.Unused), Q(r.Name.str()).c_str(), r.Typ, Q(r.JAMBase.str()).c_str(),
               r.ReadSecurity, r.Group);
      });
    } else if (name == "USERON.BBS") {
      Each<USERONrecord>(data, [](size_t n, const USERONrecord& r) {
        std::string desc(reinterpret_cast<const char*>(r.StatDesc.chars.data()), 10);
        desc += std::string(reinterpret_cast<const char*>(r.FreeSpace.data()), 98);
        desc = desc.substr(0, r.StatDesc.len > 108 ? 108 : r.StatDesc.len);
        printf("%zu: Name=%s Line=%u Status=%u StatDesc=%s NoCalls=%u\n", n, Q(r.Name.str()).c_str(),
               r.Line, r.Status, Q(desc).c_str(), r.NoCalls);
      });
    } else if (name.size() > 4 && name.substr(name.size() - 4) == ".HDR") {
      SplitPath sp = FnSplit(path);
      bool have_txt;
      std::vector<uint8_t> txt = Slurp(sp.drive + sp.dir + "../TXT/" + sp.name + ".TXT", &have_txt);
      Each<FILESHDRrecord>(data, [&](size_t n, const FILESHDRrecord& r) {
        printf("%zu: Name=%s Size=%d CRC32=%08X Uploader=%s UploadDate=%s FileDate=%s Attrib=%s "
               "TimesDL=%u Cost=%u LongDescPtr=%d Desc=%s\n",
               n, Q(r.Name.str()).c_str(), r.Size, static_cast<uint32_t>(r.CRC32),
               Q(r.Uploader.str()).c_str(), Stamp(r.UploadDate).c_str(), Stamp(r.FileDate).c_str(),
               Attr(r.Attrib).c_str(), r.TimesDL, r.Cost, r.LongDescPtr,
               Q(Description(txt, r.LongDescPtr)).c_str());
      });
    } else if (name.size() > 4 && name.substr(name.size() - 4) == ".IDX") {
      Each<FILESIDXrecord>(data, [](size_t n, const FILESIDXrecord& r) {
        printf("%zu: Name=%s UploadDate=%s LongDescPtr=%d\n", n, Q(r.Name.str()).c_str(),
               Stamp(r.UploadDate).c_str(), r.LongDescPtr);
      });
    } else if (name.size() > 4 && name.substr(name.size() - 4) == ".RDX") {
      for (size_t i = 0; i + 2 <= data.size(); i += 2) printf("%zu: %u\n", i / 2 + 1, GetU16(&data[i]));
    } else {
      fprintf(stderr, "rareader: do not know the kind of %s\n", path.c_str());
      rc = 1;
    }
  }
  return rc;
}
