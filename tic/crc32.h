// CRC-32 (reflected, polynomial 0xEDB88320, as zip and zlib): the table,
// a fast buffer update and the CRC of a whole file read in large blocks.
#ifndef MOSSRAKE_TIC_CRC32_H
#define MOSSRAKE_TIC_CRC32_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace mr {

extern const uint32_t crc_32_tab[256];

// Register in, register out (start with 0xFFFFFFFF, complement at the end).
uint32_t Crc32Update(uint32_t reg, const void* data, size_t n);
// Slicing-by-16 only: the path where carry-less multiplication is missing.
uint32_t Crc32UpdatePortable(uint32_t reg, const void* data, size_t n);
// One table step per byte: the plain reference the fast paths must equal.
uint32_t Crc32UpdateBytewise(uint32_t reg, const void* data, size_t n);
// 0 with the CRC stored, -1 (CRC untouched) when the file cannot be opened
// or read.
// The CRC-32 of A followed by B from the CRC-32 of each and B's length.
uint32_t Crc32Combine(uint32_t crc_a, uint32_t crc_b, int64_t length_b);
// The CRC as a TIC's Crc line writes it: eight upper-case hexadecimal digits.
std::string CrcHex(uint32_t crc);

int crc32file(const std::string& name, uint32_t* CRC);

}  // namespace mr

#endif
