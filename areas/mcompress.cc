#include "areas/mcompress.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "areas/arealist.h"
#include "areas/intent.h"
#include "common/record_io.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/page_buffer.h"

namespace mr {

void mcompress(int16_t range_start, int16_t range_end) {
  if (range_start < 1) return NoAreaZero();
  AreaList<MESSAGErecord> list;
  if (!list.Open()) return;
  File* f = list.file();
  // One forward pass in batches: slots before `write` are in use, those
  // from `write` to `read` are free. Each batch of areas found moves down
  // to `write` in one write of the copies, then one write of their old
  // places vacated. The intent names the batch's moves first, so a killed
  // run never leaves an area twice (the next run vacates each old place
  // whose copy is complete).
  constexpr size_t kBatch = 256;
  const size_t R = MESSAGErecord::kSize;
  static const size_t kNameAt = MessageNameAt();
  StepIntent intent;
  bool intent_open = false;
  uint32_t write = static_cast<uint32_t>(range_start), read = write;
  PageBuffer buf(kBatch * R);
  // Kept between batches: allocating them anew each time cost a third of
  // the run in heap growth and page faults. The records stay bytes: a free
  // slot is known by its name's length byte, a vacated one is its bytes with
  // that byte cleared (and, on 2.50, its number), a copy is its bytes
  // (numbered for its new place), as decoding and encoding them gives.
  std::vector<uint8_t> copies, rest;
  std::vector<uint32_t> from;
  std::string line;
  for (bool more = true; more;) {
    if (!f->Seek(RecordOffset<MESSAGErecord>(read))) return;
    const size_t got = f->Read(buf.data(), buf.size()) / R;
    if (got < kBatch) more = false;
    if (got == 0) break;
    copies.clear();
    from.clear();
    for (size_t i = 0; i < got; ++i) {
      if (range_end != 0 && write > static_cast<uint32_t>(range_end)) {
        more = false;
        break;
      }
      const uint8_t* rec = buf.data() + i * R;
      if (rec[kNameAt] == 0) continue;
      const uint32_t at = read + static_cast<uint32_t>(i);
      if (at != write) {
        from.push_back(at);
        const size_t here = copies.size();
        copies.resize(here + R);
        memcpy(copies.data() + here, rec, R);
      }
      ++write;
    }
    if (!from.empty()) {
      if (!intent_open && !(intent_open = intent.Open())) {
        SayProblem(Bullet("Error - could not write ") + IntentPath() + " (" + ErrorText(errno) + "); nothing more was moved.\n");
        return;
      }
      line = "MCOMPRESS* " + std::to_string(write - from.size());
      for (uint32_t n : from) (line += ' ') += std::to_string(n);
      if (!intent.Set(line, 12 + kBatch * 6)) {
        SayProblem(Bullet("Error - could not write ") + IntentPath() + " (" + ErrorText(errno) + "); area " +
            std::to_string(from[0]) + " and those after it were not moved.\n");
        intent.Drop();
        return;
      }
      // The copies are written and flushed before their old places are vacated.
      const uint32_t dest = write - static_cast<uint32_t>(from.size());
      if (!list.PutRun(dest, &copies)) {
        intent.Drop();
        return;
      }
      // The old places past the copies in one write: the moved ones vacated
      // (and numbered, as Put numbers them), the free ones byte for byte.
      const uint32_t lo = std::max(read, write), hi = from.back();
      rest.assign(buf.data() + static_cast<size_t>(lo - read) * R, buf.data() + static_cast<size_t>(hi - read + 1) * R);
      for (uint32_t n = lo; n <= hi; ++n) {
        const size_t here = static_cast<size_t>(n - lo) * R;
        if (rest[here + kNameAt] == 0) continue;
        rest[here + kNameAt] = 0;
        if (list.ra250()) AreaList<MESSAGErecord>::Number(rest.data() + here, n);
      }
      if (!rest.empty() && !(f->Seek(RecordOffset<MESSAGErecord>(lo)) && f->WriteThrough(rest.data(), rest.size()))) {
        WriteFailed(MessagesRaPath(), lo);
        return;  // the intent stays: the next run vacates what was copied
      }
    }
    read += static_cast<uint32_t>(got);
  }
  if (intent_open && !intent.Drop())
    SayProblem(Bullet("Could not remove ") + IntentPath() + " (" + ErrorText(errno) + "); the next run does.\n");
}

}  // namespace mr
