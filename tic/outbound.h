// The Binkley-style outbound a Linux mailer reads: the flow file and .bsy
// busy flag of an address, appending whole lines to a flow file only while
// holding its .bsy (made with O_EXCL, taken over when its process is dead or
// it is older than the stale limit), the queue MOSSFERN.QUE of entries that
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

struct Queue {
  std::set<std::string> forwarded;  // TicKeys whose TICs were written and queued
  std::vector<FlowEntry> entries;   // waiting for their flow file
};
// An absent queue is an empty one; false when it cannot be read.
bool ReadQueue(Queue* q);
// Writes it whole (removes it when empty); false on a failure.
bool WriteQueue(const Queue& q);

enum class Busy { kTaken, kBusy, kFailed };
// Makes the directories it needs; a stale flag is taken over with a line.
Busy TakeBusy(const Hub& hub, const FlowName& name, const std::string& busy);
void ReleaseBusy(const std::string& busy);
// Appends the entry's lines (unless its last line is there already, from a
// run killed before it could note it); false when the flow file refuses.
bool AppendFlow(const FlowEntry& e);

// Adds every waiting entry whose link is not busy to its flow file; the
// entries that still wait stay in q. Each sent entry is reported. Returns
// the number added.
int DrainQueue(const Hub& hub, Queue* q);

// Every file that a flow file (or the queue) still names to be sent, in
// FlowForm, upper case.
std::set<std::string> FlowReferences(const Hub& hub, const Queue& q);

}  // namespace mr

#endif
