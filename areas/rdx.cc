/*
 * Scans area lists record by record for RemoteAccess 2.50 numbers and rebuilds the RDX index
 * beside them. An RDX on disk is proof enough by itself; otherwise a nonzero number in a used
 * record decides. The rebuild goes by position and ignores the stored numbers, so the list must be
 * in its final state first.
 */
#include "areas/rdx.h"

#include <vector>

#include "common/coding.h"
#include "common/gopen.h"
#include "common/record_io.h"
#include "common/records.h"
#include "common/tempfile.h"

namespace mr {

// Calls each(position, Name_len, AreaNum) for every whole record.
template <class F>
static void EachRecord(File* f, size_t rec_size, F each) {
  if (!f->Seek(0)) return;
  uint32_t n = 0;
  ScanRecords(f, rec_size, [&](const uint8_t* rec) {
    each(++n, rec[4], GetU16(rec));
    return true;
  });
}

ListNumbering ExamineList(File* list, size_t rec_size, const std::string& rdx_path) {
  ListNumbering ln;
  FindEntry fe;
  ln.ra250 = env().Stat(rdx_path, &fe);
  EachRecord(list, rec_size, [&](uint32_t n, uint8_t name_len, uint16_t area_num) {
    // A number left in an unused record neither makes the list 2.50 nor counts as misnumbered.
    if (name_len == 0) return;
    if (area_num != 0) ln.ra250 = true;
    if (area_num != n && ln.first_misnumbered == 0) {
      ln.first_misnumbered = n;
      ln.its_number = area_num;
    }
  });
  // Without any numbers, the scan has flagged the first used area, since 0 differs from its
  // position.
  if (!ln.ra250) ln.first_misnumbered = 0;
  return ln;
}

bool OtherListIs250(const std::string& other_list, size_t rec_size, const std::string& other_rdx) {
  FindEntry fe;
  if (env().Stat(other_rdx, &fe)) return true;
  std::unique_ptr<File> list = OpenShared(other_list, "rb");
  if (!list) return false;
  bool numbered = false;
  EachRecord(list.get(), rec_size, [&](uint32_t, uint8_t name_len, uint16_t area_num) {
    if (name_len != 0 && area_num != 0) numbered = true;
  });
  return numbered;
}

bool RewriteRdx(const std::string& list_path, size_t rec_size, const std::string& rdx_path) {
  std::unique_ptr<File> list = OpenShared(list_path, "rb");
  if (!list) return false;
  std::string rdx;
  EachRecord(list.get(), rec_size, [&](uint32_t n, uint8_t name_len, uint16_t) {
    // Positions past 65535 do not fit an entry and become 0.
    uint16_t v = name_len != 0 && n <= 65535 ? static_cast<uint16_t>(n) : 0;
    rdx.push_back(static_cast<char>(v));
    rdx.push_back(static_cast<char>(v >> 8));
  });
  list.reset();
  return WriteWhole(rdx_path, rdx);
}

}  // namespace mr
