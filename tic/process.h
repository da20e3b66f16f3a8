// ProcessTIC: one TIC file from its announcement to its log block: read,
// settings, checks (CRC-32, upload processor, duplicates) with their
// actions, placement, database entry, REPLACES, clean-up.
#ifndef MOSSRAKE_TIC_PROCESS_H
#define MOSSRAKE_TIC_PROCESS_H

#include <string>
#include <vector>

#include "platform/env.h"

namespace mr {

struct TicRunState;

void ProcessTIC(const std::string& inbound, const FindEntry& ff, File* file_areas, TicRunState* run);

// The lines of TIC text: CR LF, LF or a lone CR end a line, a Ctrl-Z ends
// the text; cut_long: a line over 254 characters comes in 254-character
// pieces; drop_controls: control characters but the tab are left out.
std::vector<std::string> TicTextLines(const std::string& bytes, bool cut_long, bool drop_controls);
// At most cap bytes of a file (-1: no cap).
std::string ReadTicBytes(File* f, int64_t cap = -1);
// The lines of a TIC file as TicTextLines cuts them, of at most cap bytes.
std::vector<std::string> ReadTicLines(File* f, int64_t cap = -1);

// Bounds on what a sender may make a run take in.
constexpr int64_t kMaxTicBytes = 64 * 1024;
constexpr size_t kMaxDescLines = 1000;

// A TIC line trimmed and split at its first blank into keyword and value;
// false for a line without a blank, which carries nothing.
bool SplitTicLine(const std::string& raw, std::string* key, std::string* value);

// A SIZE value: 64 bits; kBadSize for one that is no number or is negative
// (it matches no file).
constexpr int64_t kBadSize = -2;
int64_t TicSize(const std::string& value);
// A CRC value: hexadecimal, as the TIC writes it.
uint32_t TicCrc(const std::string& value);

// A FILE value that can only name a file in the inbound directory, and
// that no command template can take for more than one word.
bool SafeTicFileName(const std::string& name);

}  // namespace mr

#endif
