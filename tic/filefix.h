// FileFix: which of the hub's file echoes a link has, and the commands that
// change it, as a downlink's robot request or the sysop's command line
// gives them: +TAG or TAG (masks with * and ?), -TAG (-* for all), %LIST,
// %QUERY or %LINKED, %UNLINKED, %HELP, %PAUSE, %RESUME, %RESEND FILE TAG,
// %NOTE (the rest is a comment); "---" and an Origin line end a request. The answer comes line
// by line; the changes are the areas' Links= values (and the link's [Links]
// line for %PAUSE and %RESUME), written together through SetIniValues.
//
// A link sees the areas of its groups ([Links] word "groups=A,B"; none:
// every area) whose Group= is one of them (no Group=: every link). From a
// robot request Manual=1 areas cannot be linked and Mandatory=1 ones not
// unlinked; the sysop's command line may do both. A tag holding "]", "=",
// ";", a blank or a control character, or longer than 40 characters, is
// refused unread (nothing of it can reach the settings file).
#ifndef MOSSRAKE_TIC_FILEFIX_H
#define MOSSRAKE_TIC_FILEFIX_H

#include <string>
#include <vector>

#include "common/ftnaddr.h"
#include "common/ini.h"
#include "tic/hub.h"

namespace mr {

struct FixEcho {
  std::string tag;          // its section's name
  std::string group;        // Group=
  std::string links;        // Links= as it stands
  std::string description;  // Description=
  bool mandatory = false, manual = false;
};
// The file echoes of MOSSFERN.INI: the sections that have Links=, RAArea=
// or Passthrough= (but [Options], [Default] and [Links]).
std::vector<FixEcho> FileEchoes(const IniFile& ini);

struct FixResend {
  std::string tag, file;
};

struct FixOutcome {
  std::vector<std::string> report;  // the answer, line by line
  std::vector<IniEdit> edits;       // what is to be written
  std::vector<FixResend> resends;   // %RESEND: files to send the link again
  int refused = 0;                  // tags refused unread
  int unknown = 0;                  // lines that are no command
  bool changed() const { return !edits.empty(); }
};
// Runs the lines for the link (a [Links] link). robot: they came in a
// request (Manual= and Mandatory= hold).
FixOutcome RunFileFix(const IniFile& ini, const Hub& hub, const FtnAddress& link, const std::vector<std::string>& lines,
                      bool robot);

// %RESEND: the file of the area's directory sent to the link again, with a
// TIC of ours (as HATCH makes it), through the area's forwarding; key marks
// it in the queue once sent, so it is sent once. The status for the answer.
std::string ResendFile(const IniFile& ini, const Hub& hub, const FtnAddress& link, const FixResend& r,
                       const std::string& key);

// A command's status line: " TAG ...... added" (49 less the tag's length
// dots).
std::string FixStatusLine(const std::string& tag, const std::string& status);

// FILEFIX from the command line: the words after the address as commands
// (each word one; %RESEND takes the two after it) for the link, as the
// sysop; the answer on standard output, the changes written. 0; 4 when the
// changes could not be written or the link is none; 6 for refused words.
int FileFixCommand(const std::string& address, const std::vector<std::string>& words);

}  // namespace mr

#endif
