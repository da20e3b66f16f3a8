#include "areas/copymove.h"

#include "areas/arealist.h"
#include "common/config.h"
#include "shell/startup.h"

namespace mr {

namespace {

template <class R>
void CopyArea(uint16_t source, uint16_t range_start, uint16_t range_end) {
  if (source < 1 || range_start < 1) return NoAreaZero();
  AreaList<R> list;
  if (!list.Open()) return;
  R rec;
  if (!list.Read(source, &rec)) return NoArea(source);
  // 16-bit bounds: a range_end of 65535 makes range_end + 1 wrap to 0.
  for (uint16_t i = range_start; i < static_cast<uint16_t>(range_end + 1); ++i) {
    if (!list.Put(i, rec)) return;
  }
}

bool SameAreas(uint16_t source, uint16_t destination) {
  if (source < 1 || destination < 1) {
    NoAreaZero();
    return true;
  }
  if (source != destination) return false;
  Say("\xFE Error - source and destination are the same area; nothing was changed.\n");
  return true;
}

const Fdb kFdbOrder[3] = {Fdb::kHdr, Fdb::kTxt, Fdb::kIdx};

bool FilesBusy(uint16_t area) {
  for (Fdb k : kFdbOrder) {
    int e = env().Access(FdbLower(k, area), kAccessReadWrite);
    if (e != 0 && e != ENOENT && e != ENOTDIR) return true;
  }
  return false;
}

// Moves the source's database files back after a failed step.
void UndoMoves(uint16_t source, uint16_t destination, int moved) {
  for (int k = 0; k < moved; ++k)
    env().Rename(FdbLower(kFdbOrder[k], destination), FdbLower(kFdbOrder[k], source));
}

}  // namespace

void fcopy(uint16_t source, uint16_t range_start, uint16_t range_end) {
  CopyArea<FILESrecord>(source, range_start, range_end);
}

void mcopy(uint16_t source, uint16_t range_start, uint16_t range_end) {
  CopyArea<MESSAGErecord>(source, range_start, range_end);
}

void fmove(uint16_t source, uint16_t destination) {
  if (SameAreas(source, destination) || !NeedFileBase()) return;
  // FILES.RA and the source record come first: when either fails, nothing
  // at all has been touched.
  AreaList<FILESrecord> list;
  if (!list.Open()) return;
  FILESrecord rec;
  if (!list.Read(source, &rec)) return NoArea(source);
  if (FilesBusy(destination) || FilesBusy(source)) {
    Say("\nSorry, but the destination file area is currently being used,\n");
    Say("and i cannot gain acces to delete the database files.  Please try\n");
    Say("again when the filebase is free.\n\n");
    return;
  }
  // A source file is renamed over the destination's (which keeps that
  // file's spelling); a destination file the source lacks is deleted.
  int moved = 0;
  for (Fdb k : kFdbOrder) {
    const std::string from = FdbLower(k, source), to = FdbLower(k, destination);
    FindEntry fe;
    int e = env().Stat(from, &fe) ? env().Rename(from, to) : env().Remove(to);
    if (e != 0 && e != ENOENT && e != ENOTDIR) {
      UndoMoves(source, destination, moved);
      Say("\xFE Error - could not move " + from + ": " + strerror(e) + ".\n");
      return;
    }
    ++moved;
  }
  if (!list.Put(destination, rec)) return UndoMoves(source, destination, moved);
  rec.Name.len = 0;
  list.Put(source, rec);
}

void mmove(uint16_t source, uint16_t destination) {
  if (SameAreas(source, destination)) return;
  AreaList<MESSAGErecord> list;
  if (!list.Open()) return;
  MESSAGErecord rec;
  if (!list.Read(source, &rec)) return NoArea(source);
  if (!list.Put(destination, rec)) return;
  rec.Name.len = 0;
  list.Put(source, rec);
}

}  // namespace mr
