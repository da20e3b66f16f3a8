// HATCH: a local file sent into a file echo: copied into the area, entered
// in the file base as a TIC import enters one (not for a passthrough area),
// and sent to every link of the area with a TIC that starts here (Origin,
// From and Path our AKA toward each link, Seenby us and the recipients).
//
// A transaction, run again after a kill or a failure as often as need be:
// an entry already in the area (same name and CRC-32) is not made again, a
// send the queue marks as made is not made again, and the file counts as
// hatched (the duplicate history, or MOSSFERN.HAT without one) only once
// every link has it, so a failed HATCH can be retried and a done one is
// refused.
#ifndef MOSSRAKE_TIC_HATCH_H
#define MOSSRAKE_TIC_HATCH_H

#include <string>
#include <vector>

namespace mr {

// Where HATCH keeps what it hatched when [Options] names no DupeHistory.
constexpr char kHatchHistory[] = "MOSSFERN.HAT";

struct HatchOrder {
  std::string area, file;
  std::string replaces;            // empty for none; wildcards allowed
  std::string desc;                // one line
  std::vector<std::string> ldesc;  // LDESC lines, in order
};

// False when nothing was hatched (said why).
bool Hatch(const HatchOrder& order);

}  // namespace mr

#endif
