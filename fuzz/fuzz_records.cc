// The record decoders: every record decodes from any bytes and encodes back
// to the same bytes, and no text reads past its array.
#include <cstring>

#include "common/records.h"
#include "fuzz/fuzzutil.h"

using namespace mr;

template <class R>
static void RoundTrip(const uint8_t* data, size_t size) {
  if (size < R::kSize) return;
  R r;
  Decode(data, &r);
  uint8_t out[R::kSize];
  Encode(r, out);
  FUZZ_CHECK(memcmp(data, out, R::kSize) == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RoundTrip<FILESrecord>(data, size);
  RoundTrip<MESSAGErecord>(data, size);
  RoundTrip<FILESHDRrecord>(data, size);
  RoundTrip<FILESIDXrecord>(data, size);
  RoundTrip<USERONrecord>(data, size);
  RoundTrip<CONFIGrecord>(data, size);
  if (size >= FILESrecord::kSize) {
    FILESrecord f;
    Decode(data, &f);
    FUZZ_CHECK(f.Name.str().size() <= 40 && f.FilePath.str().size() <= 40);
  }
  return 0;
}
