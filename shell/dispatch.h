// The command table: one row per command (its word, the words it needs,
// whether it writes and so takes the run lock, its words for --help, its help
// screen, and the function that checks, converts and echoes the words and
// runs the routine). Dispatch, help, --help's list and the checks of the
// manual page all come from it.
// The routines are reached through Routines so tests can record what they get.
#ifndef MOSSRAKE_SHELL_DISPATCH_H
#define MOSSRAKE_SHELL_DISPATCH_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jam/post.h"
#include "tic/filefix.h"
#include "tic/hatch.h"

namespace mr {

struct Routines {
  std::function<void(uint16_t, uint16_t, uint16_t)> fcopy, mcopy;
  std::function<void(uint16_t, uint16_t)> fmove, mmove;
  std::function<void(uint16_t, uint16_t, uint16_t, uint16_t)> fset;
  std::function<void(uint16_t, uint16_t, uint16_t, uint16_t)> fjustify, mjustify;
  std::function<void(const std::string&, uint16_t, uint16_t)> MessageImport;
  std::function<void(const std::string&, uint16_t, uint16_t, uint16_t)> FileImport;
  std::function<void(const std::string&, int16_t)> mdelete;
  std::function<void(int16_t, int16_t)> mcompress;
  std::function<void(int16_t, int16_t, const std::string&, int16_t)> AreaBBS;
  std::function<void(const std::string&, const std::string&)> arc_comment;
  std::function<int(const std::string&, int, int)> dupe_search;
  std::function<void(uint16_t, uint16_t, uint16_t, uint16_t)> gif;
  std::function<void(const std::string&, const std::string&, int32_t)> log;
  std::function<void(int16_t, const std::string&)> fix_online;
  std::function<void()> TIC, TICDryRun;
  std::function<bool(const HatchOrder&)> hatch;
  std::function<bool(const PostOrder&)> post;
  std::function<int(const std::string&, const std::vector<std::string>&)> filefix;
  std::function<int(bool)> filefix_requests;
};

// Every command with its words, one a line, for --help.
std::string CommandList();
// The command words of the table.
std::vector<std::string> CommandWords();
// A command's help screen (lines ending in nullptr); nullptr for no command.
const char* const* CommandScreen(const std::string& word);

// The real command routines.
Routines RealRoutines();

// words: the command word and the words after it (no program name).
// Returns the exit code of the run.
int Dispatch(const std::vector<std::string>& words, const Routines& r);

}  // namespace mr

#endif
