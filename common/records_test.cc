/*
 * Checks the RemoteAccess record layouts and the code that walks and compares records as raw
 * bytes. A byte pattern must survive Decode and Encode, and named fields must land at offsets
 * written out by hand. A coverage count then looks for gaps and overlaps. The later tests run
 * ScanRecords over list files and hold the fast name compare to the plain one.
 */
#include "common/records.h"

#include <algorithm>
#include <memory>

#include "common/record_io.h"
#include "platform/env.h"
#include "platform/dospath.h"
#include "tests/testutil.h"

namespace mr {
namespace {

// Every byte of a record set to a distinct value survives decode and encode,
// and named fields come from their documented offsets.
template <class R>
void RoundTrip() {
  uint8_t in[R::kSize], out[R::kSize];
  // Since 7 is odd, the pattern runs through 256 values before it repeats. It also yields damaged
  // lengths: FilePath's length byte at 46 gets 46*7+3 = 325, stored as 69, above its 40.
  for (size_t i = 0; i < R::kSize; ++i) in[i] = static_cast<uint8_t>(i * 7 + 3);
  R r;
  Decode(in, &r);
  // A byte that Encode skips stays 0xEE, a value the pattern first takes at offset 253, beyond
  // every record here but CONFIG.
  memset(out, 0xEE, sizeof out);
  Encode(r, out);
  EXPECT_EQ(0, memcmp(in, out, R::kSize));
}

TEST(Records, EveryByteRoundTrips) {
  RoundTrip<FILESrecord>();
  RoundTrip<MESSAGErecord>();
  RoundTrip<FILESHDRrecord>();
  RoundTrip<FILESIDXrecord>();
  RoundTrip<USERONrecord>();
  RoundTrip<CONFIGrecord>();
}

// Zeros with each text laid over them at its offset. The texts come from C literals, which end at
// their first zero byte, so zero bytes are left to the fill.
std::string Set(size_t size, std::initializer_list<std::pair<size_t, std::string>> at) {
  std::string s(size, '\0');
  for (const auto& p : at) s.replace(p.first, p.second.size(), p.second);
  return s;
}

// A round trip would still pass if Decode and Encode shared one wrong offset, so this compares
// with fixed positions. Unequal bytes show the order: KillDaysDL 0x0102 must appear as 02 01 at
// 87.
TEST(Records, FieldOffsets) {
  FILESrecord f;
  f.Name.set("Utils");
  f.Attrib = 0x81;
  f.FilePath.set("C:\\F\\");
  f.KillDaysDL = 0x0102;
  f.PassWord.set("pw");
  f.MoveArea = 0x0304;
  f.Group = 0x0506;
  f.Security = 0x0708;
  f.AltGroup = {0x0A0B, 0, 0x0C0D};
  f.Device = 9;
  f.FreeSpace2[12] = 0xFF;
  // A hex escape takes in every hex digit after it, so the literal is split before the C of the
  // path.
  EXPECT_EQ(Set(168, {{4, "\x05Utils"}, {45, "\x81"}, {46, "\x05" "C:\\F\\"}, {87, "\x02\x01"},
                      {91, "\x02pw"}, {107, "\x04\x03"}, {111, "\x06\x05"}, {128, "\x08\x07"},
                      {148, "\x0B\x0A"}, {152, "\x0D\x0C"}, {154, "\x09"}, {167, "\xFF"}}),
            Bytes(f));

  MESSAGErecord m;
  m.Name.set("N");
  m.CountKill = 0x1122;
  m.OriginLine.set("O");
  m.AkaAddress = 4;
  m.JAMBase.set("J");
  m.Group = 0x3344;
  m.Attribute2 = 7;
  EXPECT_EQ(Set(224, {{4, "\x01N"}, {50, "\x22\x11"}, {82, "\x01O"}, {143, "\x04"}, {145, "\x01J"},
                      {206, "\x44\x33"}, {214, "\x07"}}),
            Bytes(m));

  FILESHDRrecord h;
  h.Name.set("A.ZIP");
  h.Size = 0x01020304;
  h.CRC32 = static_cast<int32_t>(0xCBF43926u);
  h.Uploader.set("U");
  h.UploadDate = 0x11111111;
  h.FileDate = 0x22222222;
  h.LastDL = 0x33333333;
  h.TimesDL = 0x4455;
  h.Attrib = 0x20;
  h.KeyWord5.set("K");
  h.Cost = 0x6677;
  h.LongDescPtr = -1;
  EXPECT_EQ(Set(194, {{0, "\x05" "A.ZIP"}, {13, "\x04\x03\x02\x01"}, {17, "\x26\x39\xF4\xCB"},
                      {21, "\x01U"}, {57, "\x11\x11\x11\x11"}, {61, "\x22\x22\x22\x22"},
                      {65, "\x33\x33\x33\x33"}, {69, "\x55\x44"}, {71, "\x20"}, {152, "\x01K"},
                      {168, "\x77\x66"}, {170, "\xFF\xFF\xFF\xFF"}}),
            Bytes(h));

  FILESIDXrecord x;
  x.Name.set("B");
  x.UploadDate = 0x01020304;
  x.KeyWordCRC[4] = 0x05060708;
  // The default is -1, so zero must be set for bytes 37 to 40 to match the zero fill.
  x.LongDescPtr = 0;
  EXPECT_EQ(Set(41, {{0, "\x01" "B"}, {13, "\x04\x03\x02\x01"}, {33, "\x08\x07\x06\x05"}}), Bytes(x));

  USERONrecord u;
  u.Line = 2;
  u.Baud = 0x2580;
  u.Status = 255;
  u.StatDesc.set("Door");
  u.FreeSpace[97] = 1;
  u.NoCalls = 0x0102;
  EXPECT_EQ(Set(214, {{72, "\x02\x80\x25"}, {101, "\xFF"}, {103, "\x04" "Door"}, {211, "\x01"},
                      {212, "\x02\x01"}}),
            Bytes(u));
}

TEST(Records, TextsAreClampedToTheirArrays) {
  LText<12> t;
  t.set(std::string(20, 'x'));
  EXPECT_EQ(12, t.len);
  uint8_t raw[13] = {200, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'};
  t.Decode(raw);
  EXPECT_EQ("abcdefghijkl", t.str());
  LText<40> full;
  full.set(std::string(40, 'n'));
  EXPECT_EQ(40u, full.str().size());
  full.set("ab");  // the rest of the array keeps what it held
  EXPECT_EQ('n', full.chars[2]);
}

TEST(Records, ConfigPaths) {
  CONFIGrecord c;
  c.SetMsgBasePath("C:\\RA\\MSGBASE\\");
  c.SetFileBasePath("C:\\RA\\FDB\\");
  uint8_t raw[CONFIGrecord::kSize];
  Encode(c, raw);
  EXPECT_EQ(14, raw[995]);
  EXPECT_EQ('C', raw[996]);
  EXPECT_EQ(10, raw[3089]);
  EXPECT_EQ('\\', raw[3099]);
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// The fast name compare of the duplicate search answers as the plain one.
// Records across the 64 KiB reads, from a position inside the file, up to a
// part record at the end, and a stop asked for midway: each record is seen
// whole, once, in order.
class ScanRecordsTest : public ScratchTest {};

TEST_F(ScanRecordsTest, EveryRecordWholeAcrossTheReads) {
  // 2979 records of 22 bytes make 65538, so the last one straddles the 65536 mark; 16 records of
  // 4096 end exactly on it, and one of 70000 is longer. A tail of 21 is one byte short of a record
  // and must not be reported.
  struct Case {
    size_t rec, records, tail, start, stop_after;  // stop_after 0: to the end
  } cases[] = {
      {22, 0, 0, 0, 0},       {22, 1, 0, 0, 0},        {22, 2979, 0, 0, 0},      {22, 2979, 21, 0, 0},
      {194, 338, 0, 0, 0},    {194, 1000, 100, 7, 0},  {224, 65535 / 64, 0, 0, 0}, {224, 3000, 0, 1, 0},
      {224, 3000, 0, 1, 17},  {4096, 40, 1, 0, 0},     {4096, 40, 0, 3, 0},      {70000, 3, 5, 1, 0},
      {70000, 3, 0, 0, 1},    {13, 100000, 12, 4999, 0},
  };
  for (const Case& c : cases) {
    std::string bytes(c.rec * c.records + c.tail, '\0');
    // 251 is prime and divides none of the record sizes, so neighbouring records differ and a
    // skipped or repeated one fails the compare.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    WriteFile("list", bytes);
    std::unique_ptr<File> f = env().Open("list", "rb");
    ASSERT_TRUE(f && f->Seek(static_cast<int64_t>(c.start * c.rec)));
    size_t seen = 0;
    bool whole = true;
    // Returning false ends the scan: with stop_after 17 the 17th call does so, and ScanRecords
    // must still answer true.
    const bool ok = ScanRecords(f.get(), c.rec, [&](const uint8_t* r) {
      whole = whole && memcmp(r, bytes.data() + (c.start + seen) * c.rec, c.rec) == 0;
      ++seen;
      return c.stop_after == 0 || seen < c.stop_after;
    });
    // The min keeps the unsigned subtraction from wrapping if a start lies past the end. From 4999
    // of 100000 records, 95001 are due.
    const size_t want = c.stop_after ? c.stop_after : c.records - std::min(c.start, c.records);
    EXPECT_TRUE(ok) << c.rec << " x " << c.records;
    EXPECT_TRUE(whole) << c.rec << " x " << c.records << " from " << c.start;
    EXPECT_EQ(want, seen) << c.rec << " x " << c.records << " from " << c.start;
  }
}

TEST(IdxNameIs, MatchesThePlainCompare) {
  // Pairs such as [ and { differ only in bit 0x20, as a letter's two cases do, so a compare that
  // blindly masks that bit shows up. The 13-character name is cut to 12 when stored but stays
  // whole as a key.
  const char* names[] = {"", "A", "a", "FILE.ZIP", "file.zip", "File.Zip", "FILE.ZI", "FILE.ZIPX", "123456789012",
                         "1234567890123", "\xe1.ZIP", "\xc1.ZIP", "[.ZIP", "{.ZIP", "@", "`"};
  for (const char* stored : names) {
    for (int damaged_len : {-1, 13, 200}) {
      uint8_t rec[FILESIDXrecord::kSize] = {0};
      FILESIDXrecord r;
      r.Name.set(stored);
      Encode(r, rec);
      // Set after Encode, because set() cannot store a length above 12.
      if (damaged_len >= 0) rec[0] = static_cast<uint8_t>(damaged_len);
      for (const char* key : names)
        EXPECT_EQ(EqualNoCase(IdxName(rec), key), IdxNameIs(rec, key)) << stored << " " << key << " " << damaged_len;
    }
  }
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// Every byte of a record is one field's exactly once, and the last field
// ends at the record's size: a field at a wrong offset, or of a wrong width,
// shows as a gap, an overlap or another end.
TEST(RecordLayouts, FieldsCoverEachByteOnceUpToTheSize) {
  // MoveArea moved from 107 to 108 would leave byte 107 at 0 and raise byte 109 to 2. CONFIG is
  // absent because it is kept as one raw block.
  const struct {
    const char* kind;
    size_t size;
  } cases[] = {{"FILES", FILESrecord::kSize},   {"MESSAGES", MESSAGErecord::kSize},
               {"HDR", FILESHDRrecord::kSize},  {"IDX", FILESIDXrecord::kSize},
               {"USERON", USERONrecord::kSize}};
  for (const auto& c : cases) {
    const std::vector<int> cover = FieldCoverage(c.kind);
    EXPECT_EQ(c.size, cover.size()) << c.kind << ": the last field ends elsewhere";
    for (size_t i = 0; i < cover.size(); ++i) EXPECT_EQ(1, cover[i]) << c.kind << " byte " << i;
  }
  // The sizes RemoteAccess 2.x uses.
  EXPECT_EQ(168u, FILESrecord::kSize);
  // Plain numbers, because the loop above would accept a layout and its kSize that changed
  // together.
  EXPECT_EQ(224u, MESSAGErecord::kSize);
  EXPECT_EQ(194u, FILESHDRrecord::kSize);
  EXPECT_EQ(41u, FILESIDXrecord::kSize);
  EXPECT_EQ(214u, USERONrecord::kSize);
  EXPECT_EQ(6331u, CONFIGrecord::kSize);
}

}  // namespace
}  // namespace mr
