// crcbench FILE: seconds for the CRC-32 of FILE through crc32file, through
// zlib's crc32 over the same reads, and for the reads alone, as
// "crc32file S\nzlib S\nread S\n" (median of 5 runs each).
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "tic/crc32.h"

namespace {

double Seconds(void (*f)(const char*), const char* path) {
  std::vector<double> t;
  for (int i = 0; i < 5; ++i) {
    auto a = std::chrono::steady_clock::now();
    f(path);
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[2];
}

volatile uint32_t sink;

template <class Step>
void Reads(const char* path, Step step) {
  FILE* f = fopen(path, "rb");
  if (!f) return;
  std::vector<unsigned char> buf(1 << 20);
  for (size_t n; (n = fread(buf.data(), 1, buf.size(), f)) > 0;) step(buf.data(), n);
  fclose(f);
}

void Ours(const char* path) {
  uint32_t c = 0;
  mr::crc32file(path, &c);
  sink = c;
}
void Zlib(const char* path) {
  uLong c = crc32(0L, Z_NULL, 0);
  Reads(path, [&](const unsigned char* p, size_t n) { c = crc32(c, p, static_cast<uInt>(n)); });
  sink = static_cast<uint32_t>(c);
}
void ReadOnly(const char* path) {
  Reads(path, [](const unsigned char* p, size_t n) { sink = p[n - 1]; });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  printf("crc32file %.4f\nzlib %.4f\nread %.4f\n", Seconds(Ours, argv[1]), Seconds(Zlib, argv[1]),
         Seconds(ReadOnly, argv[1]));
  return 0;
}
