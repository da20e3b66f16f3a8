// Record I/O over a File: whole records read and written by their encoders,
// at a record number (from 1, offsets in 64 bits), scanned in chunks; and the
// index-record name helpers the duplicate search uses on raw bytes.
#ifndef MOSSRAKE_COMMON_RECORD_IO_H
#define MOSSRAKE_COMMON_RECORD_IO_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/records.h"
#include "platform/env.h"
#include "platform/page_buffer.h"

namespace mr {

// Calls each(bytes) for every whole record from the current position, read
// in chunks of 64 KiB, until each returns false or the file ends (a part
// record at the end is no record). False when a read failed. The reads are
// of whole pages into a page-aligned buffer after the first (the kernel's
// copy is several times slower when the two are not aligned alike); a
// record across two reads is put together apart.
template <class F>
bool ScanRecords(File* f, size_t rec_size, F each) {
  constexpr size_t kChunk = 64 << 10;
  PageBuffer buf(kChunk);
  std::vector<uint8_t> part(rec_size);
  size_t have_part = 0;
  const int64_t at = f->Tell();
  size_t want = at > 0 ? kChunk - static_cast<size_t>(at % static_cast<int64_t>(PageBuffer::kPage)) : kChunk;
  for (;;) {
    const size_t got = f->Read(buf.data(), want);
    want = kChunk;
    size_t off = 0;
    if (have_part > 0) {
      off = std::min(rec_size - have_part, got);
      memcpy(part.data() + have_part, buf.data(), off);
      have_part += off;
      if (have_part == rec_size) {
        have_part = 0;
        if (!each(part.data())) return true;
      }
    }
    for (; off + rec_size <= got; off += rec_size)
      if (!each(buf.data() + off)) return true;
    if (got == 0) return !f->error();
    if (off < got) {
      memcpy(part.data(), buf.data() + off, got - off);
      have_part = got - off;
    }
  }
}

// The offset in a record's bytes of the field mark(&r) changes, found
// through the encoder (the first byte that differs), for code that reads or
// sets one field of records it keeps as bytes.
template <class R, class Mark>
size_t FieldOffset(Mark mark) {
  R plain, marked;
  mark(&marked);
  uint8_t a[R::kSize], b[R::kSize];
  Encode(plain, a);
  Encode(marked, b);
  size_t i = 0;
  while (i < R::kSize && a[i] == b[i]) ++i;
  return i;
}

// The name of an FDBn.IDX record in its bytes, clamped to its 12 characters.
inline std::string IdxName(const uint8_t* rec) {
  return std::string(reinterpret_cast<const char*>(rec + 1), rec[0] > 12 ? 12 : rec[0]);
}

// FNV-1a of n bytes without regard to ASCII case: names held as hashes
// (the duplicate search's name set, MDELETE's message bases).
inline uint64_t HashNoCase(const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    h = (h ^ c) * 1099511628211ull;
  }
  return h;
}

// Whether an index record's name equals key without regard to ASCII case,
// the length byte first, without building a string (the duplicate search
// compares every record of every area).
inline bool IdxNameIs(const uint8_t* rec, const std::string& key) {
  const size_t len = rec[0] > 12 ? 12 : rec[0];
  if (len != key.size()) return false;
  for (size_t i = 0; i < len; ++i) {
    unsigned char a = rec[1 + i], b = static_cast<unsigned char>(key[i]);
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// One whole record at the current position; false on a short read or write.
template <class R>
bool ReadRecord(File* f, R* r) {
  uint8_t b[R::kSize];
  if (f->Read(b, R::kSize) != R::kSize) return false;
  Decode(b, r);
  return true;
}
template <class R>
bool WriteRecord(File* f, const R& r) {
  uint8_t b[R::kSize];
  Encode(r, b);
  return f->Write(b, R::kSize) == R::kSize;
}
// Record n (from 1) of a list file, offset computed in 64 bits.
template <class R>
int64_t RecordOffset(uint32_t n) {
  return (static_cast<int64_t>(n) - 1) * static_cast<int64_t>(R::kSize);
}
template <class R>
bool ReadRecordAt(File* f, uint32_t n, R* r) {
  return n >= 1 && f->Seek(RecordOffset<R>(n)) && ReadRecord(f, r);
}
// Record n as the file holds it now, read at its offset: one call, the
// stream's position and buffer untouched (a record another process
// changed since the last read is seen).
template <class R>
bool ReadRecordNow(File* f, uint32_t n, R* r) {
  uint8_t b[R::kSize];
  if (n < 1 || f->ReadAt(RecordOffset<R>(n), b, R::kSize) != R::kSize) return false;
  Decode(b, r);
  return true;
}
template <class R>
bool WriteRecordAt(File* f, uint32_t n, const R& r) {
  return n >= 1 && f->Seek(RecordOffset<R>(n)) && WriteRecord(f, r);
}

}  // namespace mr

#endif
