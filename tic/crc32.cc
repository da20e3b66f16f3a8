/*
 * Computes the reflected CRC-32 of memory and of files. Crc32Update hands the whole 16-byte blocks
 * of a buffer of 64 bytes or more to Fold when the processor has the instructions; what is left
 * goes to Slicing16, which ends in Crc32UpdateBytewise. These functions pass the raw register in
 * and out, so a long input can be fed piece by piece, in order, and the caller does the complement
 * at both ends. Crc32Combine instead takes finished CRCs. crc32file reads a file in one pass, or
 * in two parts that it joins with Crc32Combine.
 */
#include "tic/crc32.h"

#include <cstdio>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstring>
#include <memory>
#include <vector>

#include "platform/env.h"
#include "platform/page_buffer.h"

namespace mr {

// Entry i is what eight single-bit steps make of a register holding i. Entry 128 is therefore the
// polynomial itself: its one bit reaches the bottom only at the eighth step. Every path but Fold
// rests on these values.
const uint32_t crc_32_tab[256] = {
    0x00000000u, 0x77073096u, 0xEE0E612Cu, 0x990951BAu, 0x076DC419u, 0x706AF48Fu,
    0xE963A535u, 0x9E6495A3u, 0x0EDB8832u, 0x79DCB8A4u, 0xE0D5E91Eu, 0x97D2D988u,
    0x09B64C2Bu, 0x7EB17CBDu, 0xE7B82D07u, 0x90BF1D91u, 0x1DB71064u, 0x6AB020F2u,
    0xF3B97148u, 0x84BE41DEu, 0x1ADAD47Du, 0x6DDDE4EBu, 0xF4D4B551u, 0x83D385C7u,
    0x136C9856u, 0x646BA8C0u, 0xFD62F97Au, 0x8A65C9ECu, 0x14015C4Fu, 0x63066CD9u,
    0xFA0F3D63u, 0x8D080DF5u, 0x3B6E20C8u, 0x4C69105Eu, 0xD56041E4u, 0xA2677172u,
    0x3C03E4D1u, 0x4B04D447u, 0xD20D85FDu, 0xA50AB56Bu, 0x35B5A8FAu, 0x42B2986Cu,
    0xDBBBC9D6u, 0xACBCF940u, 0x32D86CE3u, 0x45DF5C75u, 0xDCD60DCFu, 0xABD13D59u,
    0x26D930ACu, 0x51DE003Au, 0xC8D75180u, 0xBFD06116u, 0x21B4F4B5u, 0x56B3C423u,
    0xCFBA9599u, 0xB8BDA50Fu, 0x2802B89Eu, 0x5F058808u, 0xC60CD9B2u, 0xB10BE924u,
    0x2F6F7C87u, 0x58684C11u, 0xC1611DABu, 0xB6662D3Du, 0x76DC4190u, 0x01DB7106u,
    0x98D220BCu, 0xEFD5102Au, 0x71B18589u, 0x06B6B51Fu, 0x9FBFE4A5u, 0xE8B8D433u,
    0x7807C9A2u, 0x0F00F934u, 0x9609A88Eu, 0xE10E9818u, 0x7F6A0DBBu, 0x086D3D2Du,
    0x91646C97u, 0xE6635C01u, 0x6B6B51F4u, 0x1C6C6162u, 0x856530D8u, 0xF262004Eu,
    0x6C0695EDu, 0x1B01A57Bu, 0x8208F4C1u, 0xF50FC457u, 0x65B0D9C6u, 0x12B7E950u,
    0x8BBEB8EAu, 0xFCB9887Cu, 0x62DD1DDFu, 0x15DA2D49u, 0x8CD37CF3u, 0xFBD44C65u,
    0x4DB26158u, 0x3AB551CEu, 0xA3BC0074u, 0xD4BB30E2u, 0x4ADFA541u, 0x3DD895D7u,
    0xA4D1C46Du, 0xD3D6F4FBu, 0x4369E96Au, 0x346ED9FCu, 0xAD678846u, 0xDA60B8D0u,
    0x44042D73u, 0x33031DE5u, 0xAA0A4C5Fu, 0xDD0D7CC9u, 0x5005713Cu, 0x270241AAu,
    0xBE0B1010u, 0xC90C2086u, 0x5768B525u, 0x206F85B3u, 0xB966D409u, 0xCE61E49Fu,
    0x5EDEF90Eu, 0x29D9C998u, 0xB0D09822u, 0xC7D7A8B4u, 0x59B33D17u, 0x2EB40D81u,
    0xB7BD5C3Bu, 0xC0BA6CADu, 0xEDB88320u, 0x9ABFB3B6u, 0x03B6E20Cu, 0x74B1D29Au,
    0xEAD54739u, 0x9DD277AFu, 0x04DB2615u, 0x73DC1683u, 0xE3630B12u, 0x94643B84u,
    0x0D6D6A3Eu, 0x7A6A5AA8u, 0xE40ECF0Bu, 0x9309FF9Du, 0x0A00AE27u, 0x7D079EB1u,
    0xF00F9344u, 0x8708A3D2u, 0x1E01F268u, 0x6906C2FEu, 0xF762575Du, 0x806567CBu,
    0x196C3671u, 0x6E6B06E7u, 0xFED41B76u, 0x89D32BE0u, 0x10DA7A5Au, 0x67DD4ACCu,
    0xF9B9DF6Fu, 0x8EBEEFF9u, 0x17B7BE43u, 0x60B08ED5u, 0xD6D6A3E8u, 0xA1D1937Eu,
    0x38D8C2C4u, 0x4FDFF252u, 0xD1BB67F1u, 0xA6BC5767u, 0x3FB506DDu, 0x48B2364Bu,
    0xD80D2BDAu, 0xAF0A1B4Cu, 0x36034AF6u, 0x41047A60u, 0xDF60EFC3u, 0xA867DF55u,
    0x316E8EEFu, 0x4669BE79u, 0xCB61B38Cu, 0xBC66831Au, 0x256FD2A0u, 0x5268E236u,
    0xCC0C7795u, 0xBB0B4703u, 0x220216B9u, 0x5505262Fu, 0xC5BA3BBEu, 0xB2BD0B28u,
    0x2BB45A92u, 0x5CB36A04u, 0xC2D7FFA7u, 0xB5D0CF31u, 0x2CD99E8Bu, 0x5BDEAE1Du,
    0x9B64C2B0u, 0xEC63F226u, 0x756AA39Cu, 0x026D930Au, 0x9C0906A9u, 0xEB0E363Fu,
    0x72076785u, 0x05005713u, 0x95BF4A82u, 0xE2B87A14u, 0x7BB12BAEu, 0x0CB61B38u,
    0x92D28E9Bu, 0xE5D5BE0Du, 0x7CDCEFB7u, 0x0BDBDF21u, 0x86D3D2D4u, 0xF1D4E242u,
    0x68DDB3F8u, 0x1FDA836Eu, 0x81BE16CDu, 0xF6B9265Bu, 0x6FB077E1u, 0x18B74777u,
    0x88085AE6u, 0xFF0F6A70u, 0x66063BCAu, 0x11010B5Cu, 0x8F659EFFu, 0xF862AE69u,
    0x616BFFD3u, 0x166CCF45u, 0xA00AE278u, 0xD70DD2EEu, 0x4E048354u, 0x3903B3C2u,
    0xA7672661u, 0xD06016F7u, 0x4969474Du, 0x3E6E77DBu, 0xAED16A4Au, 0xD9D65ADCu,
    0x40DF0B66u, 0x37D83BF0u, 0xA9BCAE53u, 0xDEBB9EC5u, 0x47B2CF7Fu, 0x30B5FFE9u,
    0xBDBDF21Cu, 0xCABAC28Au, 0x53B39330u, 0x24B4A3A6u, 0xBAD03605u, 0xCDD70693u,
    0x54DE5729u, 0x23D967BFu, 0xB3667A2Eu, 0xC4614AB8u, 0x5D681B02u, 0x2A6F2B94u,
    0xB40BBE37u, 0xC30C8EA1u, 0x5A05DF1Bu, 0x2D02EF8Du,
};

namespace {

// The slicing tables: t[0] is crc_32_tab, t[s] advances t[s-1] by one byte.
struct Tables {
  // t[s][i] is the effect of byte i once s more bytes have followed it. The sixteen tables take 16
  // KiB.
  uint32_t t[16][256];
  Tables() {
    memcpy(t[0], crc_32_tab, sizeof t[0]);
    // t[s] is built from t[s-1] and t[0], so t[0] has to be filled first and s has to rise.
    for (uint32_t i = 0; i < 256; ++i)
      for (int s = 1; s < 16; ++s) t[s][i] = t[0][t[s - 1][i] & 0xFF] ^ (t[s - 1][i] >> 8);
  }
};

const Tables& T() {
  // Built at the first call. The language lets only one thread build a local static while others
  // wait, so two threads summing at once cannot see it half filled.
  static const Tables tables;
  return tables;
}

inline uint32_t Le32(const uint8_t* p) {
  // Built from single bytes, so p needs no alignment and the host's byte order does not matter.
  // Each byte is widened before its shift, as a top byte of 0x80 or more would not fit a signed
  // int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Slicing-by-16: sixteen table look-ups per sixteen bytes.
uint32_t Slicing16(uint32_t reg, const uint8_t* p, size_t n) {
  const Tables& t = T();
  while (n >= 16) {
    // The register is 32 bits wide and so meets only the first four bytes; b, c and d are plain
    // data.
    uint32_t a = reg ^ Le32(p), b = Le32(p + 4), c = Le32(p + 8), d = Le32(p + 12);
    // A byte's table is chosen by how many bytes of the block come after it: the first has fifteen
    // and uses t[15], the last has none and uses t[0]. The sixteen results are independent and
    // simply XOR together.
    reg = t.t[15][a & 0xFF] ^ t.t[14][(a >> 8) & 0xFF] ^ t.t[13][(a >> 16) & 0xFF] ^ t.t[12][a >> 24] ^
          t.t[11][b & 0xFF] ^ t.t[10][(b >> 8) & 0xFF] ^ t.t[9][(b >> 16) & 0xFF] ^ t.t[8][b >> 24] ^
          t.t[7][c & 0xFF] ^ t.t[6][(c >> 8) & 0xFF] ^ t.t[5][(c >> 16) & 0xFF] ^ t.t[4][c >> 24] ^
          t.t[3][d & 0xFF] ^ t.t[2][(d >> 8) & 0xFF] ^ t.t[1][(d >> 16) & 0xFF] ^ t.t[0][d >> 24];
    p += 16;
    n -= 16;
  }
  // At most 15 bytes are left here. With none left the register comes back as it is.
  return Crc32UpdateBytewise(reg, p, n);
}

}  // namespace

uint32_t Crc32UpdateBytewise(uint32_t reg, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const uint32_t* tab = crc_32_tab;
  // The register's low byte and the data byte pick the entry, the other three bytes move down.
  // From 0xFFFFFFFF the byte 0x31 picks entry 0xCE, 0x7CDCEFB7; XORed with 0x00FFFFFF this gives
  // 0x7C231048.
  for (size_t i = 0; i < n; ++i) reg = tab[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
  return reg;
}

uint32_t Crc32UpdatePortable(uint32_t reg, const void* data, size_t n) {
  return Slicing16(reg, static_cast<const uint8_t*>(data), n);
}

#if defined(__x86_64__)
// Folding with carry-less multiplication (PCLMULQDQ): four 128-bit lanes
// folded 64 bytes at a time, then down to 128 and 64 bits, and a Barrett
// reduction to the 32-bit register. The constants are powers of x modulo
// the reflected polynomial. n must be at least 64 and a multiple of 16.
// One lane moved on by the distance its constants stand for, with the data there.
__attribute__((target("pclmul,sse4.1"))) static inline __m128i FoldLane(__m128i x, __m128i k, __m128i data) {
  // The low half of x is multiplied by the low constant and the high half by the high one. A
  // 64-bit half times a constant of at most 33 bits fits in 128 bits, so nothing is cut off, and
  // XOR is the addition.
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), data);
}

// The first 64 bytes are loaded without a test, and a smaller n would wrap round at the
// subtraction. Bytes beyond a multiple of 16 would be left out of the result without a sign, which
// is why Crc32Update cuts the length first.
__attribute__((target("pclmul,sse4.1"))) static uint32_t Fold(uint32_t reg, const uint8_t* buf, size_t n) {
  // Moves a lane on by 64 bytes, the step of the four-lane loop.
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4ull, 0x01c6e41596ull};
  // x^(1024+32) and x^(1024-32) modulo the polynomial, for eight lanes.
  alignas(16) static const uint64_t k8[] = {0x01e88ef372ull, 0x014a7fe880ull};
  // Moves a lane on by 16 bytes. The high constant is used once more in the step from 128 bits
  // down.
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0ull, 0x00ccaa009eull};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124ull, 0x0000000000ull};
  alignas(16) static const uint64_t poly[] = {0x01db710641ull, 0x01f7011641ull};
  __m128i x0, x1, x2, x3, x4, x5, x6, x7, x8, y5, y6, y7, y8;
  x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
  x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
  x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
  x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
  // The register goes into the first four data bytes, as in Slicing16. After this it lives on in
  // the lanes and must not be added again.
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(reg)));
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  buf += 64;
  n -= 64;
  // Four more lanes take 64 bytes and one step of the loop 128, hence 192. With n of 256 at entry,
  // 192 remain here, 128 after loading z1 to z4, and the loop runs once.
  if (n >= 192) {
    // Eight lanes, 128 bytes a step, then folded back to four.
    __m128i z1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
    __m128i z2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
    __m128i z3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
    __m128i z4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
    buf += 64;
    n -= 64;
    const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k8));
    while (n >= 128) {
      x1 = FoldLane(x1, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00)));
      x2 = FoldLane(x2, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10)));
      x3 = FoldLane(x3, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20)));
      x4 = FoldLane(x4, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30)));
      z1 = FoldLane(z1, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x40)));
      z2 = FoldLane(z2, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x50)));
      z3 = FoldLane(z3, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x60)));
      z4 = FoldLane(z4, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x70)));
      buf += 128;
      n -= 128;
    }
    // Each z lane stands 64 bytes after its x lane, so this takes the 64-byte constants still in
    // x0, not k. The x lanes then stand where the z lanes stood, ready for the loop below.
    x1 = FoldLane(x1, x0, z1);
    x2 = FoldLane(x2, x0, z2);
    x3 = FoldLane(x3, x0, z3);
    x4 = FoldLane(x4, x0, z4);
  }
  // FoldLane written out for four lanes. Both products need the old lane, so the low ones go to x5
  // to x8 before x1 to x4 are overwritten.
  while (n >= 64) {
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
    x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
    x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
    x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
    y5 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
    y6 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
    y7 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
    y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), y5);
    x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), y6);
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), y7);
    x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), y8);
    buf += 64;
    n -= 64;
  }
  // The lanes are 16 bytes apart: x1 is folded onto x2, that onto x3, and that onto x4. The order
  // is the order of the data.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
  x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x3), x5);
  x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x4), x5);
  // None to three blocks of 16 bytes are left.
  while (n >= 16) {
    x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf));
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
    buf += 16;
    n -= 16;
  }
  // 128 bits down to 64 and a bit: the low half times the high constant of k3k4, added to the high
  // half. x0 must still hold k3k4 here.
  x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
  x3 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_srli_si128(x1, 8);
  x1 = _mm_xor_si128(x1, x2);
  // The low 32 bits are folded onto the rest. x2 takes the upper part before the mask clears it.
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, x3);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  // Barrett reduction: the low 32 bits times the high constant give the quotient, whose low 32
  // bits times the low constant cancel the low word. The remainder is left in the second word,
  // which is the one returned.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2 = _mm_and_si128(x1, x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
  x2 = _mm_and_si128(x2, x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

static bool HaveFold() {
  // Asked once and kept. The target attribute lets Fold compile without these instructions being
  // enabled for the whole build, so running it without this test could stop on an illegal
  // instruction.
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return have;
}
#endif

uint32_t Crc32Update(uint32_t reg, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  if (n >= 64 && HaveFold()) {
    // For 100 bytes, 96 go to Fold and the last 4 to Slicing16, which continues from the register
    // Fold returned.
    const size_t chunk = n & ~static_cast<size_t>(15);
    reg = Fold(reg, p, chunk);
    p += chunk;
    n -= chunk;
  }
#endif
  return Slicing16(reg, p, n);
}

std::string CrcHex(uint32_t crc) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s(8, '0');  // "%08X", without a printf for each state of each TIC
  // Fills from the right, lowest four bits first; digits not reached by a set bit come out as 0.
  for (int i = 7; i >= 0; --i, crc >>= 4) s[static_cast<size_t>(i)] = kHex[crc & 15];
  return s;
}

