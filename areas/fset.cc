#include "areas/fset.h"

#include <vector>

#include "areas/arealist.h"
#include "common/config.h"
#include "common/record_io.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/page_buffer.h"

namespace mr {

// Sets or clears the bit in every whole header record of one open FDBn.HDR;
// false when a read, seek or write failed. The records are read a block at
// a time and each run of changed records is written back in one write right
// after its read, so a record's read-modify-write window stays as short as
// one record's was: a node may update a download count meanwhile, and only
// a write in that same moment could be lost, as before.

static bool SetBits(File* f, uint16_t flag, uint16_t state) {
  constexpr size_t kRec = FILESHDRrecord::kSize;
  // Where the header layout puts Attrib: found through the encoder, so it
  // follows the field list of records.h rather than a count kept here.
  static const size_t kAttrib = FieldOffset<FILESHDRrecord>([](FILESHDRrecord* r) { r->Attrib = 0xFF; });
  PageBuffer buf(512 * kRec);
  for (int64_t at = 0;;) {
    if (!f->Seek(at)) return false;
    const size_t got = f->Read(buf.data(), buf.size());
    if (f->error()) return false;
    const size_t whole = got / kRec;
    size_t run_start = whole;  // first record of the run of changed records
    auto flush_run = [&](size_t end) {
      if (run_start >= end) return true;
      const int64_t pos = at + static_cast<int64_t>(run_start * kRec);
      const size_t n = (end - run_start) * kRec;
      const bool ok = f->Seek(pos) && f->Write(buf.data() + run_start * kRec, n) == n;
      run_start = whole;
      return ok;
    };
    for (size_t k = 0; k < whole; ++k) {
      uint8_t& a = buf[k * kRec + kAttrib];
      const uint8_t now = state == 1 ? static_cast<uint8_t>(a | flag) : static_cast<uint8_t>(a & (255 - flag));
      if (now == a) {
        if (!flush_run(k)) return false;
        continue;
      }
      a = now;
      if (run_start == whole) run_start = k;
    }
    if (!flush_run(whole)) return false;
    if (got < buf.size()) return f->Flush();
    at += static_cast<int64_t>(whole * kRec);
  }
}

void fset(uint16_t flag, uint16_t state, uint16_t range_start, uint16_t range_end) {
  if (range_start < 1) return NoAreaZero();
  if (!NeedFileBase()) return;
  for (uint16_t n = range_start; n < static_cast<uint16_t>(range_end + 1); ++n) {
    std::unique_ptr<File> f = OpenShared(FdbUpper(Fdb::kHdr, n), "r+b");
    if (!f) {
      SayProblem("\nERROR: couldn't open Header File for file area " + std::to_string(n) + ".\n");
      continue;
    }
    Say("Setting File Area " + std::to_string(n) + "...");
    console().SetContext("Setting File Area " + std::to_string(n) + "...");
    bool ok = SetBits(f.get(), flag, state);
    ok = f->Close() && ok;
    if (ok) {
      Say("done.\n");
    } else {
      SayProblem(std::string("failed: ") + ErrorText(errno) + ".\n");
    }
  }
}

}  // namespace mr
