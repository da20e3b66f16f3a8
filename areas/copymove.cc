/*
 * Copies one area's record over a run of area numbers, or moves an area to another number. The
 * copies share one template over the record type, while a file area's move also renames its
 * database files and a message area's move touches records alone. A move makes its checks first,
 * then writes the journal, changes files and records, and drops the journal last. Because of that
 * order FinishIntent can tell from the journal's text whether to undo or finish a killed run.
 */
#include "areas/copymove.h"

#include "areas/arealist.h"
#include "areas/intent.h"
#include "common/config.h"
#include "platform/console.h"
#include "platform/error.h"

namespace mr {

namespace {

// The source record is read once, before any write, so a run that includes the source itself still
// copies the same record. Source 3 with the run 5 to 7 writes slots 5, 6 and 7; a range_end below
// range_start writes nothing.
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

// True tells the caller to stop, and the message has been given by then; an area number of zero
// counts as well.
bool SameAreas(uint16_t source, uint16_t destination) {
  if (source < 1 || destination < 1) {
    NoAreaZero();
    return true;
  }
  if (source != destination) return false;
  SayProblem(Bullet("Error - source and destination are the same area; nothing was changed.\n"));
  return true;
}

// A file that does not exist cannot be busy, so ENOENT and ENOTDIR pass. Any other error counts as
// busy, a plain refusal of write access included.
bool FilesBusy(uint16_t area) {
  for (int k = 0; k < kFmoveKinds; ++k) {
    int e = env().Access(FmoveFile(k, area), kAccessReadWrite);
    if (e != 0 && e != ENOENT && e != ENOTDIR) return true;
  }
  return false;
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
  FILESrecord rec, old_dest;
  if (!list.Read(source, &rec)) return NoArea(source);
  // Moved already (a repeat, or a typo): moving an unused area would only
  // delete the destination's database.
  if (rec.Name.len == 0) {
    SayProblem(Bullet("Error - area ") + std::to_string(source) + " is not in use; nothing was changed.\n");
    return;
  }
  // A destination past the end of the list has no old record; had_dest then keeps the failure path
  // below from writing back an old_dest that was not read.
  const bool had_dest = list.Read(destination, &old_dest);
  if (FilesBusy(destination)) {
    SayProblem("\nSorry, but the destination file area is currently being used,\n"
               "and i cannot gain acces to delete the database files.  Please try\n"
               "again when the filebase is free.\n\n");
    return;
  }
  if (FilesBusy(source)) {
    SayProblem(Bullet("Error - the database files of the source area ") + std::to_string(source) +
        " are in use; nothing was changed.\n");
    return;
  }
  unsigned src = 0, dst = 0;
  // Bit k notes that FmoveFile(k) existed before the move: HDR, TXT and IDX without an LFN give 1
  // + 2 + 4 = 7. Once renaming starts, these masks tell the undo which files there were.
  for (int k = 0; k < kFmoveKinds; ++k) {
    FindEntry fe;
    if (env().Stat(FmoveFile(k, source), &fe)) src |= 1u << k;
    if (env().Stat(FmoveFile(k, destination), &fe)) {
      if (fe.attrib & kAttrDirectory) {
        SayProblem(Bullet("Error - ") + FmoveFile(k, destination) + " is a directory; nothing was changed.\n");
        return;
      }
      dst |= 1u << k;
    }
  }
  // One transaction: the destination's files are set aside, the source's
  // take their place, the records are written, and only then are the
  // set-aside files deleted. MOSSRAKE.JNL lets the next run undo or finish
  // a run killed on the way.
  const std::string head = "FMOVE " + std::to_string(source) + " " + std::to_string(destination);
  const std::string masks = " " + std::to_string(src) + " " + std::to_string(dst);
  if (!WriteIntent(head + " files" + masks)) {
    SayProblem(Bullet("Error - could not write ") + IntentPath() + " (" + ErrorText(errno) + "); nothing was changed.\n");
    return;
  }
  // The journal is dropped only when each rename back worked; otherwise it stays, and FinishIntent
  // repeats the undo.
  auto undo = [&](const std::string& what, int e) {
    const bool back = UndoFmoveFiles(source, destination, src, dst) && DropIntent();
    SayProblem(Bullet("Error - could not move ") + what + ": " + ErrorText(e) +
        (back ? std::string("; nothing was changed.\n") : "; the next run puts it back.\n"));
  };
  for (int k = 0; k < kFmoveKinds; ++k) {
    const std::string to = FmoveFile(k, destination);
    if (!(dst & (1u << k))) continue;
    if (int e = env().Rename(to, AsidePath(to))) return undo(to, e);
  }
  for (int k = 0; k < kFmoveKinds; ++k) {
    const std::string from = FmoveFile(k, source), to = FmoveFile(k, destination);
    if (!(src & (1u << k))) continue;
    if (int e = env().Rename(from, to)) return undo(from, e);
  }
  // From this write on, a killed run is carried forward instead of back, so all renames must be
  // done before it.
  if (!WriteIntent(head + " records" + masks)) return undo(IntentPath(), errno);
  // The way back runs in reverse: old record, journal set to "files" again, then the renames.
  // Renaming while the journal still said "records" would make the next run finish a move whose
  // files were already back.
  if (!list.Put(destination, rec)) {
    const bool back = (!had_dest || list.Put(destination, old_dest)) && WriteIntent(head + " files" + masks) &&
                      UndoFmoveFiles(source, destination, src, dst) && DropIntent();
    if (!back) SayProblem(Bullet("The next run finishes the move.\n"));
    return;
  }
  // A name length of zero is what marks an area unused; the other fields stay as they were.
  rec.Name.len = 0;
  if (!list.Put(source, rec)) {
    SayProblem(Bullet("The next run finishes the move.\n"));
    return;
  }
  int failed = 0;
  for (int k = 0; k < kFmoveKinds; ++k) {
    const std::string aside = AsidePath(FmoveFile(k, destination));
    if (dst & (1u << k))
      if (int e = env().Remove(aside)) failed = e;
  }
  // The journal outlives a failed removal, so that FinishFmoveRecords can delete the set-aside
  // files later.
  if (failed == 0 && !DropIntent()) failed = errno;
  if (failed != 0)
    SayProblem(Bullet("Error - could not remove the old database files (") + ErrorText(failed) + "); the next run does.\n");
}

void mmove(uint16_t source, uint16_t destination) {
  if (SameAreas(source, destination)) return;
  AreaList<MESSAGErecord> list;
  if (!list.Open()) return;
  MESSAGErecord rec;
  if (!list.Read(source, &rec)) return NoArea(source);
  // Between the copy and the clearing the area stands twice: the intent
  // lets the next run finish a killed move.
  if (!WriteIntent("MMOVE " + std::to_string(source) + " " + std::to_string(destination))) {
    SayProblem(Bullet("Error - could not write ") + IntentPath() + " (" + ErrorText(errno) + "); nothing was changed.\n");
    return;
  }
  if (!list.Put(destination, rec)) {
    DropIntent();
    return;
  }
  rec.Name.len = 0;
  // When the source cannot be cleared the journal stays, and FinishMessageMove clears it once it
  // finds both records alike.
  if (list.Put(source, rec)) DropIntent();
}

}  // namespace mr