// The combination works on the CRC's linear map over GF(2): the 32x32 bit
// matrix of appending one zero bit, squared up to appending length_b bytes.
static uint32_t Gf2Times(const uint32_t* mat, uint32_t vec) {
  // mat[n] is what bit n alone turns into, so the result is the XOR of the entries of the set
  // bits: vec 5 gives mat[0] ^ mat[2]. The loop ends with the last set bit and never passes entry
  // 31.
  uint32_t sum = 0;
  for (; vec; vec >>= 1, ++mat)
    if (vec & 1) sum ^= *mat;
  return sum;
}

static void Gf2Square(uint32_t* square, const uint32_t* mat) {
  // Applying mat to its own columns gives the map done twice. The two arrays must differ, since
  // later columns still read mat.
  for (int n = 0; n < 32; ++n) square[n] = Gf2Times(mat, mat[n]);
}

uint32_t Crc32Combine(uint32_t crc_a, uint32_t crc_b, int64_t length_b) {
  // An empty B adds nothing, and crc_b is not looked at.
  if (length_b <= 0) return crc_a;
  uint32_t even[32], odd[32];
  odd[0] = 0xEDB88320u;  // one zero bit
  // Bit n moves down to n-1; bit 0 falls out and leaves the polynomial.
  for (int n = 1; n < 32; ++n) odd[n] = 1u << (n - 1);
  Gf2Square(even, odd);  // two zero bits
  Gf2Square(odd, even);  // four
  uint64_t len = static_cast<uint64_t>(length_b);
  for (;;) {
    // Length 5 is binary 101: the one-byte map is applied, the two-byte map skipped, the four-byte
    // map applied. The two arrays take turns because a square cannot be made in place.
    Gf2Square(even, odd);  // a byte, then each square doubles it
    if (len & 1) crc_a = Gf2Times(even, crc_a);
    len >>= 1;
    if (len == 0) break;
    Gf2Square(odd, even);
    if (len & 1) crc_a = Gf2Times(odd, crc_a);
    len >>= 1;
    if (len == 0) break;
  }
  // crc_a has now been carried over B's length. The complements at start and end cancel out, so
  // finished CRCs can be XORed directly.
  return crc_a ^ crc_b;
}

