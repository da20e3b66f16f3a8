// The RemoteAccess 2.x record layouts, encoded and decoded field by field,
// little-endian, at fixed offsets (no packed structs over bytes).
//
// Length-prefixed texts (LText<N>): a length byte, then N bytes; the text is
// the first min(len, N) bytes. A damaged length above N is kept as read (so an
// untouched record is written back byte for byte) but never read past N.
//
// FILESrecord, FILES.RA, 168 bytes:
//   0 FreeSpace[4] (RA 2.50: AreaNum u16 at 0)  4 Name 1+40  45 Attrib
//   46 FilePath 1+40  87 KillDaysDL u16  89 KillDaysFD u16  91 PassWord 1+15
//   107 MoveArea u16  109 Age  110 ConvertExt  111 Group u16  113 Attrib2
//   114 DefCost u16  116 UploadArea u16  118 UploadSecurity u16
//   120 UploadFlags[4]  124 UploadNotFlags[4]  128 Security u16  130 Flags[4]
//   134 NotFlags[4]  138 ListSecurity u16  140 ListFlags[4]  144 ListNotFlags[4]
//   148 AltGroup u16[3]  154 Device  155 FreeSpace2[13]
// MESSAGErecord, MESSAGES.RA, 224 bytes:
//   0 Unused[4] (RA 2.50: AreaNum u16 at 0)  4 Name 1+40  45 Typ  46 MsgKinds
//   47 Attribute  48 DaysKill  49 RecvKill  50 CountKill u16  52 ReadSecurity u16
//   54 ReadFlags[4]  58 ReadNotFlags[4]  62 WriteSecurity u16  64 WriteFlags[4]
//   68 WriteNotFlags[4]  72 SysopSecurity u16  74 SysopFlags[4]
//   78 SysopNotFlags[4]  82 OriginLine 1+60  143 AkaAddress  144 Age
//   145 JAMBase 1+60  206 Group u16  208 AltGroup u16[3]  214 Attribute2
//   215 FreeSpace2[9]
// FILESHDRrecord, FDBn.HDR, 194 bytes:
//   0 Name 1+12  13 Size i32  17 CRC32 i32  21 Uploader 1+35  57 UploadDate
//   61 FileDate  65 LastDL (i32 DOS date<<16|time)  69 TimesDL u16  71 Attrib
//   72 PassWord 1+15  88/104/120/136/152 KeyWord1..5 1+15  168 Cost u16
//   170 LongDescPtr i32 (-1 none)  174 FreeSpace[20]
// FILESIDXrecord, FDBn.IDX, 41 bytes:
//   0 Name 1+12  13 UploadDate i32  17 KeyWordCRC i32[5]  37 LongDescPtr i32
// USERONrecord, USERON.BBS, 214 bytes:
//   0 Name 1+35  36 Handle 1+35  72 Line  73 Baud u16  75 City 1+25  101 Status
//   102 Attribute  103 StatDesc 1+10  114 FreeSpace[98]  212 NoCalls u16
// CONFIGrecord, CONFIG.RA, 6331 bytes: kept whole; 0 VersionID u16,
//   995 MsgBasePath 1+60, 3089 FileBasePath 1+60.
#ifndef MOSSRAKE_COMMON_RECORDS_H
#define MOSSRAKE_COMMON_RECORDS_H

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mr {

template <size_t N>
struct LText {
  uint8_t len = 0;
  std::array<uint8_t, N> chars{};

  static constexpr size_t kWidth = N;
  size_t size() const { return len > N ? N : len; }
  std::string str() const { return std::string(reinterpret_cast<const char*>(chars.data()), size()); }
  // Stores a text, clamped to N; bytes past it keep what they held.
  void set(const std::string& s) {
    size_t n = s.size() > N ? N : s.size();
    len = static_cast<uint8_t>(n);
    if (n) memcpy(chars.data(), s.data(), n);
  }
  void Decode(const uint8_t* p) {
    len = p[0];
    memcpy(chars.data(), p + 1, N);
  }
  void Encode(uint8_t* p) const {
    p[0] = len;
    memcpy(p + 1, chars.data(), N);
  }
};

// File attribute bits of FILESHDRrecord.Attrib.
enum : uint8_t {
  kFileDeleted = 1, kFileUnlisted = 2, kFileFree = 4, kFileNotAvail = 8,
  kFileLocked = 16, kFileMissing = 32, kFileNoTime = 64
};

// The words for those bits (FSET, FileAttributes, rareader), in bit order.
struct AttributeWord {
  const char* word;
  uint8_t bit;
};
constexpr AttributeWord kAttributeWords[7] = {
    {"DELETED", kFileDeleted}, {"UNLISTED", kFileUnlisted}, {"FREE", kFileFree},     {"NOTAVAIL", kFileNotAvail},
    {"LOCKED", kFileLocked},   {"MISSING", kFileMissing},   {"NOTIME", kFileNoTime},
};

struct FILESrecord {
  static constexpr size_t kSize = 168;
  std::array<uint8_t, 4> FreeSpace{};
  LText<40> Name;
  uint8_t Attrib = 0;
  LText<40> FilePath;
  uint16_t KillDaysDL = 0, KillDaysFD = 0;
  LText<15> PassWord;
  uint16_t MoveArea = 0;
  uint8_t Age = 0, ConvertExt = 0;
  uint16_t Group = 0;
  uint8_t Attrib2 = 0;
  uint16_t DefCost = 0, UploadArea = 0, UploadSecurity = 0;
  std::array<uint8_t, 4> UploadFlags{}, UploadNotFlags{};
  uint16_t Security = 0;
  std::array<uint8_t, 4> Flags{}, NotFlags{};
  uint16_t ListSecurity = 0;
  std::array<uint8_t, 4> ListFlags{}, ListNotFlags{};
  std::array<uint16_t, 3> AltGroup{};
  uint8_t Device = 0;
  std::array<uint8_t, 13> FreeSpace2{};
};

struct MESSAGErecord {
  static constexpr size_t kSize = 224;
  std::array<uint8_t, 4> Unused{};
  LText<40> Name;
  uint8_t Typ = 0, MsgKinds = 0, Attribute = 0, DaysKill = 0, RecvKill = 0;
  uint16_t CountKill = 0;
  uint16_t ReadSecurity = 0;
  std::array<uint8_t, 4> ReadFlags{}, ReadNotFlags{};
  uint16_t WriteSecurity = 0;
  std::array<uint8_t, 4> WriteFlags{}, WriteNotFlags{};
  uint16_t SysopSecurity = 0;
  std::array<uint8_t, 4> SysopFlags{}, SysopNotFlags{};
  LText<60> OriginLine;
  uint8_t AkaAddress = 0, Age = 0;
  LText<60> JAMBase;
  uint16_t Group = 0;
  std::array<uint16_t, 3> AltGroup{};
  uint8_t Attribute2 = 0;
  std::array<uint8_t, 9> FreeSpace2{};
};

struct FILESHDRrecord {
  static constexpr size_t kSize = 194;
  LText<12> Name;
  int32_t Size = 0;
  int32_t CRC32 = 0;
  LText<35> Uploader;
  int32_t UploadDate = 0, FileDate = 0, LastDL = 0;
  uint16_t TimesDL = 0;
  uint8_t Attrib = 0;
  LText<15> PassWord;
  LText<15> KeyWord1, KeyWord2, KeyWord3, KeyWord4, KeyWord5;
  uint16_t Cost = 0;
  int32_t LongDescPtr = -1;
  std::array<uint8_t, 20> FreeSpace{};
};

struct FILESIDXrecord {
  static constexpr size_t kSize = 41;
  LText<12> Name;
  int32_t UploadDate = 0;
  std::array<int32_t, 5> KeyWordCRC{};
  int32_t LongDescPtr = -1;
};

struct USERONrecord {
  static constexpr size_t kSize = 214;
  LText<35> Name;
  LText<35> Handle;
  uint8_t Line = 0;
  uint16_t Baud = 0;
  LText<25> City;
  uint8_t Status = 0, Attribute = 0;
  LText<10> StatDesc;
  std::array<uint8_t, 98> FreeSpace{};
  uint16_t NoCalls = 0;
};

struct CONFIGrecord {
  static constexpr size_t kSize = 6331;
  static constexpr size_t kMsgBasePathOffset = 995;
  static constexpr size_t kFileBasePathOffset = 3089;
  std::array<uint8_t, kSize> raw{};
  uint16_t VersionID() const;
  static constexpr size_t kAddressOffset = 1178;  // ten of zone, net, node, point (u16 each)
  static constexpr size_t kOriginLineOffset = 1297;
  static constexpr size_t kSysopOffset = 1374;
  LText<60> MsgBasePath() const;
  LText<60> FileBasePath() const;
  LText<60> OriginLine() const;
  LText<35> Sysop() const;
  // Address i (0-9): zone, net, node, point.
  std::array<uint16_t, 4> Address(int i) const;
  void SetVersionID(uint16_t v);
  void SetMsgBasePath(const std::string& s);
  void SetFileBasePath(const std::string& s);
  void SetOriginLine(const std::string& s);
  void SetSysop(const std::string& s);
  void SetAddress(int i, const std::array<uint16_t, 4>& a);
};

void Decode(const uint8_t* p, FILESrecord* r);
void Encode(const FILESrecord& r, uint8_t* p);
void Decode(const uint8_t* p, MESSAGErecord* r);
void Encode(const MESSAGErecord& r, uint8_t* p);
void Decode(const uint8_t* p, FILESHDRrecord* r);
void Encode(const FILESHDRrecord& r, uint8_t* p);
void Decode(const uint8_t* p, FILESIDXrecord* r);
void Encode(const FILESIDXrecord& r, uint8_t* p);
void Decode(const uint8_t* p, USERONrecord* r);
void Encode(const USERONrecord& r, uint8_t* p);
void Decode(const uint8_t* p, CONFIGrecord* r);
void Encode(const CONFIGrecord& r, uint8_t* p);

// For the layout test: how many fields cover each byte of a record kind
// ("FILES", "MESSAGES", "HDR", "IDX", "USERON"), up to the last field's end.
std::vector<int> FieldCoverage(const char* record);

// RA 2.50 area number in the first two bytes of a FILES/MESSAGE record.
inline uint16_t AreaNum(const std::array<uint8_t, 4>& b) {
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline void SetAreaNum(std::array<uint8_t, 4>* b, uint16_t n) {
  (*b)[0] = static_cast<uint8_t>(n);
  (*b)[1] = static_cast<uint8_t>(n >> 8);
  (*b)[2] = 0;
  (*b)[3] = 0;
}

}  // namespace mr

#endif
