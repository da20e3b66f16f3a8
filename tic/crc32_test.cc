/*
 * Checks the CRC code against known values and against the one-byte-per-step function, which
 * serves as the reference. The memory tests run the fast paths and the combination over random and
 * exhaustive splits. The file tests write a file, sum it through crc32file or CopyFromSummed, and
 * compare with the reference over the same bytes in memory.
 */
#include "tic/crc32.h"

#include <unistd.h>

#include <memory>
#include <random>

#include "platform/env.h"
#include "platform/syscalls.h"
#include "tests/testutil.h"

namespace mr {
namespace {

TEST(Crc32, StandardValues) {
  // Fixed numbers are needed because the bytewise and sliced paths share this table: an error in
  // it could not show by comparing those two.
  EXPECT_EQ(0x77073096u, crc_32_tab[1]);
  EXPECT_EQ(0x2D02EF8Du, crc_32_tab[255]);
  EXPECT_EQ(0xCBF43926u, ~Crc32Update(0xFFFFFFFFu, "123456789", 9));
  EXPECT_EQ(0x352441C2u, ~Crc32Update(0xFFFFFFFFu, "abc", 3));
  // No data leaves the register alone, and its complement is 0.
  EXPECT_EQ(0u, ~Crc32Update(0xFFFFFFFFu, "", 0));
  // As TIC files and the journal write them: eight upper-case digits.
  EXPECT_EQ("CBF43926", CrcHex(0xCBF43926u));
  EXPECT_EQ("00000000", CrcHex(0));
  // Five significant digits: the leading zeros have to stay.
  EXPECT_EQ("000ABC0F", CrcHex(0xABC0Fu));
  EXPECT_EQ("FFFFFFFF", CrcHex(0xFFFFFFFFu));
}

TEST(Crc32, FastPathsEqualTheTableStepOnRandomSplits) {
  // A fixed seed, so a failure comes back the same on each run.
  std::mt19937 rng(7);
  std::vector<uint8_t> buf(100000);
  for (uint8_t& b : buf) b = static_cast<uint8_t>(rng());
  const uint32_t plain = Crc32UpdateBytewise(0xFFFFFFFFu, buf.data(), buf.size());
  for (int round = 0; round < 50; ++round) {
    uint32_t reg = 0xFFFFFFFFu;
    size_t at = 0;
    while (at < buf.size()) {
      // Pieces of 0 to 4999 bytes: empty ones, ones too short for folding, and ones that leave a
      // tail. The register alone carries the state between them.
      size_t n = std::min(buf.size() - at, static_cast<size_t>(rng() % 5000));
      reg = Crc32Update(reg, buf.data() + at, n);
      at += n;
    }
    EXPECT_EQ(plain, reg);
  }
  // Every length around the block sizes, at every alignment.
  for (size_t off = 0; off < 16; ++off) {
    // Up to 299 bytes this passes 16, where slicing starts, 64, where folding starts, and 256,
    // where the eight lanes start. The starting register is not 0xFFFFFFFF, so a path that assumed
    // a fresh start would fail.
    for (size_t n = 0; n < 300; ++n) {
      const uint32_t want = Crc32UpdateBytewise(0x12345678u, buf.data() + off, n);
      EXPECT_EQ(want, Crc32Update(0x12345678u, buf.data() + off, n)) << off << " " << n;
      EXPECT_EQ(want, Crc32UpdatePortable(0x12345678u, buf.data() + off, n)) << off << " " << n;
    }
  }
}

TEST(Crc32, CombinedEqualsTheWholeOnRandomSplits) {
  std::mt19937 rng(11);
  std::vector<uint8_t> buf(70000);
  for (uint8_t& b : buf) b = static_cast<uint8_t>(rng());
  for (int round = 0; round < 200; ++round) {
    // The cut may fall at 0 or at n, so either part can be empty.
    const size_t n = rng() % buf.size(), cut = n ? rng() % (n + 1) : 0;
    const uint32_t whole = ~Crc32UpdateBytewise(0xFFFFFFFFu, buf.data(), n);
    const uint32_t a = ~Crc32Update(0xFFFFFFFFu, buf.data(), cut);
    const uint32_t b = ~Crc32Update(0xFFFFFFFFu, buf.data() + cut, n - cut);
    EXPECT_EQ(whole, Crc32Combine(a, b, static_cast<int64_t>(n - cut))) << n << " cut at " << cut;
  }
}

class Crc32FileTest : public ScratchTest {};

// A file large enough to be read in two halves at once: the CRC is the
// plain one, at sizes on and off a page.
TEST_F(Crc32FileTest, LargeFilesReadInTwoHalves) {
  // The first size is exactly the limit from which crc32file reads in two parts; the last is also
  // one byte past a page.
  for (size_t size : {size_t{16} << 20, (size_t{16} << 20) + 1, (size_t{33} << 20) + 4097}) {
    std::string big(size, '\0');
    uint32_t x = 7;
    // The comma steps the generator and then takes its top byte, as the low bits of such a
    // generator repeat after a short period.
    for (char& c : big) c = static_cast<char>(x = x * 1103515245u + 12345u, x >> 24);
    WriteFile("large", big);
    uint32_t crc = 0;
    ASSERT_EQ(0, crc32file("large", &crc)) << size;
    EXPECT_EQ(~Crc32UpdateBytewise(0xFFFFFFFFu, big.data(), big.size()), crc) << size;
  }
}

TEST_F(Crc32FileTest, Files) {
  // A value no step here produces, to show that a failed call leaves it alone.
  uint32_t crc = 42;
  EXPECT_EQ(-1, crc32file("missing", &crc));
  EXPECT_EQ(42u, crc);
  WriteFile("empty", "");
  EXPECT_EQ(0, crc32file("empty", &crc));
  EXPECT_EQ(0u, crc);
  WriteFile("nine", "123456789");
  // Written as "nine", so this passes only if Open finds a name in another case.
  EXPECT_EQ(0, crc32file("NINE", &crc));
  EXPECT_EQ(0xCBF43926u, crc);
  // Below the two-part limit: twelve full blocks of 256 KiB and a last read of 17 bytes.
  std::string big(3 * 1024 * 1024 + 17, 'x');
  // Scattered changes make the blocks differ, so one read twice or left out would show.
  for (size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>(i);
  WriteFile("big", big);
  EXPECT_EQ(0, crc32file("big", &crc));
  EXPECT_EQ(~Crc32UpdateBytewise(0xFFFFFFFFu, big.data(), big.size()), crc);
}

// A file system that reads short before the end (as some FUSE ones do)
// still gives the whole file's CRC.
ssize_t ShortPread(int fd, void* buf, size_t n, off_t at) {
  // At most 1000 bytes a call, which pread may do at any time; a short count is not the end of the
  // file.
  return DefaultSyscalls().pread(fd, buf, n < 1000 ? n : 1000, at);
}

TEST_F(Crc32FileTest, ShortReadsBeforeTheEndAreReadOn) {
  Syscalls table = Sys();
  table.pread = ShortPread;
  const Syscalls* before = SetSyscalls(&table);
  // Sizes on both sides of one short read, and 300000, which also needs a second 256 KiB block.
  for (size_t size : {size_t{1}, size_t{999}, size_t{1000}, size_t{1001}, size_t{5000}, size_t{300000}}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    WriteFile("short", bytes);
    uint32_t crc = 0;
    EXPECT_EQ(0, crc32file("short", &crc)) << size;
    EXPECT_EQ(~Crc32UpdateBytewise(0xFFFFFFFFu, bytes.data(), bytes.size()), crc) << size;
  }
  // The table is a local variable, so the old one has to be back before the test returns. The loop
  // uses EXPECT, which goes on after a failure and still gets here.
  SetSyscalls(before);
}

// The CRC read beside the kernel's copy equals the plain CRC of the file,
// and the copy is the file, from the start or from where src stands.
TEST_F(Crc32FileTest, SummedCopyEqualsThePlainCrc) {
  // Sizes on both sides of 256 KiB, and starts inside the file, at its last byte and at its end,
  // where nothing is copied.
  struct Case {
    size_t size, from;
  } cases[] = {{0, 0}, {1, 0}, {(256 << 10) - 1, 0}, {(256 << 10) + 1, 0}, {3 * 1024 * 1024 + 17, 0},
               {100000, 4096}, {100000, 99999}, {100000, 100000}};
  for (const Case& c : cases) {
    std::string data(c.size, '\0');
    // The shifted term changes the pattern every 512 bytes; without it the data would repeat every
    // 256 and a misplaced block could pass.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 9));
    WriteFile("src", data);
    // Removes the copy of the case before; at the first case there is none, and the result is not
    // looked at.
    unlink("dst");
    std::unique_ptr<File> in = env().Open("src", "rb");
    std::unique_ptr<File> out = env().Open("dst", "wb");
    ASSERT_TRUE(in && out);
    ASSERT_TRUE(in->Seek(static_cast<int64_t>(c.from)));
    uint32_t reg = 0xFFFFFFFFu;
    bool summed = false;
    ASSERT_TRUE(out->CopyFromSummed(in.get(), Crc32Update, &reg, &summed)) << c.size;
    EXPECT_TRUE(summed);
    // Closed before the copy is read back, so that nothing still held by the writer is missed.
    ASSERT_TRUE(out->Close());
    const std::string tail = data.substr(c.from);
    EXPECT_EQ(tail, ReadFile("dst")) << c.size << " from " << c.from;
    // CopyFromSummed leaves the raw register, as Crc32Update does, so the complement is done here.
    EXPECT_EQ(~Crc32UpdateBytewise(0xFFFFFFFFu, tail.data(), tail.size()), ~reg) << c.size << " from " << c.from;
  }
}

}  // namespace
}  // namespace mr
