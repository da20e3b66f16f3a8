// MOSSFERN.JNL: where the TIC in hand stands, so that a run that is killed
// (or fails) half-way is taken back or finished by the next run, which holds
// the run lock. Rewritten in place into one of two slots in turn (see
// ticjournal.cc), so it is always one of:
//   entry   - an FDB entry is being written: the three lengths before it and
//             the entry's own bytes, so exactly its records are taken back
//             wherever they are (a node's later records move down, header,
//             index and text stay in step, no record of another is cut);
//   entered - the entry is complete (area, header record number); REPLACES
//             and the deletions are still to do;
//   replaced - only the deletions are left (with the incoming file's path
//              when it is to go: a run killed after the TIC was deleted
//              leaves no TIC to finish it by). A hub TIC notes here, too,
//              the flow entries it is adding (the queue's lines): the next
//              run adds what a kill left out and never forwards it again.
//   placed  - the incoming file is being moved (renamed) into its area, or
//             was: the next run puts it back into the inbound while its TIC
//             is there (an entry journal carries the same note, so taking
//             an entry back puts the file back too).
// Each is keyed by the TIC (name, size, modification time). Names and paths
// are written as fields of common/fieldcode.h, so any byte a name can hold
// is carried whole ("v2" journals; an older journal is read as it was).
#ifndef MOSSRAKE_TIC_TICJOURNAL_H
#define MOSSRAKE_TIC_TICJOURNAL_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"

namespace mr {

constexpr char kFdbJournal[] = "MOSSFERN.JNL";

std::string TicKey(const FindEntry& tic);

struct PendingEntry {
  std::string key;
  std::string paths[3];    // FDBn.IDX, FDBn.HDR, FDBn.TXT
  int64_t lengths[3] = {0, 0, 0};
  std::string idx, hdr;    // the records' bytes
  int64_t text_length = 0;
};

enum class TicStep { kNone, kEntry, kEntered, kReplaced, kPlaced };

// A file renamed out of the inbound for its TIC: the TIC, where the file
// was, the temporary name beside the destination, the destination.
struct MovedFile {
  std::string tic, incoming, temp, destination;
  bool set() const { return !incoming.empty(); }
};

// Which file a path named when it was noted: a file of the same name that
// came later is another one.
struct FileIdentity {
  uint64_t device = 0, inode = 0;
  int64_t size = -1, mtime_ns = 0;
  bool set() const { return size >= 0; }
  bool Is(const FindEntry& e) const {
    return set() && e.device == device && e.inode == inode && e.size == size && e.mtime_ns == mtime_ns;
  }
};
FileIdentity IdentityOf(const FindEntry& e);

struct TicProgress {
  TicStep step = TicStep::kNone;
  std::string key;
  int32_t area = 0;
  int64_t index = -1;
  std::string incoming;  // with kReplaced: the inbound file still to delete, if any
  FileIdentity incoming_id;  // which file that is: only it may be deleted
  PendingEntry entry;    // with kEntry
  MovedFile moved;       // with kPlaced, and kEntry after a move
  std::vector<std::string> forwarded;  // with kReplaced: flow entries being added (FlowEntryLine)
};

// Puts a moved file back into the inbound while its TIC is there (and
// finishes the move when the TIC is gone); false when a rename failed.
bool TakeBackMove(const MovedFile& m);

// Reads the journal as the file holds it; step kNone when there is none
// (or it is unreadable).
TicProgress ReadTicJournal();

// The journal of the run that holds the run lock (a TIC run, HATCH): one
// method for each state it moves to, each one write. It knows the state it
// left, so no step reads the file back; a write that fails leaves the
// journal, and step(), as they were (errno says why).
class TicJournal {
 public:
  // At the start of a run: takes back a half-written entry or move
  // (keeping the journal when that fails), and returns the progress of a
  // TIC to finish (kEntered, kReplaced), else step kNone.
  TicProgress Recover(bool dry_run);
  // The incoming file is being renamed into its area (placement.h).
  bool Placing(const std::string& key, const MovedFile& moved);
  // An entry is being written; after a move the move is noted with it.
  bool Entering(const PendingEntry& entry, const MovedFile* moved);
  // The entry is complete: REPLACES and the deletions are left.
  bool Entered(const std::string& key, int32_t area, int64_t index);
  // Only the deletions are left; incoming (when not empty) is the file
  // still to go, and only the file of that identity may go.
  bool Replaced(const std::string& key, int32_t area, int64_t index, const std::string& incoming,
                const FileIdentity& incoming_id);
  // The TIC's flow entries are being added (the state it was in is kept
  // with them: kReplaced, or a bare one); Unforward puts back that state.
  bool Forwarding(const std::string& key, const std::vector<std::string>& entry_lines);
  bool Unforward();
  // No TIC in progress (done, or taken back): an empty journal; the file
  // stays for the run's next TIC.
  bool Clear();
  // At the end of a run: the file goes, unless a TIC left work in it.
  bool End();
  // The state the journal was last written in.
  TicStep step() const { return step_; }

 private:
  bool Write(TicProgress p);
  bool WriteText(const std::string& text);
  void LetGo();
  std::unique_ptr<File> f_;  // held from the first state to the end
  std::string bytes_;        // its bytes as read, until the first slot of ours is placed
  // After a slot of ours went in: the next slot's number and place, so a
  // state is written without reading both slots back.
  uint64_t next_seq_ = 0;
  size_t next_at_ = 0;
  TicStep step_ = TicStep::kNone;
  TicProgress last_;         // the state last written
  TicProgress before_;       // the state before Forwarding
};

// The journal's text in its bytes (either form); the slot that writes text
// next and where it goes (npos: the file is to be written whole), or ""
// when the text is too long for a slot.
std::string JournalText(const std::string& bytes);
std::string JournalSlot(const std::string& bytes, const std::string& text, size_t* at);

// Removes exactly the records of an entry that was being written. False
// when a file could not be read or written (the journal must stay).
bool TakeBackEntry(const PendingEntry& e);

// MOSSFERN.DNE: the TICs whose file was entered but that could not be
// deleted (a read-only inbound), by TicKey, so no later run enters the file
// again; each run tries the delete again and drops the TICs that are gone.
constexpr char kDoneList[] = "MOSSFERN.DNE";
std::set<std::string> ReadDoneList();
// Writes it whole (removes it when empty); false on a failure.
bool WriteDoneList(const std::set<std::string>& keys);

}  // namespace mr

#endif
