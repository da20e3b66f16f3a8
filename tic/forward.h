// Forwarding a file to the links of its area: who gets it (the Seenby
// rules), the TIC each link gets (the lines as received with our Path line
// after theirs, one Seenby set in every copy, and that link's From, To and
// password), its unique name in the TIC spool, and its flow entry, which
// goes through the queue (outbound.h).
#ifndef MOSSRAKE_TIC_FORWARD_H
#define MOSSRAKE_TIC_FORWARD_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/ftnaddr.h"
#include "tic/hub.h"
#include "tic/outbound.h"

namespace mr {

struct Outgoing {
  std::string area, file_name;
  std::string send_path;           // DOS path of the file to send
  std::vector<std::string> lines;  // the TIC's lines (a hatch makes its own)
  bool has_sender = false;         // a hatched file has none
  FtnAddress sender;
  std::string key;                 // the queue's mark (TicKey)
  int64_t size = 0;                // of the file to send
  uint32_t crc = 0;
};

// The lines of a TIC for passing on: CR LF, LF or CR end a line, a Ctrl-Z
// the text; control characters are dropped; no length cut.
std::vector<std::string> RawTicLines(const std::string& bytes);
// The keyword of a line (upper case) and its value (trimmed).
std::string LineKeyword(const std::string& line, std::string* value);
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
// One link's TIC, line by line (without line ends).
std::vector<std::string> ForwardedTic(const Outgoing& o, const FtnAddress& from, const FtnAddress& to,
                                      const std::string& path_line, const std::vector<FtnAddress>& seenby,
                                      const std::string& password);

// A name the spool gives: eight lower-case base-36 digits and ".tic".
bool IsSpoolName(const std::string& name);

struct Forwarded {
  bool ok = true;  // false: nothing was sent (said why); the TIC is to wait
  int links = 0;   // how many links get it
};
// Writes each recipient's TIC into the spool and puts its flow entry into
// the queue together with the key's mark (one write of the queue), then
// adds what it can to the flow files. A dry run says what it would write.
Forwarded Forward(const Hub& hub, const HubArea& area, const Outgoing& o, bool dry_run, Queue* q);

}  // namespace mr

#endif
