#include "shell/dispatch.h"

#include "common/ftnaddr.h"

#include "areas/areasbbs.h"
#include "areas/copymove.h"
#include "areas/fset.h"
#include "areas/import.h"
#include "areas/intent.h"
#include "areas/justify.h"
#include "areas/mcompress.h"
#include "areas/mdelete.h"
#include "common/config.h"
#include "common/numbers.h"
#include "common/runlock.h"
#include "common/tempfile.h"
#include "filebase/archive.h"
#include "filebase/dupes.h"
#include "filebase/fixonline.h"
#include "filebase/gif.h"
#include "filebase/logtrim.h"
#include "jam/jambase.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/env.h"
#include "shell/help.h"
#include "tic/fixrobot.h"
#include "tic/hatch.h"
#include "tic/ticrun.h"

namespace mr {

Routines RealRoutines() {
  Routines r;
  r.fcopy = fcopy;
  r.mcopy = mcopy;
  r.fmove = fmove;
  r.mmove = mmove;
  r.fset = fset;
  r.fjustify = fjustify;
  r.mjustify = mjustify;
  r.MessageImport = MessageImport;
  r.FileImport = FileImport;
  r.mdelete = mdelete;
  r.mcompress = mcompress;
  r.AreaBBS = AreaBBS;
  r.arc_comment = arc_comment;
  r.dupe_search = [](const std::string& f, int d, int e) { return dupe_search(f, d, e); };
  r.gif = gif;
  r.log = log;
  r.fix_online = fix_online;
  r.TIC = TIC;
  r.TICDryRun = TICDryRun;
  r.hatch = Hatch;
  r.post = PostCommand;
  r.filefix = FileFixCommand;
  r.filefix_requests = FileFixRequests;
  return r;
}

namespace {

const std::string kBox = Bullet("");

uint16_t U16(const std::string& w) { return static_cast<uint16_t>(Atol32(w)); }
int16_t S16(const std::string& w) { return static_cast<int16_t>(Atol32(w)); }

void Echo(const std::string& label, const std::string& value, bool newline = true) {
  console().Out(kBox + label + value + (newline ? "\n" : ""));
}
void Echo(const std::string& label, long value, bool newline = true) {
  Echo(label, std::to_string(value), newline);
}

bool Is(const std::string& a, const char* b) { return EqualNoCase(a, b); }

constexpr int kRefused = 6;

// A word where a number must be that is no number at all (atol would make
// it 0 and the command would change data by a guess). Numbers with trailing
// text keep their atol value, as batch files may pass them.
bool NoNumber(const std::string& w) {
  size_t i = 0;
  while (i < w.size() && (w[i] == ' ' || w[i] == '\t')) ++i;
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
  return i >= w.size() || w[i] < '0' || w[i] > '9';
}

int Refuse(const std::string& why) {
  console().End(std::string(kBox) + "Error - " + why + "; nothing was changed.\n");
  return kRefused;
}

// A LOG size is digits alone: with anything after them it is refused, and
// a k or M after them is said as the bytes meant.
int LogSizeWhole(const std::string& w) {
  size_t i = 0;
  while (i < w.size() && (w[i] == ' ' || w[i] == '\t')) ++i;
  if (i < w.size() && w[i] == '+') ++i;
  const size_t digits = i;
  while (i < w.size() && w[i] >= '0' && w[i] <= '9') ++i;
  if (i == w.size() && i > digits) return 0;
  const long long n = strtoll(w.c_str() + digits, nullptr, 10);
  const std::string rest = w.substr(i);
  std::string meant;
  if (rest == "k" || rest == "K" || rest == "kb" || rest == "KB") meant = std::to_string(n * 1024);
  if (rest == "m" || rest == "M" || rest == "mb" || rest == "MB") meant = std::to_string(n * 1024 * 1024);
  return Refuse("the LOG size " + w + " is no number of bytes" +
                (meant.empty() ? std::string() : " (" + w + " is " + meant + ": write LOG " + meant + ")"));
}

// The words at these places must be numbers; 0 when they are.
int NeedNumbers(const std::vector<std::string>& w, std::initializer_list<size_t> which) {
  for (size_t i : which)
    if (i < w.size() && NoNumber(w[i])) return Refuse("\"" + w[i] + "\" is not a number");
  return 0;
}

// The words at these places are area numbers (or range ends): 1-65535, or
// 1-32767 where the field is a signed 16-bit one; 0 when they are. A number
// outside would wrap into another area (99999 is area 34463).
int NeedAreas(const std::vector<std::string>& w, std::initializer_list<size_t> which, long top = 65535) {
  if (int rc = NeedNumbers(w, which)) return rc;
  for (size_t i : which) {
    if (i >= w.size()) continue;
    const long long v = strtoll(w[i].c_str(), nullptr, 10);
    if (v < 1 || v > top)
      return Refuse("area " + w[i] + " is outside 1-" + std::to_string(top));
  }
  return 0;
}

// Words that name a file, a path or an address go into 255-byte buffers.
bool TextWordsFit(const std::vector<std::string>& w, std::initializer_list<size_t> which) {
  for (size_t i : which) {
    if (i < w.size() && w[i].size() > 254) {
      console().End(std::string(kBox) + "Error - word " + std::to_string(i) +
                " is longer than 254 characters; nothing was changed.\n");
      return false;
    }
  }
  return true;
}

// FCOPY and MCOPY: checks, converts and echoes the words, then runs the routine.
int RunFcopy(const std::string& cmd, const std::vector<std::string>& w, const Routines& r) {
  const size_t given = w.size() - 1;  // words after the command word
  auto has = [&](size_t i) { return given >= i; };
  if (int rc = NeedAreas(w, {1, 2, 3})) return rc;
  uint16_t source = U16(w[1]), start = U16(w[2]);
  uint16_t end = has(3) ? U16(w[3]) : start;
  Echo(cmd == "FCOPY" ? "Command: Copy File Area" : "Command: Copy Message Area", "");
  Echo("Range Start: ", start);
  Echo("Range End: ", end);
  (cmd == "FCOPY" ? r.fcopy : r.mcopy)(source, start, end);
  return 0;
}

// FMOVE and MMOVE: checks, converts and echoes the words, then runs the routine.
int RunFmove(const std::string& cmd, const std::vector<std::string>& w, const Routines& r) {
  if (int rc = NeedAreas(w, {1, 2})) return rc;
  uint16_t source = U16(w[1]), dest = U16(w[2]);
  Echo(cmd == "FMOVE" ? "Command: Move File Area" : "Command: Copy Message Area", "");
  Echo("Source: ", source);
  Echo("Destination: ", dest);
  (cmd == "FMOVE" ? r.fmove : r.mmove)(source, dest);
  return 0;
}

// FSET: checks, converts and echoes the words, then runs the routine.
int RunFset(const std::string&, const std::vector<std::string>& w, const Routines& r) {
  const size_t given = w.size() - 1;  // words after the command word
  uint16_t flag = 0;
  for (const AttributeWord& a : kAttributeWords)
    if (Is(w[1], a.word)) flag = a.bit;
  if (flag == 0) return Refuse("FSET sets DELETED, UNLISTED, FREE, LOCKED, NOTAVAIL, MISSING or NOTIME, not " + w[1]);
  if (!Is(w[2], "ON") && !Is(w[2], "OFF")) return Refuse("FSET turns a flag ON or OFF, not " + w[2]);
  if (int rc = NeedAreas(w, {3, 4})) return rc;
  uint16_t state = Is(w[2], "ON") ? 1 : 0;
  uint16_t start = U16(w[3]);
  uint16_t end = given == 4 ? U16(w[4]) : start;
  Echo("Command: Set File Attributes", "");
  Echo("Flag: ", w[1]);
  Echo("State: ", w[2]);
  Echo("Range Start: ", start);
  Echo("Range End: ", end);
  r.fset(flag, state, start, end);
  return 0;
}

// FJUSTIFY and MJUSTIFY: checks, converts and echoes the words, then runs the routine.
int RunFjustify(const std::string& cmd, const std::vector<std::string>& w, const Routines& r) {
  const size_t given = w.size() - 1;  // words after the command word
  auto has = [&](size_t i) { return given >= i; };
  if (!Is(w[1], "LEFT") && !Is(w[1], "RIGHT") && !Is(w[1], "CENTER"))
    return Refuse(cmd + " justifies LEFT, RIGHT or CENTER, not " + w[1]);
  if (int rc = NeedNumbers(w, {2})) return rc;
  if (int rc = NeedAreas(w, {3, 4})) return rc;
  uint16_t type = Is(w[1], "LEFT") ? 1 : Is(w[1], "RIGHT") ? 2 : 3;
  uint16_t length = has(2) ? U16(w[2]) : 0;
  uint16_t start = has(3) ? U16(w[3]) : 1;
  uint16_t end = has(4) ? U16(w[4]) : start;
  Echo(cmd == "FJUSTIFY" ? "Command: Justify File Area" : "Command: Justify Message Area", "");
  Echo("Type: ", w[1]);
  Echo("Length: ", length);
  Echo("Range Start: ", start);
  Echo("Range End: ", end);
  (cmd == "FJUSTIFY" ? r.fjustify : r.mjustify)(type, length, start, end);
  return 0;
}

// GIF: checks, converts and echoes the words, then runs the routine.
int RunGif(const std::string&, const std::vector<std::string>& w, const Routines& r) {
  const size_t given = w.size() - 1;  // words after the command word
  auto has = [&](size_t i) { return given >= i; };
  if (int rc = NeedAreas(w, {1})) return rc;
  if (has(2) && !NoNumber(w[2]))
    if (int rc = NeedAreas(w, {2})) return rc;
  for (size_t i = 2; i <= 4 && has(i); ++i)
    if (!Is(w[i], "YES") && !Is(w[i], "NO") && !Is(w[i], "ALL") && !Is(w[i], "NEW") && (i > 2 || NoNumber(w[i])))
      return Refuse("GIF takes YES or NO and ALL or NEW, not " + w[i]);
  uint16_t start = U16(w[1]), end = start, comment = 1, all = 1;
  auto keyword = [&](const std::string& s) {
    if (Is(s, "YES")) comment = 1;
    else if (Is(s, "NO")) comment = 0;
    else if (Is(s, "ALL")) all = 1;
    else if (Is(s, "NEW")) all = 0;
    else return false;
    return true;
  };
  if (has(2) && !keyword(w[2])) end = U16(w[2]);
  if (has(3)) keyword(w[3]);
  if (has(4)) {
    if (Is(w[4], "ALL")) all = 1;
    else if (Is(w[4], "NEW")) all = 0;
  }
  Echo("Command: Get GIF Descriptions", "");
  Echo("Range Start: ", start);
  Echo("Range End: ", end);
  Echo(comment == 1 ? "Include Comments: YES" : "Include Comments: NO", "");
  Echo(all == 1 ? "Replace Existing Description: YES" : "Replace Existing Description: NO", "");
  r.gif(start, end, comment, all);
  return 0;
}

// LOG: checks, converts and echoes the words, then runs the routine.
int RunLog(const std::string&, const std::vector<std::string>& w, const Routines& r) {
  const size_t given = w.size() - 1;  // words after the command word
  auto has = [&](size_t i) { return given >= i; };
  if (!TextWordsFit(w, {2})) return 1;
  // "LOG abc" would trim every log to nothing, "LOG 64k" to 64 bytes.
  if (int rc = NeedNumbers(w, {1})) return rc;
  if (int rc = LogSizeWhole(w[1])) return rc;
  int32_t size = Atol32(w[1]);
  std::string path = has(2) ? w[2] : ".";
  Echo("Command: Trim Log Files", "");
  Echo("New Log Size: ", size);
  Echo("Starting Path: ", path);
  r.log(path, "RA.LOG", size);
  return 0;
}

// FIXONLINE: checks, converts and echoes the words, then runs the routine.
int RunFixonline(const std::string&, const std::vector<std::string>& w, const Routines& r) {
  if (!TextWordsFit(w, {2})) return 1;
  if (int rc = NeedNumbers(w, {1})) return rc;
  int16_t node = S16(w[1]);
  Echo("Command: Fix Online Description", "");
  Echo("Node: ", node);
  Echo("Program: ", w[2]);
  r.fix_online(node, w[2]);
  return 0;
}

// ARCCOMMENT: checks, converts and echoes the words, then runs the routine.
int RunArccomment(const std::string&, const std::vector<std::string>& w, const Routines& r) {
  const size_t given = w.size() - 1;  // words after the command word
  auto has = [&](size_t i) { return given >= i; };
  if (!TextWordsFit(w, {1, 2})) return 1;
  std::string path = has(2) ? w[2] : ".";
  Echo("Command: Replace Archive Comments", "");
  Echo("New Comment: ", w[1]);
  Echo("Path: ", path);
  r.arc_comment(w[1], path);
  return 0;
}

// DUPESEARCH: checks, converts and echoes the words, then runs the routine.
int RunDupesearch(const std::string&, const std::vector<std::string>& w, const Routines& r) {
  const size_t given = w.size() - 1;  // words after the command word
  auto has = [&](size_t i) { return given >= i; };
  if (!TextWordsFit(w, {1})) return 1;
  int del = 0, excl = 0;
  for (size_t i = 2; i <= 3 && has(i); ++i) {
    if (Is(w[i], "DELETE")) del = 1;
    if (Is(w[i], "EXCLUDE")) excl = 1;
  }
  Echo("Command: Search for duplicate files", "");
  Echo("File to search for: ", w[1]);
  Echo(del == 1 ? "Delete files if duplicates: YES" : "Delete files if duplicates: NO", "");
  Echo(excl == 1 ? "Use exclude list: YES" : "Use exclude list: NO", "");
  return r.dupe_search(w[1], del, excl);
}

// MIMPORT and FIMPORT: checks, converts and echoes the words, then runs the routine.
int RunMimport(const std::string& cmd, const std::vector<std::string>& w, const Routines& r) {
  const size_t given = w.size() - 1;  // words after the command word
  auto has = [&](size_t i) { return given >= i; };
  if (!TextWordsFit(w, {1})) return 1;
  if (int rc = NeedAreas(w, {2, 3})) return rc;
  uint16_t source = U16(w[2]), dest = U16(w[3]);
  Echo(cmd == "MIMPORT" ? "Command: Import Message Areas" : "Command: Import File Areas", "");
  Echo("File to import from: ", w[1]);
  Echo("Source Area: ", source);
  Echo("Destination Area: ", dest, false);
  if (cmd == "MIMPORT") {
    r.MessageImport(w[1], source, dest);
    return 0;
  }
  uint16_t add_name = has(4) && (w[4][0] == 'Y' || w[4][0] == 'y') ? 1 : 0;
  if (has(4)) Echo(add_name == 1 ? "Add Area Name: YES" : "Add Area Name: NO", "");
  r.FileImport(w[1], source, dest, add_name);
  return 0;
}

// AREASBBS: checks, converts and echoes the words, then runs the routine.
int RunAreasbbs(const std::string&, const std::vector<std::string>& w, const Routines& r) {
  const size_t given = w.size() - 1;  // words after the command word
  auto has = [&](size_t i) { return given >= i; };
  if (!TextWordsFit(w, {3})) return 1;
  if (int rc = NeedAreas(w, {1, 2}, 32767)) return rc;
  if (int rc = NeedNumbers(w, {4})) return rc;
  // The address as the FidoNet parser reads it: "banana" is none.
  FtnAddress aka;
  if (!ParseFtnAddress(w[3], &aka)) return Refuse(w[3] + " is no FidoNet address (zone:net/node[.point])");
  int16_t start = S16(w[1]), end = S16(w[2]);
  int16_t at = has(4) ? S16(w[4]) : 0;
  Echo("Command: Generate AREAS.BBS", "");
  Echo("First Area: ", start);
  Echo("First Last: ", end);
  Echo("AKA Address: ", w[3]);
  Echo("Start at character: ", at);
  r.AreaBBS(start, end, w[3], at);
  return 0;
}

// TIC: checks, converts and echoes the words, then runs the routine.
int RunTic(const std::string&, const std::vector<std::string>& w, const Routines& r) {
  const size_t given = w.size() - 1;  // words after the command word
  auto has = [&](size_t i) { return given >= i; };
  // "TIC DRYUN" or "TIC -n" must never do a real run.
  if (has(1) && !Is(w[1], "DRYRUN")) return Refuse("TIC takes DRYRUN or nothing, not " + w[1]);
  Echo("Command: Process TIC files.", "");
  if (has(1) && Is(w[1], "DRYRUN")) {
    r.TICDryRun();
  } else {
    r.TIC();
  }
  return 0;
}

// HATCH: AREA FILE, then in any order REPLACES name, DESC text..., and
// LDESC text... (as often as there are lines); a keyword's words run to the
// next keyword. Where a keyword must stand it is read in any case; inside a
// text only in capitals, so "DESC Desc of the day" keeps its words.
int RunHatch(const std::string&, const std::vector<std::string>& w, const Routines& r) {
  if (!TextWordsFit(w, {1, 2})) return 1;
  HatchOrder order;
  order.area = w[1];
  order.file = w[2];
  bool has_desc = false, has_replaces = false;
  auto keyword = [](const std::string& s) { return Is(s, "DESC") || Is(s, "LDESC") || Is(s, "REPLACES"); };
  auto capital = [&](const std::string& s) { return keyword(s) && s == UpperAscii(s); };
  for (size_t i = 3; i < w.size();) {
    if (!keyword(w[i])) return Refuse("HATCH takes DESC, LDESC or REPLACES here, not " + w[i]);
    const std::string k = UpperAscii(w[i]);
    std::string text;
    size_t j = i + 1;
    if (k == "REPLACES" && j < w.size() && !capital(w[j])) text = w[j++];
    for (; k != "REPLACES" && j < w.size() && !capital(w[j]); ++j) text += (text.empty() ? "" : " ") + w[j];
    if (k == "REPLACES") {
      if (has_replaces) return Refuse("REPLACES is given twice");
      if (text.empty()) return Refuse("REPLACES needs a file name");
      order.replaces = text;
      has_replaces = true;
    } else {
      if (text.empty()) return Refuse(k + " needs a description");
      if (text.size() > 254) return Refuse("the description is longer than 254 characters");
      if (k == "DESC") {
        if (has_desc) return Refuse("DESC is given twice");
        order.desc = text;
        has_desc = true;
      } else {
        order.ldesc.push_back(text);
      }
    }
    i = j;
  }
  if (!has_desc) return Refuse("HATCH needs DESC and a description after the file");
  for (const std::string& t : [&] {
         std::vector<std::string> v = order.ldesc;
         v.push_back(order.desc);
         v.push_back(order.replaces);
         return v;
       }())
    for (unsigned char c : t)
      if (c < 0x20 || c == 0x7F) return Refuse("DESC, LDESC and REPLACES take no control characters");
  Echo("Command: Hatch a file into a file echo", "");
  Echo("File Area: ", w[1]);
  Echo("File: ", w[2]);
  if (!order.replaces.empty()) Echo("Replaces: ", order.replaces);
  Echo("Description: ", order.desc);
  for (const std::string& l : order.ldesc) Echo("Long Description: ", l);
  r.hatch(order);
  return 0;
}

// POST: AREA FILE, then in any order FROM name, TO name and SUBJECT text,
// each keyword's words running to the next keyword in capitals.
int RunPost(const std::string&, const std::vector<std::string>& w, const Routines& r) {
  if (int rc = NeedAreas(w, {1})) return rc;
  if (!TextWordsFit(w, {2})) return 1;
  PostOrder order;
  order.area = U16(w[1]);
  order.file = w[2];
  bool given[3] = {false, false, false};
  const char* const kWords[3] = {"FROM", "TO", "SUBJECT"};
  auto which = [&](const std::string& s) {
    for (int k = 0; k < 3; ++k)
      if (Is(s, kWords[k])) return k;
    return -1;
  };
  for (size_t i = 3; i < w.size();) {
    const int k = which(w[i]);
    if (k < 0) return Refuse(std::string("POST takes FROM, TO or SUBJECT here, not ") + w[i]);
    if (given[k]) return Refuse(std::string(kWords[k]) + " is given twice");
    std::string text;
    size_t j = i + 1;
    for (; j < w.size() && !(which(w[j]) >= 0 && w[j] == UpperAscii(w[j])); ++j) text += (text.empty() ? "" : " ") + w[j];
    if (text.empty()) return Refuse(std::string(kWords[k]) + " needs a text");
    for (unsigned char c : text)
      if (c < 0x20 || c == 0x7F) return Refuse("FROM, TO and SUBJECT take no control characters");
    (k == 0 ? order.from : k == 1 ? order.to : order.subject) = text;
    given[k] = true;
    i = j;
  }
  Echo("Command: Post a text file into a message area", "");
  Echo("Message Area: ", w[1]);
  Echo("File: ", w[2]);
  if (!order.from.empty()) Echo("From: ", order.from);
  if (!order.to.empty()) Echo("To: ", order.to);
  if (!order.subject.empty()) Echo("Subject: ", order.subject);
  r.post(order);
  return 0;
}

// FILEFIX alone answers the requests by netmail (DRYRUN: says what it
// would do); with an address, the commands after it (see tic/filefix.h).
int RunFileFix(const std::string&, const std::vector<std::string>& w, const Routines& r) {
  if (w.size() == 1 || (w.size() == 2 && Is(w[1], "DRYRUN"))) {
    Echo("Command: Answer the FileFix requests", w.size() == 2 ? " (dry run: nothing is written)" : "");
    return r.filefix_requests(w.size() == 2);
  }
  if (!TextWordsFit(w, {1})) return 1;
  if (w.size() < 3) return Refuse("FILEFIX takes DRYRUN, or an address and its commands");
  for (size_t i = 2; i < w.size(); ++i)
    if (w[i].size() > 254) return Refuse("a command is longer than 254 characters");
  Echo("Command: Change a link's file echoes", "");
  Echo("Link: ", w[1]);
  return r.filefix(w[1], std::vector<std::string>(w.begin() + 2, w.end()));
}

// MDELETE: checks, converts and echoes the words, then runs the routine.
int RunMdelete(const std::string&, const std::vector<std::string>& w, const Routines& r) {
  const size_t given = w.size() - 1;  // words after the command word
  auto has = [&](size_t i) { return given >= i; };
  if (!TextWordsFit(w, {1})) return 1;
  if (int rc = NeedNumbers(w, {2})) return rc;
  int16_t offset = has(2) ? static_cast<int16_t>(S16(w[2]) - 1) : 0;
  Echo("Command: Delete a list of Message Areas", "");
  Echo("Input File: ", w[1]);
  Echo("Start at character: ", static_cast<int16_t>(offset + 1));
  r.mdelete(w[1], offset);
  return 0;
}

// MCOMPRESS: checks, converts and echoes the words, then runs the routine.
int RunMcompress(const std::string&, const std::vector<std::string>& w, const Routines& r) {
  const size_t given = w.size() - 1;  // words after the command word
  auto has = [&](size_t i) { return given >= i; };
  if (int rc = NeedAreas(w, {1, 2}, 32767)) return rc;
  int16_t start = has(1) ? S16(w[1]) : 1;
  int16_t end = has(2) ? S16(w[2]) : 0;
  Echo("Command: Delete a list of Message Areas", "");
  Echo("Range Start: ", start);
  Echo("Range End: ", end);
  r.mcompress(start, end);
  return 0;
}

// What the recovery of a killed run's journal did, or why it could not.
void SayRecovery(bool done, std::string what) {
  if (what.empty()) return;
  if (!done) {
    console().Problem(Bullet("Error - ") + what + "; the next run tries again.\n");
    return;
  }
  what[0] = static_cast<char>(toupper(static_cast<unsigned char>(what[0])));
  console().Out(Bullet(what) + ".\n");
}

struct Command {
  const char* word;
  size_t needs;
  // Commands that write take the run lock. DUPESEARCH and FIXONLINE run from
  // nodes during a caller's upload or door and must never wait for one.
  bool writes;
  const char* words;  // for --help's list
  const char* const* screen;  // its help screen
  // Checks, converts and echoes the words, runs the routine; the exit code.
  int (*run)(const std::string& cmd, const std::vector<std::string>& w, const Routines& r);
};

const Command kCommands[] = {
    {"FCOPY", 2, true, "<source> <range_start> [<range_end>]", screens::kFcopy, RunFcopy},
    {"MCOPY", 2, true, "<source> <range_start> [<range_end>]", screens::kMcopy, RunFcopy},
    {"FMOVE", 2, true, "<source> <destination>", screens::kFmove, RunFmove},
    {"MMOVE", 2, true, "<source> <destination>", screens::kMmove, RunFmove},
    {"FSET", 3, true, "DELETED|UNLISTED|FREE|LOCKED|NOTAVAIL|MISSING|NOTIME ON|OFF <range_start> [<range_end>]", screens::kFset, RunFset},
    {"FJUSTIFY", 1, true, "LEFT|RIGHT|CENTER [<length>] [<range_start>] [<range_end>]", screens::kFjustify, RunFjustify},
    {"MJUSTIFY", 1, true, "LEFT|RIGHT|CENTER [<length>] [<range_start>] [<range_end>]", screens::kMjustify, RunFjustify},
    {"GIF", 1, true, "<range_start> [<range_end>] [YES|NO] [ALL|NEW]", screens::kGif, RunGif},
    {"LOG", 1, true, "<size> [<path>]", screens::kLog, RunLog},
    {"FIXONLINE", 2, false, "<node> <program_name>", screens::kFixonline, RunFixonline},
    {"ARCCOMMENT", 1, true, "<comment_file> [<path>]", screens::kArccomment, RunArccomment},
    {"DUPESEARCH", 1, false, "<file> [DELETE] [EXCLUDE]", screens::kDupesearch, RunDupesearch},
    {"MIMPORT", 3, true, "<file> <source> <destination>", screens::kMimport, RunMimport},
    {"FIMPORT", 3, true, "<file> <source> <destination> [YES|NO]", screens::kFimport, RunMimport},
    {"AREASBBS", 3, true, "<range_start> <range_end> <AKA address> [<start>]", screens::kAreasbbs, RunAreasbbs},
    {"TIC", 0, true, "[DRYRUN]", screens::kTic, RunTic},
    {"HATCH", 4, true, "<area> <file> [REPLACES <name>] [LDESC <text>] DESC <text>", screens::kHatch, RunHatch},
    {"FILEFIX", 0, true, "[DRYRUN] | <address> <command>...", screens::kFilefix, RunFileFix},
    {"POST", 2, true, "<area> <file> [FROM <name>] [TO <name>] [SUBJECT <text>]", screens::kPost, RunPost},
    {"MDELETE", 1, true, "<file> [<offset>]", screens::kMdelete, RunMdelete},
    {"MCOMPRESS", 0, true, "[<range_start> [<range_end>]]", screens::kMcompress, RunMcompress},
};

LockKind LockFor(const Command& c, const std::vector<std::string>& w) {
  if (!c.writes) return LockKind::kNone;
  // A dry run changes nothing, so it only keeps writers out while it looks.
  if ((std::string(c.word) == "TIC" || std::string(c.word) == "FILEFIX") && w.size() == 2 && Is(w[1], "DRYRUN"))
    return LockKind::kShared;
  return LockKind::kExclusive;
}

}  // namespace

std::string CommandList() {
  std::string s;
  for (const Command& c : kCommands) {
    std::string w = c.word;
    s += "  " + w + std::string(w.size() < 11 ? 11 - w.size() : 1, ' ') + c.words + "\n";
  }
  return s;
}

const char* const* CommandScreen(const std::string& word) {
  for (const Command& c : kCommands)
    if (EqualNoCase(word, c.word)) return c.screen;
  return nullptr;
}

std::vector<std::string> CommandWords() {
  std::vector<std::string> v;
  for (const Command& c : kCommands) v.push_back(c.word);
  return v;
}

int Dispatch(const std::vector<std::string>& words, const Routines& r) {
  if (words.empty()) {
    help("");
    return 2;
  }
  // An unquoted "?" is a shell wildcard: "help FSET", "FSET --help" and
  // "FSET -h" show the same screen.
  if (words.size() >= 2 && (words[1] == "?" || words[1] == "--help" || words[1] == "-h")) {
    help(words[0]);
    return 3;
  }
  if (Is(words[0], "HELP")) {
    help(words.size() >= 2 ? words[1] : "");
    return 3;
  }
  for (const Command& c : kCommands) {
    if (!EqualNoCase(words[0], c.word)) continue;
    if (words.size() - 1 < c.needs) {
      help(words[0]);
      return 0;
    }
    RunLock lock;
    const LockKind kind = LockFor(c, words);
    if (int rc = lock.Take(kind, config.FileTimeOut)) return rc;
    // What a killed FMOVE, MMOVE or MCOMPRESS left is set right first.
    if (kind == LockKind::kExclusive) {
      FinishIntent();
      // Temporary files of runs that were killed go too.
      SweepOnce("");
      SweepOnce(std::string(config.RAPath) + "\\");
      // A message a killed run was posting is finished or taken back, then
      // a FileFix request it was answering (whose steps read that base).
      std::string what;
      if (PathExists(kJamJournal)) SayRecovery(RecoverJamAppend(config.FileTimeOut, &what), what);
      if (PathExists(kFixJournal)) SayRecovery(FinishFileFix(&what), what);
    }
    const int problems = console().problems();
    const int rc = c.run(c.word, words, r);
    // The command ran, but something it said could not be done (DUPESEARCH
    // answers 15 or 0 whatever happened, for the upload processor).
    if (rc == 0 && console().problems() > problems && std::string(c.word) != "DUPESEARCH") return 4;
    return rc;
  }
  console().End(std::string(kBox) + "Unknown command " + words[0] + ".\n");
  help("");
  return 2;
}

}  // namespace mr
