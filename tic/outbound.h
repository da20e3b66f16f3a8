// The Binkley-style outbound a Linux mailer reads: the flow file and .bsy
// busy flag of an address (other domains in a sibling directory of the
// base named after the domain), appending whole lines to a flow file only
// while holding its .bsy (made whole by a link, never over another; taken
// over by StaleBusy's rule), the queue MOSSFERN.QUE of entries that
// wait for a busy link (and the marks of TICs already forwarded, so a run
// that was killed never sends one twice), and the scan of every flow file.
#ifndef MOSSRAKE_TIC_OUTBOUND_H
#define MOSSRAKE_TIC_OUTBOUND_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/ftnaddr.h"
#include "platform/env.h"
#include "tic/hub.h"

namespace mr {

constexpr char kQueueFile[] = "MOSSFERN.QUE";

// Linux paths of an address's flow file and busy flag under the outbound.
struct FlowName {
  std::string dir;   // the zone directory, or its .pnt directory for a point
  std::string flow;  // dir + "/139c0003.flo"
  std::string busy;  // dir + "/139c0003.bsy"
};
FlowName FlowFor(const Hub& hub, const FtnAddress& to, Flavour flavour);

// How a flow line names a file: its absolute Linux path, or the DOS path
// itself with FlowPaths=DOS. Empty when the path cannot be mapped.
std::string FlowForm(const Hub& hub, const std::string& dos_path);

// One link's lines: the file, then "^" and the TIC.
struct FlowEntry {
  std::string link;  // the address, as written
  std::string flow;  // FlowName::flow
  std::string busy;  // FlowName::busy
  std::vector<std::string> lines;
};

// An entry as one line of text (the queue's form, also the journal's), and
// back; false when the line is no whole entry.
std::string FlowEntryLine(const FlowEntry& e);
bool ParseFlowEntryLine(const std::string& line, bool coded, FlowEntry* e);

class BusyFlags;

// MOSSFERN.QUE as it stands. Every change goes through a method below,
// which writes the file at once (through Save, its one writer): a change
// that cannot be written leaves the queue as it was, here and on disk,
// with errno saying why.
struct Queue {
  std::set<std::string> forwarded;  // TicKeys whose TICs were written and queued
  std::vector<FlowEntry> entries;   // waiting for their flow file

  // A forwarded TIC's flow entries and its mark (when key is not empty), in one write.
  bool Add(const std::vector<FlowEntry>& made, const std::string& key);
  // Appends what waits to the flow files of the links that are free now
  // (DrainQueue) and writes what is left, when anything changed; what was
  // appended is gone from the queue in memory even when the write fails
  // (the next run's append finds its lines there and adds nothing).
  bool Drain(const Hub& hub, BusyFlags* flags);
  // Entries noted elsewhere (a killed run's journal) and their TIC's mark:
  // added with what waits where they can be, the rest and the mark
  // written (the TIC may be left for the run to finish).
  bool Resume(const Hub& hub, const std::vector<FlowEntry>& noted, const std::string& key, BusyFlags* flags);
  // Drops the mark of a TIC; true when it had none.
  bool Forget(const std::string& key);
  // Keeps the marks of these TICs only.
  bool KeepOnly(const std::set<std::string>& keys);

 private:
  bool Save(const Queue& next);
};
// An absent queue is an empty one; false when it cannot be read.
bool ReadQueue(Queue* q);
// Writes it whole (removes it when empty); false on a failure.
bool WriteQueue(const Queue& q);

enum class Busy { kTaken, kBusy, kFailed };

// The .bsy flags a run holds. Each is taken when its link first gets a file
// and kept, with the link's flow files open, until Release: a run of many
// TICs makes and removes each flag once (a flag made and removed for every
// TIC and link cost more than all the rest of forwarding). A run lets its
// flags go at the end of its TICs; before a TIC when a flag has been held
// kBusyHoldSeconds (the mailer gets in while that TIC's file is checked
// and placed, and the flag is taken afresh for its forwarding); and on
// SIGTERM or SIGINT (the signal handler removes them). A flag that is no
// longer the one this run made (taken over meanwhile) is left alone.
constexpr int64_t kBusyHoldSeconds = 30;
class BusyFlags {
 public:
  BusyFlags() = default;
  ~BusyFlags() { Release(); }
  BusyFlags(const BusyFlags&) = delete;
  BusyFlags& operator=(const BusyFlags&) = delete;

  // kTaken when this run holds the entry's flag, from before or now.
  Busy Take(const Hub& hub, const FlowEntry& e, int* err);
  // Appends the entry's lines to its flow file (its flag held). With again,
  // an entry noted before (a queue's, a killed run's) whose last line may
  // be there already: then nothing is added. False when the flow file
  // refuses (errno says why).
  bool Append(const FlowEntry& e, bool again);
  void Release();
  // Before a TIC: lets go of the flags once the oldest is held that long.
  void ReleaseIfHeldLong();
  size_t held() const { return held_.size(); }

 private:
  struct Held {
    int64_t since_ms = 0;
    uint64_t device = 0, inode = 0;  // the flag this run made
    std::vector<std::pair<std::string, std::unique_ptr<File>>> flows;  // open for appending
  };
  std::vector<std::pair<std::string, Held>> held_;  // by the flag's path
};
// A flag whose process is gone but whose pid may belong to a mailer this
// machine cannot see (another container or host) is taken over only after
// this long.
constexpr int64_t kForeignBusyGraceSeconds = 10 * 60;
// Why a flag with this text and age (seconds) may be taken over; empty when
// it may not. Older than BusyStaleHours; or its pid is gone and it is this
// program's own flag of this machine, or older than the grace above.
std::string StaleBusy(const Hub& hub, const std::string& text, int64_t age);
// Makes the directories it needs; a stale flag is taken over with a line.
// *err tells why it failed (kFailed).
Busy TakeBusy(const Hub& hub, const FlowName& name, const std::string& busy, int* err);
// Removes our flag; a flag that stays keeps the mailer off the link, so a
// failure is said.
void ReleaseBusy(const std::string& busy);
// Removes those of the flags that this program made on this machine and
// whose process is gone: a run killed while it held them left them, and no
// later run may need those links to take them over.
void RemoveLeftBusy(const std::vector<std::string>& flags);
// Adds every waiting entry whose link is not busy to its flow file; the
// entries that still wait stay in q. Each sent entry is reported. Returns
// the number added.
int DrainQueue(const Hub& hub, Queue* q, BusyFlags* flags);

// A forwarded TIC's entries, now: each link's flag is taken (or held);
// the entries of busy links go into the queue with the key's mark first
// (false when that write fails: then nothing is added anywhere), then the
// others are appended. An entry whose flow file refuses waits in the queue.
bool SendEntries(const Hub& hub, const std::vector<FlowEntry>& made, const std::string& key, Queue* q,
                 BusyFlags* flags);

// Every file that a flow file (or the queue) still names to be sent, in
// FlowForm, upper case. False (*why said) when any part of the outbound
// could not be listed or read: the set is then not all there is, and
// nothing may be deleted for being absent from it.
// The .bsy flags seen on the way go into *flags when it is given.
bool FlowReferences(const Hub& hub, const Queue& q, std::set<std::string>* refs, std::string* why,
                    std::vector<std::string>* flags = nullptr);

}  // namespace mr

#endif
