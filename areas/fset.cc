#include "areas/fset.h"

#include "areas/arealist.h"
#include "common/config.h"

namespace mr {

// Rewrites every whole header record of one open FDBn.HDR; false when a
// seek or write failed.
static bool SetBits(File* f, uint16_t flag, uint16_t state) {
  FILESHDRrecord r;
  for (int64_t j = 0;; ++j) {
    if (!f->Seek(j * static_cast<int64_t>(FILESHDRrecord::kSize))) return false;
    if (!ReadRecord(f, &r)) return true;
    if (state == 1) {
      r.Attrib = static_cast<uint8_t>(r.Attrib | flag);
    } else {
      r.Attrib = static_cast<uint8_t>(r.Attrib & (255 - flag));
    }
    if (!f->Seek(j * static_cast<int64_t>(FILESHDRrecord::kSize)) || !WriteRecord(f, r)) return false;
  }
}

void fset(uint16_t flag, uint16_t state, uint16_t range_start, uint16_t range_end) {
  if (range_start < 1) return NoAreaZero();
  if (!NeedFileBase()) return;
  for (uint16_t n = range_start; n < static_cast<uint16_t>(range_end + 1); ++n) {
    std::unique_ptr<File> f = OpenShared(FdbUpper(Fdb::kHdr, n), "r+b");
    if (!f) {
      Say("\nERROR: couldn't open Header File for file area " + std::to_string(n) + ".\n");
      continue;
    }
    Say("Setting File Area " + std::to_string(n) + "...");
    bool ok = SetBits(f.get(), flag, state);
    ok = f->Close() && ok;
    Say(ok ? "done.\n" : std::string("failed: ") + strerror(errno) + ".\n");
  }
}

}  // namespace mr
