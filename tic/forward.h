// Forwarding a file to the links of its area: who gets it (the Seenby
// rules), the TIC each link gets (the lines as received with our Path line
// after theirs, one Seenby set in every copy, and that link's From, To and
// password), its unique name in the TIC spool, and its flow entry, which
// goes through the queue (outbound.h).
//
// Each link gets the file as a name of its own: the spool TIC "stem.tic"
// and beside it the directory "stem" holding a hard link of the file under
// the name the TIC gives (a copy where no hard link can be made). Both are
// sent with "^", so the mailer removes them, and the bytes a flow line
// names stay those its TIC describes however the file base changes (a
// weekly file replaced while a held link waits). Nothing in the file base
// or the inbound is ever named in a flow file.
#ifndef MOSSRAKE_TIC_FORWARD_H
#define MOSSRAKE_TIC_FORWARD_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/ftnaddr.h"
#include "tic/hub.h"
#include "tic/outbound.h"
#include "tic/ticjournal.h"

namespace mr {

struct Outgoing {
  std::string area;
  std::string file_name;           // the File line
  std::string send_name;           // the name the file is sent under (empty: file_name)
  std::string long_name;           // an Lfile line is written for it when the TIC has none
  std::string send_path;           // DOS path of the file to send
  std::vector<std::string> lines;  // the TIC's lines (a hatch makes its own)
  bool has_sender = false;         // a hatched file has none
  FtnAddress sender;
  bool hatched = false;            // Origin, From and Path: our AKA toward each link
  std::string key;                 // the queue's mark (TicKey)
  int64_t size = 0;                // of the file to send
  uint32_t crc = 0;
};

// The lines of a TIC this system starts (HATCH, FileFix's %RESEND): Area,
// File, Desc, the Ldesc lines, Replaces (when given), Origin and From our
// main AKA (each link's own AKA goes in their place), Size, Date, Crc.
std::vector<std::string> OwnTicLines(const Hub& hub, const std::string& area, const std::string& file,
                                     const std::string& desc, const std::vector<std::string>& ldesc,
                                     const std::string& replaces, int64_t size, int64_t date, uint32_t crc);

// What Forward sends of a file this system starts: sent under its own name
// from path, with a TIC of OwnTicLines.
Outgoing OwnOutgoing(const Hub& hub, const std::string& area, const std::string& file, const std::string& path,
                     int64_t size, int64_t date, uint32_t crc, const std::string& key, const std::string& desc,
                     const std::vector<std::string>& ldesc = {}, const std::string& replaces = "");

// The lines of a TIC for passing on: CR LF, LF or CR end a line, a Ctrl-Z
// the text; control characters are dropped; no length cut.
std::vector<std::string> RawTicLines(const std::string& bytes);
// The keyword of a line (upper case) and its value (trimmed).
std::string LineKeyword(const std::string& line, std::string* value);
// LineKeyword(line, value) == keyword (upper case), without the copies for
// the lines that are not it: asked of every line for every keyword looked up.
bool KeywordIs(const std::string& line, const char* keyword, std::string* value);
// The addresses of the lines with that keyword: the first word of each
// (PATH), or every word (SEENBY).
std::vector<FtnAddress> LineAddresses(const std::vector<std::string>& lines, const char* keyword,
                                      bool every_word);
// The area's links that are to get the file: those that may receive, minus
// paused ones, the sender, the origin, our AKAs and everyone in its Seenby.
std::vector<FtnAddress> Recipients(const Hub& hub, const HubArea& area, const Outgoing& o);
// Seenby of the incoming TIC, then our AKAs, then the recipients, once each.
std::vector<FtnAddress> SeenbySet(const Hub& hub, const Outgoing& o, const std::vector<FtnAddress>& recipients);
// "Path 2:5020/2 1700000360 Tue Nov 14 22:19:20 2023 UTC MOSSRAKE/1.1.0".
std::string PathLine(const FtnAddress& us, int64_t now);
// One link's TIC, line by line (without line ends). areadesc: the area's
// own Description=, which stands for the received Areadesc when given.
std::vector<std::string> ForwardedTic(const Outgoing& o, const FtnAddress& from, const FtnAddress& to,
                                      const std::string& path_line, const std::vector<FtnAddress>& seenby,
                                      const std::string& password, const std::string& areadesc = "");

// A name the spool gives: eight lower-case base-36 digits and ".tic"; its
// stem alone names the directory of the file beside it.
bool IsSpoolName(const std::string& name);
bool IsSpoolStem(const std::string& name);

// The stems of spool names: two digits from our main address (so two hubs
// never send a downlink the same name) and six of a counter that only
// grows. The counter is kept in MOSSFERN.SEQ, a block ahead of its use, so
// no later run (nor one after a kill) reuses a name a mailer sent already.
constexpr char kSpoolSeqFile[] = "MOSSFERN.SEQ";
class SpoolNames {
 public:
  std::string Next(const Hub& hub);

 private:
  int64_t next_ = -1;      // the counter's next value; -1 before the first
  int64_t reserved_ = -1;  // what MOSSFERN.SEQ says: values below it are ours
};

struct Forwarded {
  bool ok = true;  // false: nothing was sent (said why); the TIC is to wait
  int links = 0;   // how many links get it
  bool noted = false;  // the journal holds its entries: cleared when the TIC is done
};
// Writes each recipient's TIC and file into the spool, notes the flow
// entries in the journal (Forwarding), then adds them to the flow files
// under the links' flags (SendEntries: what a busy link is to get waits in
// the queue). A dry run says what it would write.
Forwarded Forward(const Hub& hub, const HubArea& area, const Outgoing& o, bool dry_run, Queue* q,
                  SpoolNames* names, BusyFlags* flags, TicJournal* journal);

// At the start of a run: the flow entries a killed run's journal noted go
// into the queue, with the TIC's mark, and are added (or wait) with what
// waited there; those a flow file names already are not added again.
void ResumeForwarding(const Hub& hub, const TicProgress& left, Queue* q, BusyFlags* flags);

}  // namespace mr

#endif
