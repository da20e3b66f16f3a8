/*
 * Rewrites area names as trimmed text set left, right or centred in a fixed width. Justify walks
 * the range for either record type, lets JustifyName build each text and writes the record back;
 * areas not in use and names that do not fit are passed over.
 */
#include "areas/justify.h"

#include "common/alltrim.h"
#include "areas/arealist.h"
#include "platform/console.h"

namespace mr {

std::string JustifyName(uint16_t type, uint16_t length, const std::string& trimmed) {
  const size_t L = trimmed.size();
  // Length 0 means the name's own length for type 1, which only trims it, and 40 for the other
  // types.
  size_t W = length != 0 ? length : (type == 1 ? L : 40);
  if (W > 40 || L > W) return "";
  const size_t spare = W - L;
  if (type == 1) return trimmed + std::string(spare, ' ');
  if (type == 2) return std::string(spare, ' ') + trimmed;
  // An odd blank goes to the right: 5 characters in a width of 12 get 3 before and 4 after.
  return std::string(spare / 2, ' ') + trimmed + std::string(spare - spare / 2, ' ');
}

template <class R>
static void Justify(uint16_t type, uint16_t length, uint16_t range_start, uint16_t range_end) {
  if (range_start < 1) return NoAreaZero();
  if (length > 40) {
    Say(Bullet("Length ") + std::to_string(length) + " is more than the 40 characters of a name; using 40.\n");
    // Without this cap JustifyName would turn down each name.
    length = 40;
  }
  AreaList<R> list;
  if (!list.Open()) return;
  for (uint16_t i = range_start; i < static_cast<uint16_t>(range_end + 1); ++i) {
    R rec;
    if (!list.Read(i, &rec)) break;  // past the end of the list
    if (rec.Name.len == 0) continue;
    std::string trimmed = alltrim(rec.Name.str());
    // A name that trims to nothing stays: a justify never makes an area unused.
    if (trimmed.empty()) continue;
    std::string name = JustifyName(type, length, trimmed);
    if (name.empty()) continue;  // longer than the width: left as it is
    rec.Name.set(name);
    if (!list.Put(i, rec)) return;
  }
}

void fjustify(uint16_t type, uint16_t length, uint16_t range_start, uint16_t range_end) {
  Justify<FILESrecord>(type, length, range_start, range_end);
}

void mjustify(uint16_t type, uint16_t length, uint16_t range_start, uint16_t range_end) {
  Justify<MESSAGErecord>(type, length, range_start, range_end);
}

}  // namespace mr
