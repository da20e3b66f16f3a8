// Posting as a local poster of RemoteAccess does: a text written into the
// JAM base of a MESSAGES.RA area, with what the area's type wants (an
// echomail area: LOCAL|TYPEECHO, a tear line and an Origin line with the
// address of the area's AKA; a local area: LOCAL|TYPELOCAL), the kludges
// MSGID, PID, CHRS and TZUTC as subfields, and for echomail the line in
// CONFIG.RA's MsgBasePath ECHOMAIL.JAM that tells the tosser to scan the
// area.
#ifndef MOSSRAKE_JAM_POST_H
#define MOSSRAKE_JAM_POST_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/records.h"
#include "jam/jambase.h"

namespace mr {

struct PostText {
  std::string from;     // empty: CONFIG.RA's sysop
  std::string to;       // empty: All
  std::string subject;
  std::vector<std::string> lines;  // CP437, without line ends
};

// What a post goes into: the area, its record and the system's CONFIG.RA.
struct PostArea {
  uint16_t number = 0;
  MESSAGErecord record;
  CONFIGrecord config;
  std::string address;  // of the area's AKA, "z:n/f[.p]"
  bool echomail = false;
};
// CONFIG.RA of the tree; false with *why (a read error said as one).
bool ReadConfigRa(CONFIGrecord* config, std::string* why);
// A flag file the tosser reads (ECHOMAIL.JAM, NETMAIL.JAM) in CONFIG.RA's
// MsgBasePath.
std::string MsgBaseFlagFile(const CONFIGrecord& config, const char* name);

// Reads area n of MESSAGES.RA and CONFIG.RA; false with *why when the
// area is not there, not in use, no JAM area, or of a type a post does not
// go into (netmail, internet and newsgroup areas).
bool FindPostArea(uint16_t n, PostArea* area, std::string* why);

// The message as it is written: attributes, subfields and CR-ended text
// (the tear and Origin lines added for echomail). msgid_serial: the eight
// hex digits of the MSGID.
JamMessage ComposePost(const PostArea& area, const PostText& text, uint32_t msgid_serial);

// Posts; *number is the message's number. False with *why: nothing was
// written (the base's lock not had in SharedFileTimeOut, a write that
// failed). The ECHOMAIL.JAM line that could not be written is said in
// *why with true returned.
bool Post(const PostArea& area, const PostText& text, uint32_t* number, std::string* why);

// A netmail as a local poster writes it: LOCAL|TYPENET|PRIVATE (and
// KILLSENT when asked), OADDRESS and DADDRESS, the reply's REPLYID, MSGID,
// PID, CHRS and TZUTC; no tear or Origin line.
struct NetmailText {
  std::string from, to, subject, from_address, to_address, reply_to;  // reply_to: the MSGID answered
  std::vector<std::string> lines;
  bool kill_sent = false;
};
JamMessage ComposeNetmail(const NetmailText& text, uint32_t msgid_serial);

// POST: the text file posted into the area, from, to and subject as
// given (the subject defaults to the file's name). The file is CP437 text
// with CR LF or LF line ends, at most 64 KiB; a control character other
// than TAB (a Ctrl-Z ends it, as DOS text) refuses it. Says what became
// of it; false when nothing was posted.
struct PostOrder {
  uint16_t area = 0;
  std::string file, from, to, subject;
};
bool PostCommand(const PostOrder& order);

// A MSGID serial not given before by this system: the time, kept ahead of
// the last one used in MOSSJAM.SEQ.
constexpr char kJamSeqFile[] = "MOSSJAM.SEQ";
uint32_t NextMsgIdSerial();

}  // namespace mr

#endif
