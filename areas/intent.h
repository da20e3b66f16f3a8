// MOSSRAKE.JNL beside FILES.RA: what an area command that moves things in
// several steps is doing, so that the next writing run (of any command,
// holding the run lock) finishes or undoes a run that was killed, before it
// does anything else. One line:
//   FMOVE s d files SRC DST  - database files being set aside and moved
//                              (SRC, DST: which of HDR, TXT, IDX, LFN
//                              existed, bits 1, 2, 4, 8): undone;
//   FMOVE s d records - the files are moved, the records not yet: finished;
//   MCOMPRESS q p     - area q being copied to the free slot p: finished;
//   MMOVE s d         - message area s being moved to d: finished;
//   MDELETE n 0 BASE  - area n being cleared and its JAM base deleted: finished.
#ifndef MOSSRAKE_AREAS_INTENT_H
#define MOSSRAKE_AREAS_INTENT_H

#include <cstdint>
#include <memory>
#include <string>

#include "common/ranames.h"
#include "platform/env.h"

namespace mr {

std::string IntentPath();  // RAPath + "\MOSSRAKE.JNL"

// Writes the intent whole (temp file and rename); false on a failure.
bool WriteIntent(const std::string& line);
bool DropIntent();

// The intent for many small steps (MCOMPRESS): one open file rewritten in
// place, so each step costs one write.
class StepIntent {
 public:
  bool Open();
  // The line, padded to width so a shorter one never leaves the end of a
  // longer one, written over the last and flushed.
  bool Set(const std::string& line, size_t width = 40);
  bool Drop();
 private:
  std::unique_ptr<File> f_;
};

// Finishes or undoes what a killed run left; says what it did.
void FinishIntent();

// The files FMOVE moves, in its order: HDR, TXT, IDX and the area's long
// names (FDBn.LFN beside FDBn.TXT); bit k of the intent's SRC and DST masks
// stands for FmoveFile(k, area).
constexpr int kFmoveKinds = 4;
std::string FmoveFile(int k, uint32_t area);

// Undoes the files phase of FMOVE s d (after a failed step, or a kill).
bool UndoFmoveFiles(uint16_t s, uint16_t d, unsigned src, unsigned dst);

// The name a destination's FDB file is set aside under while FMOVE runs.
std::string AsidePath(const std::string& fdb_path);

}  // namespace mr

#endif
