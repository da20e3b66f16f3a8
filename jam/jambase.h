// A JAM message base, the form of RemoteAccess's message areas: the header
// file .JHR (a 1,024-byte base header, then each message's header and
// subfields), the text .JDT, the index .JDX (8 bytes a message) and the
// lastread file .JLR, every record coded field by field. Reading, an
// append, a header changed in place and a deletion; every write is made
// while this process holds the POSIX lock on byte 0 of .JHR, as JAM's
// other writers (tossers, the BBS) take it, and never without it.
//
// An append writes the text, then the header, then the index record (no
// reader follows an index record to an unwritten header), then the base
// header. It is noted first in MOSSJAM.JNL (the base and its three sizes
// before): a run killed half-way has it finished (the base header brought
// up to the message) or taken back (the tails no index record reaches cut
// off, when nothing came after them) by RecoverJamAppend, under the lock.
#ifndef MOSSRAKE_JAM_JAMBASE_H
#define MOSSRAKE_JAM_JAMBASE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace mr {

// CRC-32 of the text with A-Z lowered, without the final inversion (the
// index's ToCRC, MsgIdCRC, ReplyCRC); "" gives FFFFFFFF.
uint32_t JamCrc(const std::string& text);

// Message attributes.
constexpr uint32_t kJamLocal = 0x00000001, kJamInTransit = 0x00000002, kJamPrivate = 0x00000004,
                   kJamRead = 0x00000008, kJamSent = 0x00000010, kJamKillSent = 0x00000020,
                   kJamArchiveSent = 0x00000040, kJamHold = 0x00000080, kJamCrash = 0x00000100,
                   kJamImmediate = 0x00000200, kJamDirect = 0x00000400, kJamGate = 0x00000800,
                   kJamFileRequest = 0x00001000, kJamFileAttach = 0x00002000, kJamTruncFile = 0x00004000,
                   kJamKillFile = 0x00008000, kJamReceiptReq = 0x00010000, kJamConfirmReq = 0x00020000,
                   kJamOrphan = 0x00040000, kJamEncrypt = 0x00080000, kJamCompress = 0x00100000,
                   kJamEscaped = 0x00200000, kJamFpu = 0x00400000, kJamTypeLocal = 0x00800000,
                   kJamTypeEcho = 0x01000000, kJamTypeNet = 0x02000000, kJamNoDisp = 0x20000000,
                   kJamLocked = 0x40000000, kJamDeleted = 0x80000000;
// The names of the set bits, low to high, blank-separated ("LOCAL TYPEECHO").
std::string JamAttributeNames(uint32_t attribute);

// Subfield kinds (LoID).
enum JamField : uint16_t {
  kJamOAddress = 0,
  kJamDAddress = 1,
  kJamSenderName = 2,
  kJamReceiverName = 3,
  kJamMsgId = 4,
  kJamReplyId = 5,
  kJamSubject = 6,
  kJamPid = 7,
  kJamTrace = 8,
  kJamEnclosedFile = 9,
  kJamFtsKludge = 2000,
  kJamSeenBy2D = 2001,
  kJamPath2D = 2002,
  kJamFlags = 2003,
  kJamTzUtcInfo = 2004,
};
// "OADDRESS", … "FTSKLUDGE"; the number for a kind without a name.
std::string JamFieldName(uint16_t id);

struct JamSubfield {
  uint16_t id = 0;
  std::string data;
};

struct JamBaseHeader {
  static constexpr size_t kSize = 1024;
  uint32_t date_created = 0, mod_counter = 0, active_msgs = 0, password_crc = 0xFFFFFFFF, base_msg_num = 1;
  std::string reserved = std::string(1000, '\0');  // kept as found
};
std::string EncodeJamBaseHeader(const JamBaseHeader& h);
bool DecodeJamBaseHeader(const std::string& bytes, JamBaseHeader* h);

struct JamMessage {
  static constexpr size_t kFixedSize = 76;  // the header before its subfields
  uint16_t revision = 1;
  uint32_t times_read = 0, msgid_crc = 0xFFFFFFFF, reply_crc = 0xFFFFFFFF;
  uint32_t reply_to = 0, reply_1st = 0, reply_next = 0;
  uint32_t date_written = 0, date_received = 0, date_processed = 0;
  uint32_t number = 0, attribute = 0, attribute2 = 0;
  uint32_t txt_offset = 0, txt_len = 0, password_crc = 0xFFFFFFFF, cost = 0;
  std::vector<JamSubfield> subfields;
  std::string text;             // lines ended by CR, as stored
  uint32_t header_offset = 0;   // where the header is in .JHR
  uint32_t subfield_len = 0;    // as stored (Encode counts it afresh)

  // The first subfield of that kind; empty when there is none.
  std::string Field(uint16_t id) const;
  void Add(uint16_t id, const std::string& data) { subfields.push_back({id, data}); }
};
// The header as stored: the 76 bytes, then the subfields.
std::string EncodeJamHeader(const JamMessage& m);
// From bytes at a header's start; false when they hold no whole header.
bool DecodeJamHeader(const std::string& bytes, JamMessage* m);

// Seconds since 1970 of the local wall-clock time, counted as if it were
// UTC: JAM's dates.
uint32_t JamNow();

constexpr char kJamJournal[] = "MOSSJAM.JNL";

class JamBase {
 public:
  // dos_path: the base's path without an extension (MESSAGES.RA's JAMbase).
  explicit JamBase(std::string dos_path) : path_(std::move(dos_path)) {}

  const std::string& path() const { return path_; }
  // Whether its header file is there.
  bool Exists() const;
  // The base header and every message the index reaches, in index order
  // (slots of deleted messages emptied by their writer are skipped), with
  // their text when asked. False with *why when it cannot be read.
  bool Read(JamBaseHeader* h, std::vector<JamMessage>* messages, bool with_text, std::string* why) const;
  // Appends m, the base made first when its files are missing: sets its
  // number, offsets, lengths and CRCs (MSGID, REPLY) from its subfields;
  // the index's ToCRC is that of its RECEIVERNAME. Waits for the lock up to
  // timeout_seconds (0 or less: without end). False with *why, nothing
  // written. With a flag file, the line "path number" (CR LF) is appended
  // to it after the message (ECHOMAIL.JAM: the tosser scans what it
  // names), and a run killed in between adds it when it finishes the
  // message; *flag_failed says that this line could not be added.
  struct Flag {
    std::string file;  // empty: none
    std::string path;  // the base as the line names it
  };
  bool Append(JamMessage* m, int timeout_seconds, std::string* why, const Flag& flag = Flag(),
              bool* flag_failed = nullptr);
  // Writes m's 76 bytes over its header at m.header_offset (its subfields
  // stay as they are); Delete sets DELETED there (ActiveMsgs one less).
  bool Rewrite(const JamMessage& m, int timeout_seconds, std::string* why);
  bool Delete(const JamMessage& m, int timeout_seconds, std::string* why);

 private:
  std::string path_;
};

// At a writing run's start: finishes or takes back an append that a killed
// run noted in MOSSJAM.JNL (see above). False when the base could not be
// locked or written: the note stays for the next run.
bool RecoverJamAppend(int timeout_seconds, std::string* what);

}  // namespace mr

#endif
