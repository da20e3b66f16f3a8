/*
 * Converts RemoteAccess records between structs and their fixed byte layout. Each record except
 * CONFIGrecord has one field list, a template that hands every field and its offset to a visitor:
 * Decoder fills the struct, Encoder writes the bytes, Coverage only counts them. CONFIGrecord
 * instead keeps its raw bytes and reads or changes single fields in place, so the bytes no
 * accessor knows pass through unchanged. No lengths are checked here: a buffer given to Decode or
 * Encode must hold the record's full kSize bytes.
 */
#include "common/records.h"

#include "common/coding.h"

namespace mr {

namespace {

// Reads each field from its offset.
struct Decoder {
  // Start of the record's bytes, borrowed from the caller for the one call.
  const uint8_t* p;
  void operator()(size_t off, uint8_t& v) { v = p[off]; }
  void operator()(size_t off, uint16_t& v) { v = GetU16(p + off); }
  void operator()(size_t off, int32_t& v) { v = static_cast<int32_t>(GetU32(p + off)); }
  template <size_t N>
  void operator()(size_t off, std::array<uint8_t, N>& a) { memcpy(a.data(), p + off, N); }
  template <size_t N>
  void operator()(size_t off, std::array<uint16_t, N>& a) {
    // Element by element through GetU16, so an array has the same byte order as a single field; a
    // memcpy would take on the host's order.
    for (size_t i = 0; i < N; ++i) a[i] = GetU16(p + off + 2 * i);
  }
  template <size_t N>
  void operator()(size_t off, std::array<int32_t, N>& a) {
    for (size_t i = 0; i < N; ++i) a[i] = static_cast<int32_t>(GetU32(p + off + 4 * i));
  }
  template <size_t N>
  void operator()(size_t off, LText<N>& t) { t.Decode(p + off); }
};

// Writes each field at its offset.
struct Encoder {
  uint8_t* p;
  // The parameters are const references because Encode runs the field lists over a const record.
  void operator()(size_t off, const uint8_t& v) { p[off] = v; }
  void operator()(size_t off, const uint16_t& v) { PutU16(p + off, v); }
  void operator()(size_t off, const int32_t& v) { PutU32(p + off, static_cast<uint32_t>(v)); }
  template <size_t N>
  void operator()(size_t off, const std::array<uint8_t, N>& a) { memcpy(p + off, a.data(), N); }
  template <size_t N>
  void operator()(size_t off, const std::array<uint16_t, N>& a) {
    for (size_t i = 0; i < N; ++i) PutU16(p + off + 2 * i, a[i]);
  }
  template <size_t N>
  void operator()(size_t off, const std::array<int32_t, N>& a) {
    for (size_t i = 0; i < N; ++i) PutU32(p + off + 4 * i, static_cast<uint32_t>(a[i]));
  }
  template <size_t N>
  void operator()(size_t off, const LText<N>& t) { t.Encode(p + off); }
};

// One list of offsets per record serves both directions.
template <class V, class R>
void FilesFields(V& v, R& r) {
  // An offset plus the field's size must give the next offset: FreeSpace takes 4 bytes from 0,
  // Name 41 from 4 (40 characters and a length byte), so Attrib is at 45. A wrong offset can go
  // unseen when a record is encoded and decoded again, as both use the same number; FieldCoverage
  // shows it as a gap or an overlap.
  v(0, r.FreeSpace);      v(4, r.Name);            v(45, r.Attrib);
  v(46, r.FilePath);      v(87, r.KillDaysDL);     v(89, r.KillDaysFD);
  v(91, r.PassWord);      v(107, r.MoveArea);      v(109, r.Age);
  v(110, r.ConvertExt);   v(111, r.Group);         v(113, r.Attrib2);
  v(114, r.DefCost);      v(116, r.UploadArea);    v(118, r.UploadSecurity);
  v(120, r.UploadFlags);  v(124, r.UploadNotFlags); v(128, r.Security);
  v(130, r.Flags);        v(134, r.NotFlags);      v(138, r.ListSecurity);
  v(140, r.ListFlags);    v(144, r.ListNotFlags);  v(148, r.AltGroup);
  v(154, r.Device);       v(155, r.FreeSpace2);
}

template <class V, class R>
void MessageFields(V& v, R& r) {
  v(0, r.Unused);         v(4, r.Name);            v(45, r.Typ);
  v(46, r.MsgKinds);      v(47, r.Attribute);      v(48, r.DaysKill);
  v(49, r.RecvKill);      v(50, r.CountKill);      v(52, r.ReadSecurity);
  v(54, r.ReadFlags);     v(58, r.ReadNotFlags);   v(62, r.WriteSecurity);
  v(64, r.WriteFlags);    v(68, r.WriteNotFlags);  v(72, r.SysopSecurity);
  v(74, r.SysopFlags);    v(78, r.SysopNotFlags);  v(82, r.OriginLine);
  v(143, r.AkaAddress);   v(144, r.Age);           v(145, r.JAMBase);
  v(206, r.Group);        v(208, r.AltGroup);      v(214, r.Attribute2);
  v(215, r.FreeSpace2);
}

template <class V, class R>
void HdrFields(V& v, R& r) {
  // The fields are packed without padding, Size at the odd offset 13 and CRC32 at 17, so a plain
  // struct cannot be laid over the bytes.
  v(0, r.Name);           v(13, r.Size);           v(17, r.CRC32);
  v(21, r.Uploader);      v(57, r.UploadDate);     v(61, r.FileDate);
  v(65, r.LastDL);        v(69, r.TimesDL);        v(71, r.Attrib);
  v(72, r.PassWord);      v(88, r.KeyWord1);       v(104, r.KeyWord2);
  v(120, r.KeyWord3);     v(136, r.KeyWord4);      v(152, r.KeyWord5);
  v(168, r.Cost);         v(170, r.LongDescPtr);   v(174, r.FreeSpace);
}

template <class V, class R>
void IdxFields(V& v, R& r) {
  // KeyWordCRC fills the 20 bytes from 17 to 36.
  v(0, r.Name);           v(13, r.UploadDate);     v(17, r.KeyWordCRC);
  v(37, r.LongDescPtr);
}

template <class V, class R>
void UseronFields(V& v, R& r) {
  v(0, r.Name);           v(36, r.Handle);         v(72, r.Line);
  v(73, r.Baud);          v(75, r.City);           v(101, r.Status);
  v(102, r.Attribute);    v(103, r.StatDesc);      v(114, r.FreeSpace);
  v(212, r.NoCalls);
}

// Counts how often each byte of a record is some field's: a layout is right
// when every byte is one field's exactly once and the last ends at kSize.
struct Coverage {
  // Indexed by offset in the record; each entry is the number of fields that claim that byte.
  std::vector<int> bytes;
  // Growing fills with 0, so a gap stays 0 and an overlap shows as 2 or more. The vector ends
  // where the furthest field ends, which is the length to hold against kSize.
  void Mark(size_t off, size_t n) {
    if (bytes.size() < off + n) bytes.resize(off + n, 0);
    for (size_t i = off; i < off + n; ++i) ++bytes[i];
  }
  // Takes the single numbers; for arrays and LText the compiler prefers the more specialized
  // overloads below.
  template <class T>
  void operator()(size_t off, const T&) { Mark(off, sizeof(T)); }
  template <size_t N>
  void operator()(size_t off, const std::array<uint16_t, N>&) { Mark(off, 2 * N); }
  template <size_t N>
  void operator()(size_t off, const std::array<int32_t, N>&) { Mark(off, 4 * N); }
  template <size_t N>
  void operator()(size_t off, const std::array<uint8_t, N>&) { Mark(off, N); }
  // Counted as N + 1 for the length byte, not by sizeof, which need not match the bytes in the
  // file. An index record's name of 12 characters covers 0 to 12, and the next field starts at 13.
  template <size_t N>
  void operator()(size_t off, const LText<N>&) { Mark(off, N + 1); }
};

// A plain function pointer is enough, since the lambdas passed in capture nothing.
std::vector<int> Covered(void (*fields)(Coverage&)) {
  Coverage c;
  fields(c);
  return c.bytes;
}

}  // namespace

// Gives the count for each byte of the named record, or an empty vector for a name not listed,
// such as CONFIGrecord's, which has no field list. The name must not be null. Gaps matter because
// Encoder writes only listed fields: WriteRecord does not clear its buffer first, so a byte no
// field covers would reach the file with whatever the stack held.
std::vector<int> FieldCoverage(const char* record) {
  const std::string kind = record;
  // Only the types of the fields count here; the values of the record are never looked at.
  if (kind == "FILES") return Covered([](Coverage& c) { const FILESrecord r{}; FilesFields(c, r); });
  if (kind == "MESSAGES") return Covered([](Coverage& c) { const MESSAGErecord r{}; MessageFields(c, r); });
  if (kind == "HDR") return Covered([](Coverage& c) { const FILESHDRrecord r{}; HdrFields(c, r); });
  if (kind == "IDX") return Covered([](Coverage& c) { const FILESIDXrecord r{}; IdxFields(c, r); });
  if (kind == "USERON") return Covered([](Coverage& c) { const USERONrecord r{}; UseronFields(c, r); });
  return {};
}

void Decode(const uint8_t* p, FILESrecord* r) { Decoder d{p}; FilesFields(d, *r); }
void Encode(const FILESrecord& r, uint8_t* p) { Encoder e{p}; FilesFields(e, r); }
void Decode(const uint8_t* p, MESSAGErecord* r) { Decoder d{p}; MessageFields(d, *r); }
void Encode(const MESSAGErecord& r, uint8_t* p) { Encoder e{p}; MessageFields(e, r); }
void Decode(const uint8_t* p, FILESHDRrecord* r) { Decoder d{p}; HdrFields(d, *r); }
void Encode(const FILESHDRrecord& r, uint8_t* p) { Encoder e{p}; HdrFields(e, r); }
void Decode(const uint8_t* p, FILESIDXrecord* r) { Decoder d{p}; IdxFields(d, *r); }
void Encode(const FILESIDXrecord& r, uint8_t* p) { Encoder e{p}; IdxFields(e, r); }
void Decode(const uint8_t* p, USERONrecord* r) { Decoder d{p}; UseronFields(d, *r); }
void Encode(const USERONrecord& r, uint8_t* p) { Encoder e{p}; UseronFields(e, r); }
// Copied whole, so writing a record back keeps every byte that no setter touched.
void Decode(const uint8_t* p, CONFIGrecord* r) { memcpy(r->raw.data(), p, CONFIGrecord::kSize); }
void Encode(const CONFIGrecord& r, uint8_t* p) { memcpy(p, r.raw.data(), CONFIGrecord::kSize); }

uint16_t CONFIGrecord::VersionID() const { return GetU16(raw.data()); }
void CONFIGrecord::SetVersionID(uint16_t v) { PutU16(raw.data(), v); }

// Returns a decoded copy; changing it leaves the record alone until SetMsgBasePath writes it back.
LText<60> CONFIGrecord::MsgBasePath() const {
  LText<60> t;
  t.Decode(raw.data() + kMsgBasePathOffset);
  return t;
}
LText<60> CONFIGrecord::FileBasePath() const {
  LText<60> t;
  t.Decode(raw.data() + kFileBasePathOffset);
  return t;
}
LText<60> CONFIGrecord::OriginLine() const {
  LText<60> t;
  t.Decode(raw.data() + kOriginLineOffset);
  return t;
}
LText<35> CONFIGrecord::Sysop() const {
  LText<35> t;
  t.Decode(raw.data() + kSysopOffset);
  return t;
}
// Ten addresses of four 16-bit words, 8 bytes each: word 2 of address 1 is at kAddressOffset + 8 +
// 4. An index outside 0 to 9 gives four zeros, which a caller cannot tell from an address left
// blank.
std::array<uint16_t, 4> CONFIGrecord::Address(int i) const {
  std::array<uint16_t, 4> a{};
  if (i < 0 || i > 9) return a;
  for (int k = 0; k < 4; ++k) a[k] = GetU16(raw.data() + kAddressOffset + 8 * i + 2 * k);
  return a;
}
void CONFIGrecord::SetOriginLine(const std::string& s) {
  LText<60> t;
  t.set(s);
  t.Encode(raw.data() + kOriginLineOffset);
}
void CONFIGrecord::SetSysop(const std::string& s) {
  LText<35> t;
  t.set(s);
  t.Encode(raw.data() + kSysopOffset);
}
// An index outside 0 to 9 is ignored without a sign to the caller; without the check the write
// would land on other fields or beyond the record.
void CONFIGrecord::SetAddress(int i, const std::array<uint16_t, 4>& a) {
  if (i < 0 || i > 9) return;
  for (int k = 0; k < 4; ++k) PutU16(raw.data() + kAddressOffset + 8 * i + 2 * k, a[k]);
}
void CONFIGrecord::SetMsgBasePath(const std::string& s) {
  // Starts from the field as it stands, not from a fresh LText as SetSysop does, so whatever set
  // leaves alone goes back as it was. SetFileBasePath works the same way.
  LText<60> t = MsgBasePath();
  t.set(s);
  t.Encode(raw.data() + kMsgBasePathOffset);
}
void CONFIGrecord::SetFileBasePath(const std::string& s) {
  LText<60> t = FileBasePath();
  t.set(s);
  t.Encode(raw.data() + kFileBasePathOffset);
}

}  // namespace mr
