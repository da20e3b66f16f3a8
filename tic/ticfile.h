// A TIC file read once: its bytes taken in at most once per run, its lines
// as the processor takes them (cut at 254 characters) and as a hub passes
// them on (whole), and the values of its keywords. Also the line and value
// rules every reader of TIC text shares.
#ifndef MOSSRAKE_TIC_TICFILE_H
#define MOSSRAKE_TIC_TICFILE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace mr {

// Bounds on what a sender may make a run take in.
constexpr int64_t kMaxTicBytes = 64 * 1024;
constexpr size_t kMaxDescLines = 1000;

// A SIZE value: 64 bits; kBadSize for one that is no number or is negative
// (it matches no file).
constexpr int64_t kBadSize = -2;

struct TicFile {
  std::string path;       // the inbound's DOS path of it
  FindEntry entry;        // as the run's listing found it, or its open
  int open_error = 0;     // errno: it could not be opened (nothing below is read)
  int read_error = 0;     // errno: it could not be read whole (nothing below is read)
  bool oversized = false;  // over kMaxTicBytes, or more than kMaxDescLines description lines
  std::string repeated;   // a keyword that names one thing given twice (AREA, FILE, ...)
  std::vector<std::string> raw_lines;  // whole lines, control characters but the tab left out
  // Every line that holds a keyword and a value, in order: the keyword in
  // upper case, the value (lines of over 254 characters come in pieces).
  std::vector<std::pair<std::string, std::string>> fields;
  // The values: the last of each keyword, the first Lfile (or Fullname).
  std::string area, file, lfile, replaces, from, pw, areadesc;
  std::vector<std::string> desc;   // DESC lines
  std::vector<std::string> ldesc;  // LDESC lines as received (their blanks kept)
  int64_t size = -1;               // -1: no SIZE line
  uint32_t crc = 0;
  bool usable() const { return open_error == 0 && read_error == 0; }
};

// Reads and parses the TIC the listing entry names in inbound (a plain
// file that is no link, waited for while locked). An entry listed by name
// alone takes what the open saw (or a look, when it could not be opened).
TicFile ReadTicFile(const std::string& inbound, const FindEntry& e);
// What a names-only listing left out of the TIC's entry, looked at by path
// (left as it is when the TIC is gone).
void LookAtTic(const std::string& path, FindEntry* e);
// The same of bytes already read (what ReadTicFile does after its read).
void ParseTic(const std::string& bytes, TicFile* t);

// The lines of TIC text: CR LF, LF or a lone CR end a line, a Ctrl-Z ends
// the text; cut_long: a line over 254 characters comes in 254-character
// pieces; drop_controls: control characters but the tab are left out.
std::vector<std::string> TicTextLines(const std::string& bytes, bool cut_long, bool drop_controls);
// At most cap bytes of a file (-1: no cap).
std::string ReadTicBytes(File* f, int64_t cap = -1);
// The lines of a TIC file as TicTextLines cuts them, of at most cap bytes.
std::vector<std::string> ReadTicLines(File* f, int64_t cap = -1);

// A TIC line trimmed and split at its first blank into keyword and value;
// false for a line without a blank, which carries nothing.
bool SplitTicLine(const std::string& raw, std::string* key, std::string* value);

int64_t TicSize(const std::string& value);
// A CRC value: hexadecimal, as the TIC writes it.
uint32_t TicCrc(const std::string& value);

// A control byte (below 0x20, or DEL): no name a mailer gives holds one.
bool HasControlByte(const std::string& s);

// A FILE value that can only name a file in the inbound directory, and
// that no command template can take for more than one word.
bool SafeTicFileName(const std::string& name);

}  // namespace mr

#endif