int crc32file(const std::string& name, uint32_t* CRC) {
  std::unique_ptr<File> f = env().Open(name, "rbn");  // never a FIFO or a link
  if (!f) return -1;
  // A large file is read in two halves at once: the CRC of a file that is
  // moved, not copied, is most of what its TIC costs.
  const int64_t file_size = f->Size();
  if (file_size >= (16 << 20)) {
    uint32_t a = 0, b = 0;
    int64_t split = 0, size = 0;
    // a and b come back as raw registers, each started from 0xFFFFFFFF, so both are complemented
    // before joining. The second part's length is taken from the size reported here, not from
    // file_size.
    if (!f->SumInTwo(Crc32Update, 0xFFFFFFFFu, &a, &b, &split, &size)) return -1;
    *CRC = Crc32Combine(~a, ~b, size - split);
    return 0;
  }
  // 256 KiB stays in the cache between read and CRC; a smaller file (a
  // TIC's is often a few KiB) takes a buffer of its size, read in one call.
  constexpr int64_t kBlock = 256 << 10;
  // The spare byte makes the first read of a small file come back short, which ends the loop
  // without a second call: 9 bytes in a buffer of 10. It also keeps the buffer from being empty
  // for an empty file. A negative size gets the full block.
  PageBuffer buf(file_size >= 0 && file_size < kBlock ? static_cast<size_t>(file_size) + 1 : static_cast<size_t>(kBlock));
  uint32_t reg = 0xFFFFFFFFu;
  for (int64_t at = 0;;) {
    const size_t got = f->ReadAt(at, buf.data(), buf.size());
    // Reached when the length is an exact multiple of the buffer, or the file is empty; an empty
    // file then gives CRC 0.
    if (got == 0) break;
    reg = Crc32Update(reg, buf.data(), got);
    at += static_cast<int64_t>(got);
    if (got < buf.size()) break;  // ReadAt reads until full or the end
  }
  // A read error is no CRC: the caller must not take it for a damaged file.
  if (f->error()) return -1;
  *CRC = ~reg;
  return 0;
}

}  // namespace mr
