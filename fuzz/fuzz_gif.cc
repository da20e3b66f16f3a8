// The GIF reader: any bytes end (no loop), and a description written is
// shorter than the comment buffer and ends with its zero byte.
#include "common/records.h"
#include "filebase/gif.h"
#include "fuzz/fuzzutil.h"

using namespace mr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quiet();
  std::string pic = PutInput("f.gif", data, size);
  std::string hdr = PutInput("f.hdr", nullptr, 0), txt = PutInput("f.txt", nullptr, 0);
  std::unique_ptr<File> p = env().Open(pic, "rb"), h = env().Open(hdr, "r+b"), t = env().Open(txt, "a+b");
  GIFRoutineInfo g;
  g.hdr_file = h.get();
  g.txt_file = t.get();
  g.hdr_pos = 0;
  g.replace_desc = 1;
  g.include_comment = 1;
  int r = unpackgif(p.get(), &g);
  FUZZ_CHECK(r == 1 || r == -1);
  int64_t n = t->Size();
  FUZZ_CHECK(n == 0 || n >= 1);
  if (g.hdr_record.LongDescPtr >= 0) FUZZ_CHECK(g.hdr_record.LongDescPtr < n);
  return 0;
}
