// The Binkley-style outbound a Linux mailer reads: the flow file and .bsy
// busy flag of an address (other domains in a sibling directory of the
// base named after the domain), appending whole lines to a flow file only
// while holding its .bsy (made whole by a link, never over another; taken
// over by StaleBusy's rule), the queue MOSSFERN.QUE of entries that
// wait for a busy link (and the marks of TICs already forwarded, so a run
// that was killed never sends one twice), and the scan of every flow file.
#ifndef MOSSRAKE_TIC_OUTBOUND_H
#define MOSSRAKE_TIC_OUTBOUND_H

#include <set>
#include <string>
#include <vector>

#include "common/ftnaddr.h"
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
  // (DrainQueue) and writes what is left; what was appended is gone from
  // the queue in memory even when the write fails (the next run's append
  // finds its lines there and adds nothing).
  bool Drain(const Hub& hub);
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
// Appends the entry's lines (unless its last line is there already, from a
// run killed before it could note it); false when the flow file refuses.
bool AppendFlow(const FlowEntry& e);

// Adds every waiting entry whose link is not busy to its flow file; the
// entries that still wait stay in q. Each sent entry is reported. Returns
// the number added.
int DrainQueue(const Hub& hub, Queue* q);

// Every file that a flow file (or the queue) still names to be sent, in
// FlowForm, upper case. False (*why said) when any part of the outbound
// could not be listed or read: the set is then not all there is, and
// nothing may be deleted for being absent from it.
bool FlowReferences(const Hub& hub, const Queue& q, std::set<std::string>* refs, std::string* why);

}  // namespace mr

#endif
