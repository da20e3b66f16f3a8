// What the area-list commands share: the two list files, their messages and
// the record read/write steps with every failure checked.
#ifndef MOSSRAKE_AREAS_AREALIST_H
#define MOSSRAKE_AREAS_AREALIST_H

#include <cerrno>
#include <cstring>
#include <string>

#include "common/gopen.h"
#include "common/ranames.h"
#include "common/records.h"
#include "platform/env.h"

namespace mr {

template <class R> std::string ListPath();
template <> inline std::string ListPath<FILESrecord>() { return FilesRaPath(); }
template <> inline std::string ListPath<MESSAGErecord>() { return MessagesRaPath(); }

inline void Say(const std::string& s) { env().Out(s); }
inline void NoArea(uint32_t n) {
  Say("\xFE Error - area " + std::to_string(n) + " does not exist; nothing was changed.\n");
}
inline void NoAreaZero() { Say("\xFE Error - there is no area 0; nothing was changed.\n"); }
inline void WriteFailed(const std::string& file, uint32_t area) {
  Say("\xFE Error - could not write area " + std::to_string(area) + " of " + file + ": " +
      strerror(errno) + ".\n");
}

// Writes one record at area n and flushes it, so a later step never runs on
// a write that did not reach the file.
template <class R>
bool PutArea(File* f, uint32_t n, const R& r) {
  return WriteRecordAt(f, n, r) && f->Flush();
}

}  // namespace mr

#endif
