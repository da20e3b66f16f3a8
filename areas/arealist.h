// What the area-list commands share: the two list files, their messages,
// and AreaList, which opens a list for update, checks every write, and keeps
// RemoteAccess 2.50 numbering (AreaNum and the RDX index) right.
#ifndef MOSSRAKE_AREAS_AREALIST_H
#define MOSSRAKE_AREAS_AREALIST_H

#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "areas/rdx.h"
#include "common/gopen.h"
#include "common/ranames.h"
#include "common/record_io.h"
#include "common/records.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/error.h"

namespace mr {

template <class R> std::string ListPath();
template <> inline std::string ListPath<FILESrecord>() { return FilesRaPath(); }
template <> inline std::string ListPath<MESSAGErecord>() { return MessagesRaPath(); }
template <class R> std::string RdxPath();
template <> inline std::string RdxPath<FILESrecord>() { return FilesRdxPath(); }
template <> inline std::string RdxPath<MESSAGErecord>() { return MessagesRdxPath(); }
inline std::array<uint8_t, 4>* Reserved(FILESrecord* r) { return &r->FreeSpace; }
inline std::array<uint8_t, 4>* Reserved(MESSAGErecord* r) { return &r->Unused; }

// Where the encoder puts a message area's name length byte: 0 there is a
// record not in use.
inline size_t MessageNameAt() {
  return FieldOffset<MESSAGErecord>([](MESSAGErecord* r) { r->Name.set("A"); });
}

inline void Say(const std::string& s) { console().Out(s); }
// Work that could not be done (standard error; the run exits 4).
inline void SayProblem(const std::string& s) { console().Problem(s); }
inline void NoArea(uint32_t n) {
  SayProblem(Bullet("Error - area ") + std::to_string(n) + " does not exist; nothing was changed.\n");
}
inline void NoAreaZero() { SayProblem(Bullet("Error - there is no area 0; nothing was changed.\n")); }
inline void WriteFailed(const std::string& file, uint32_t area) {
  SayProblem(Bullet("Error - could not write area ") + std::to_string(area) + " of " + file + ": " +
      ErrorText(errno) + ".\n");
}

template <class R>
class AreaList {
  // The tree's other list: FILES.RA for MESSAGES.RA and the other way round.
  using Other = typename std::conditional<std::is_same<R, FILESrecord>::value, MESSAGErecord, FILESrecord>::type;

 public:
  ~AreaList() { Close(); }

  // Opens the list for update. False when it cannot be opened (one line says
  // why, on a line of its own),
  // or when a RemoteAccess 2.50 list is numbered otherwise than by position:
  // editing it by position would corrupt it (one line says so).
  bool Open() {
    f_ = OpenShared(ListPath<R>(), "r+b");
    if (!f_) {
      const int e = errno;
      SayProblem(std::string(console().AtLineStart() ? "" : "\n") + Bullet("Error - could not open ") + ListPath<R>() + " (" +
          ErrorText(e) + "); nothing was changed.\n");
      return false;
    }
    ListNumbering ln = ExamineList(f_.get(), R::kSize, RdxPath<R>());
    ra250_ = ln.ra250 || OtherListIs250(ListPath<Other>(), Other::kSize, RdxPath<Other>());
    // Numbered because the tree is: every area in use takes its number now,
    // so the list never holds numbered and unnumbered areas side by side.
    if (ra250_ && !ln.ra250) {
      R r;
      for (uint32_t n = 1; Read(n, &r); ++n)
        if (r.Name.len != 0 && !Put(n, r)) return false;
    }
    if (ln.first_misnumbered != 0) {
      SayProblem(std::string(console().AtLineStart() ? "" : "\n") + Bullet("Error - area ") +
          std::to_string(ln.first_misnumbered) + " of " + ListPath<R>() +
          " carries the RemoteAccess 2.50 number " + std::to_string(ln.its_number) +
          "; renumber the areas in order first. Nothing was changed.\n");
      f_.reset();
      refused_ = true;
      return false;
    }
    return true;
  }
  // Open said no because of the numbering (and has said why).
  bool refused() const { return refused_; }
  // A RemoteAccess 2.50 list: every record written carries its number.
  bool ra250() const { return ra250_; }
  // Areas first.. as whole records held as bytes (as read or encoded),
  // written in one call to the kernel (never in part), each numbered in
  // place as Put numbers it.
  bool PutRun(uint32_t first, std::vector<uint8_t>* bytes) {
    if (bytes->empty()) return true;
    for (size_t i = 0; ra250_ && i < bytes->size() / R::kSize; ++i) Number(bytes->data() + i * R::kSize, first + i);
    wrote_ = true;
    if (f_->Seek(RecordOffset<R>(first)) && f_->WriteThrough(bytes->data(), bytes->size())) return true;
    WriteFailed(ListPath<R>(), first);
    return false;
  }
  // Sets the 2.50 number of a record held as bytes.
  static void Number(uint8_t* rec, uint32_t n) {
    static const size_t at = ReservedOffset();
    std::array<uint8_t, 4> b;
    memcpy(b.data(), rec + at, b.size());
    SetAreaNum(&b, static_cast<uint16_t>(n));
    memcpy(rec + at, b.data(), b.size());
  }
  File* file() { return f_.get(); }
  bool Read(uint32_t n, R* r) { return ReadRecordAt(f_.get(), n, r); }
  // Writes area n whole and flushes it, so no later step runs on a write that
  // did not reach the file. On 2.50 the record carries n as its number.
  bool Put(uint32_t n, R r) {
    if (ra250_) SetAreaNum(Reserved(&r), static_cast<uint16_t>(n));
    wrote_ = true;
    if (WriteRecordAt(f_.get(), n, r) && f_->Flush()) return true;
    WriteFailed(ListPath<R>(), n);
    return false;
  }
  // Closes the list; on 2.50, after a write, the RDX is written anew so it is
  // never older than its list.
  bool Close() {
    if (!f_) return true;
    const bool read_error = f_->error();
    bool ok = f_->Close();
    f_.reset();
    if (read_error || !ok)
      SayProblem(Bullet("Error - could not ") + std::string(read_error ? "read" : "write") + " " + ListPath<R>() + ": " +
          ErrorText(errno) + "; it may not hold all the changes.\n");
    if (ra250_ && wrote_ && !RewriteRdx(ListPath<R>(), R::kSize, RdxPath<R>())) {
      SayProblem(Bullet("Error - could not write ") + RdxPath<R>() + ": " + ErrorText(errno) + ".\n");
      ok = false;
    }
    return ok;
  }

 private:
  std::unique_ptr<File> f_;
  bool ra250_ = false;
  bool wrote_ = false;
  // Where the encoder puts the reserved bytes that carry the 2.50 number.
  static size_t ReservedOffset() {
    return FieldOffset<R>([](R* r) { Reserved(r)->fill(0xFF); });
  }
  bool refused_ = false;
};

}  // namespace mr

#endif
