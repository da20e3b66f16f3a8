// Kills at every call: a run ends itself just before its Nth call (through
// the test Env), a clean run follows in a fresh process, and nothing the
// user had may be lost, doubled or half written.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <tuple>

#include <fcntl.h>

#include "common/config.h"
#include "common/tempfile.h"
#include "filebase/logtrim.h"
#include "platform/dospath.h"
#include "jam/jambase.h"
#include "shell/dispatch.h"
#include "tests/jamdecode.h"
#include "tests/testutil.h"

namespace mr {
namespace {

// Shared ground for the kill tests. Each hands KillAtEveryCall a setup, the run to be killed, the
// clean run and a check, in that order. The check returns an empty string when the tree is right,
// else a sentence saying what is wrong. The returned number of kill points is then compared with a
// floor.
class KillTest : public ScratchTest {
 protected:
  // Puts the scratch directory back to a bare start, so that what one kill point left cannot help
  // or hurt the next. It empties the directory rather than removing it, because the tests work in
  // it through relative paths.
  void Wipe() {
    // The pattern stands outside the quotes so that the shell expands it, while the directory's
    // name stays quoted. With -f a pattern that matches nothing is no error, so an already empty
    // directory is fine.
    if (system(("rm -rf '" + dir_ + "'/* 2>/dev/null").c_str()) != 0) {
    }
    // These three directories take the area files FDB1.HDR, FDB1.IDX and FDB1.TXT, which the tree
    // builders write without making directories for them.
    MakeDirs("FDB/HDR");
    MakeDirs("FDB/IDX");
    MakeDirs("FDB/TXT");
  }
};

// The expected text comes from LogTail itself. The log test therefore proves that a killed trim
// ends in exactly that tail, not which bytes LogTail picks.
std::string Tail(const std::string& log, int64_t size) { return LogTail(log, size); }

// Trims a log of 3000 numbered lines, 43890 bytes in all, to a limit of 500, so there is always
// much to cut. The second round lets another program append to the log between the kill and the
// clean run.
TEST_F(KillTest, LogTrimKilledAtEveryCallLeavesAWholeLog) {
  std::string big;
  for (int i = 0; i < 3000; ++i) big += "log line " + std::to_string(i) + "\r\n";
  const std::string node_line = "a node wrote this after the crash\r\n";
  for (bool node_appends : {false, true}) {
    int points = KillAtEveryCall(
        &env_, [&] {
          // This setup does not call Wipe, so it restores the two files it cares about by hand:
          // the full log, and no journal from an earlier kill point.
          WriteFile("RA.LOG", big);
          unlink("MRTRIM.JNL");
        },
        [] { log(".", "RA.LOG", 500); },
        [&] {
          // The node writes after the kill and before the recovery. A recovery that put back the
          // log as the journal knew it would lose this line, and the check below would see it.
          if (node_appends) {
            std::string now = ReadFile("RA.LOG");
            WriteFile("RA.LOG", now + node_line);
          }
          log(".", "RA.LOG", 500);
        },
        [&]() -> std::string {
          const std::string now = ReadFile("RA.LOG");
          // The journal is looked at first: while it is there the trim still counts as unfinished,
          // whatever the log holds.
          if (Exists("MRTRIM.JNL")) return "the journal is left";
          if (!node_appends) return now == Tail(big, 500) ? "" : "log is not the trimmed one: " + now.substr(0, 80);
          // Cut before the crash: the node's line follows the kept tail;
          // not yet cut: the clean run trims the grown log.
          if (now == Tail(big, 500) + node_line || now == Tail(big + node_line, 500)) return "";
          return "log is neither: " + now.substr(0, 80);
        });
    // A floor for the number of kill points. If the run made hardly any calls through the test
    // Env, the checks would pass without having tested much; the other tests use the same guard
    // with floors of their own.
    EXPECT_GT(points, 8);
    printf("[ kill table ] LOG%s: %d kill points\n", node_appends ? " (a node appends before the clean run)" : "",
           points);
  }
}

// ---------------------------------------------------------------- helpers

// A command as the binary runs it: run lock, unfinished work first, then the command.
void Command(const std::vector<std::string>& words) { Dispatch(words, RealRoutines()); }

// Runs f in a child process (a fresh run) and waits for it.
void Fresh(const std::function<void()>& f) {
  // Output still buffered here would be copied into the child by fork, and would appear twice if
  // the child flushed it.
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    // Whatever f changes in memory dies with the child. Only its files reach the parent, as with a
    // real second run of the program.
    f();
    // _exit skips the exit handlers and the stdio buffers inherited from the test process, so the
    // child cannot go on as a second copy of the test program.
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
}

// Temporary files, set-aside files and journals left anywhere in the tree.
std::string Litter() {
  // The search ignores case, since these names may stand on disk in either case. In the first
  // pattern the plus sign is literal: an M, a plus, six characters, a dot and any extension. An
  // empty result means no litter.
  RunResult r = RunProgram("/bin/sh", {"-c", "find . -iname 'M+??????.*' -o -iname MRFMOVE.\\* -o -iname MOSSFERN.JNL"
                                             " -o -iname MOSSRAKE.JNL -o -iname MRTRIM.JNL"}, ".");
  return r.out;
}

// The tree without the files every run stamps anew.
Snapshot Stable() {
  // Starts from a snapshot of the whole tree and takes out the log and the lock file, which differ
  // after every run and would make two equal trees look different.
  Snapshot s = TakeSnapshot(".");
  for (auto it = s.begin(); it != s.end();) {
    const std::string up = UpperAscii(it->first);
    // erase already returns the entry after the one removed, so the loop header must not advance
    // as well; otherwise an entry would be skipped.
    it = up == "MOSSFERN.LOG" || up == "MOSSRAKE.LCK" ? s.erase(it) : std::next(it);
  }
  return s;
}

// After the clean run: no litter, and one more clean run changes nothing.
std::string Settled(const std::vector<std::string>& words) {
  // Litter is looked for before the extra run. Command finishes left-over work first, so that run
  // could clear away what the recovery forgot and hide it.
  const std::string left = Litter();
  if (!left.empty()) return "left behind: " + left;
  Snapshot before = Stable();
  // The extra run gets a process of its own, so it can know about the earlier work only from the
  // files. Repeating the same command must then leave the tree as it was.
  Fresh([&] { Command(words); });
  return Stable() == before ? "" : "a second clean run changed the tree";
}

// A node's upload appended to area 1, as RemoteAccess writes it.
void NodeUpload() {
  // The present size of FDB1.TXT is the offset at which the new description will begin. With only
  // the four bytes "old" and its NUL in the file, the upload's pointer is 4.
  const std::string txt = ReadDos("FDB\\TXT\\FDB1.TXT");
  FILESHDRrecord h = Hdr("NODE.ZIP", 0, static_cast<int32_t>(txt.size()));
  FILESIDXrecord x = Idx("NODE.ZIP");
  x.LongDescPtr = h.LongDescPtr;
  // The text goes in before the header and the index that point at it. The length 21 is given
  // because the 20 visible characters are followed by a NUL that belongs to the record; a plain
  // literal would lose it.
  for (const auto& kv : std::vector<std::pair<std::string, std::string>>{
           {"FDB/TXT/FDB1.TXT", std::string("uploaded by a caller\0", 21)}, {"FDB/HDR/FDB1.HDR", Bytes(h)},
           {"FDB/IDX/FDB1.IDX", Bytes(x)}}) {
    // O_APPEND puts the record behind whatever the killed run left, and O_CREAT covers a kill that
    // came before the file existed.
    int fd = open(kv.first.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (write(fd, kv.second.data(), kv.second.size()) != static_cast<ssize_t>(kv.second.size())) {
    }
    close(fd);
  }
}

// Header and index of area 1 in step and whole; each name's count.
std::string CheckArea1(std::map<std::string, int>* count, std::vector<FILESHDRrecord>* out = nullptr) {
  // Area1InStep must pass first: the loop below walks header and index by one counter and relies
  // on the two matching.
  std::vector<FILESHDRrecord> h;
  std::vector<FILESIDXrecord> x;
  std::string txt;
  const std::string step = Area1InStep(&h, &x, &txt);
  if (!step.empty()) return step;
  for (size_t i = 0; i < h.size(); ++i) {
    if (h[i].Name.str() != x[i].Name.str() || h[i].LongDescPtr != x[i].LongDescPtr)
      return "header and index differ at " + std::to_string(i);
    // The range check has to precede the compare. A negative pointer cast to size_t becomes a huge
    // position, and std::string::compare throws for a position past the end.
    if (h[i].LongDescPtr < 0 || static_cast<size_t>(h[i].LongDescPtr) >= txt.size())
      return h[i].Name.str() + ": description outside FDB1.TXT";
    // The name alone tells which description an entry must carry: A.ZIP needs "Desc of A", OLD.ZIP
    // needs "old" and NODE.ZIP needs the caller's text. An entry whose pointer slipped to a
    // neighbour's text is caught this way.
    const std::string stem = h[i].Name.str().substr(0, h[i].Name.str().find('.'));
    const std::string want = stem == "NODE" ? "uploaded by a caller" : stem == "OLD" ? "old" : "Desc of " + stem;
    if (txt.compare(static_cast<size_t>(h[i].LongDescPtr), want.size(), want) != 0)
      return h[i].Name.str() + " carries another description";
    // A doubled entry is no error here; it only counts to 2, and the caller decides how often each
    // name may occur. The counts are added to the map, so the caller must start with an empty one.
    ++(*count)[h[i].Name.str()];
  }
  // The records are handed out only when the area is sound; after an error the caller's vector is
  // left as it was.
  if (out) *out = h;
  return "";
}

// ---------------------------------------------------------------- TIC

struct TicSet {
  // One variant of the TIC test: a label for the printed table, the lines added to the settings,
  // and what the check should expect of the inbound.
  const char* name;
  const char* settings;
  bool moves;  // DeleteIncoming=1
};

// Lays out one area holding OLD.ZIP and an inbound with four files and their TICs. A also replaces
// OLD.ZIP, and D meets a file of its own name. Wipe must run first, as this builder relies on the
// FDB directories.
void TicTree(const TicSet& set) {
  WriteFile("files.ra", Join(std::vector<FILESrecord>{FileArea("Utilities", "AREA1"), FileArea("Two", "AREA2")}));
  MakeDirs("IN");
  MakeDirs("AREA1");
  MakeDirs("AREA2");
  // The variant's lines come last in the text, so they belong to the [Default] section opened
  // above them.
  WriteFile("MOSSFERN.INI", std::string("[Options]\r\nIncomingDir=IN\r\nLogState=1\r\n[Default]\r\nRAArea=1\r\n"
                                        "AddFileToDataBase=1\r\nCheckCRCValueInTIC=1\r\nWhatToDoWithBadCRCs=3\r\n"
                                        "WhatToDoWithDupes=3\r\nDeleteTIC=1\r\nAllowReplacesCommand=1\r\n"
                                        "ReplacesAreas=ALL\r\n") + set.settings);
  WriteFile("FDB/HDR/FDB1.HDR", Bytes(Hdr("OLD.ZIP", 0, 0)));
  FILESIDXrecord old = Idx("OLD.ZIP");
  old.LongDescPtr = 0;
  WriteFile("FDB/IDX/FDB1.IDX", Bytes(old));
  WriteFile("FDB/TXT/FDB1.TXT", std::string("old\0", 4));
  WriteFile("AREA1/OLD.ZIP", "old");
  // D's name is taken in the area already by a file the base does not list:
  // the moved file takes its place (the way through a name of the run's own).
  WriteFile("AREA1/D.ZIP", "a stale copy");
  for (const char* n : {"A", "B", "C", "D"}) {
    const std::string data = std::string("the data of ") + n;
    WriteFile(std::string("IN/") + n + ".ZIP", data);
    // The Crc is worked out from the very bytes written to the inbound, so with
    // CheckCRCValueInTIC=1 none of the four is turned away as damaged.
    WriteFile(std::string("IN/") + n + ".TIC", std::string("Area UTILS\r\nFile ") + n + ".ZIP\r\nDesc Desc of " + n +
                                                   "\r\n" + (n[0] == 'A' ? "Replaces OLD.ZIP\r\n" : "") + "Crc " +
                                                   Crc(data) + "\r\n");
  }
}

// The state a finished TIC run must leave, whichever call the first run was killed at: four files
// listed once and in place, their TICs gone, OLD.ZIP still listed but marked.
std::string TicSound(const TicSet& set, bool node) {
  std::map<std::string, int> count;
  std::vector<FILESHDRrecord> h;
  std::string e = CheckArea1(&count, &h);
  if (!e.empty()) return e;
  for (const char* n : {"A", "B", "C", "D"}) {
    const std::string file = std::string(n) + ".ZIP";
    // Indexing the map with a name that was not counted gives 0, so a lost entry is reported as
    // listed 0 times and a doubled one as 2.
    if (count[file] != 1) return file + " listed " + std::to_string(count[file]) + " times";
    if (ReadFile("AREA1/" + file) != std::string("the data of ") + n) return file + " is not in its area";
    if (Exists(std::string("IN/") + n + ".TIC")) return std::string(n) + ".TIC is still in the inbound";
    // One comparison serves both variants. When moving, a file still in the inbound is the error
    // (true == true); when copying, a file missing from it is (false == false).
    if (Exists("IN/" + file) == set.moves) return file + (set.moves ? " was not moved" : " was not kept");
  }
  // OLD.ZIP was the area's only record before the run, so with new records appended it stays at
  // index 0. The tested bit is the one the FSET DELETED test below also expects.
  if (count["OLD.ZIP"] != 1 || !(h[0].Attrib & 1)) return "OLD.ZIP is not marked as replaced";
  if (node && count["NODE.ZIP"] != 1) return "the node's upload is lost or doubled";
  return "";
}

// Split by settings and node so that ctest runs the four in parallel.
class TicKillTest : public KillTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(TicKillTest, KilledAtEveryCallIsFinishedByTheNextRun) {
  UseTree();
  // The first parameter picks one of these sets: 0 moves the files out of the inbound, 1 leaves
  // them there.
  const TicSet sets[] = {{"move", "DupeSearch=1\r\nDeleteIncoming=1\r\n", true},
                         {"copy", "DupeSearch=0\r\nDeleteIncoming=0\r\n", false}};
  const TicSet& set = sets[std::get<0>(GetParam())];
  const bool node = std::get<1>(GetParam());
  int points = KillAtEveryCall(
      &env_, [&] {
        Wipe();
        TicTree(set);
      },
      [] { Command({"TIC"}); },
      [&] {
        // The upload lands between the kill and the recovery, so the recovery meets area files
        // longer than the killed run knew them. Cutting them back to a remembered length would
        // drop the node's entry.
        if (node) NodeUpload();
        Command({"TIC"});
      },
      [&]() -> std::string {
        std::string e = TicSound(set, node);
        // The extra run is made only on a sound tree. On a broken one it could alter the evidence,
        // and the first complaint is the useful one.
        return e.empty() ? Settled({"TIC"}) : e;
      });
  EXPECT_GT(points, 50);
  printf("[ kill table ] TIC (%s%s): %d kill points\n", set.name, node ? ", a node uploads before the clean run" : "",
         points);
}

// Two settings times two values of the flag give four tests.
INSTANTIATE_TEST_SUITE_P(MoveAndCopy, TicKillTest,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Bool()));

// ---------------------------------------------------------------- hub

// Each link's flow file names each file once under a name of its own in
// the spool, with its TIC, all there and whole; A is in the file base
// once; the inbound is empty; the spool holds nothing else; nothing half
// done is left.
std::string HubSound(const std::string& tail) {
  std::map<std::string, int> count;
  std::string e = CheckArea1(&count);
  if (!e.empty()) return e;
  if (count["A.ZIP"] != 1) return "A.ZIP listed " + std::to_string(count["A.ZIP"]) + " times";
  if (count["B.ZIP"] != 0) return "the passthrough file is in the file base";
  if (ReadFile("AREA1/A.ZIP") != "the data of A") return "A.ZIP not placed";
  // The tail belongs to the TIC's name only. With the tail " 1 %41" the TIC is "A 1 %41.TIC",
  // while the file it brings is still A.ZIP.
  for (const char* n : {"A", "B"})
    if (Exists(std::string("IN/") + n + tail + ".TIC") || Exists(std::string("IN/") + n + ".ZIP"))
      return "inbound not empty: " + RunProgram("/bin/sh", {"-c", "ls IN; cat MOSSFERN.LOG | tail -30"}, ".").out;
  // Counts the "^" lines of both flow files, to be held against the number of files in the spool
  // at the end.
  size_t spooled = 0;
  // The flow files' names follow the Binkley outbound: net and node in hex, so 139c0003 is 5020/3.
  // A point has its file in the node's .pnt directory, here point 5 of 5020/4.
  for (const char* flow : {"OUT/139c0003.flo", "OUT/139c0004.pnt/00000005.hlo"}) {
    if (!Exists(flow)) return std::string(flow) + " is missing";
    std::map<std::string, int> named;
    std::string text = ReadFile(flow);
    size_t i = 0;
    while (i < text.size()) {
      size_t j = text.find('\n', i);
      std::string l = text.substr(i, j - i);
      // A last line without a line end gives npos: substr then takes the rest, and i is set to the
      // text's size to end the loop instead of wrapping round to 0.
      i = j == std::string::npos ? text.size() : j + 1;
      // An empty line would betray a flow file that was joined wrongly after the kill, so it is
      // refused rather than skipped.
      if (l.empty()) return std::string(flow) + " has an empty line";
      // A line without "^" is not the spool's: the entry that stood in the flow file beforehand is
      // of this kind. It is kept out of the spool count.
      if (l[0] != '^') {
        ++named["other"];
        continue;
      }
      const std::string path = l.substr(1), base = path.substr(path.find_last_of('/') + 1);
      if (!Exists(path)) return std::string(flow) + " names " + path + ", which is not there";
      ++spooled;
      if (base == "A.ZIP" || base == "B.ZIP") {
        // The expected bytes follow from the first letter of the name: B.ZIP must hold "the data
        // of B".
        if (ReadFile(path) != "the data of " + base.substr(0, 1)) return path + " holds other bytes";
        ++named[base];
      } else {
        ++named["tic"];
      }
    }
    // Two files and a TIC for each make four "^" lines per link. A kill between writing the flow
    // file and noting that it was written must not lead to a fifth.
    if (named["A.ZIP"] != 1 || named["B.ZIP"] != 1 || named["tic"] != 2)
      return std::string(flow) + " does not name each file once: " + text;
  }
  // The earlier entry must still be the very start of the file, so the run may only append behind
  // it.
  if (ReadFile("OUT/139c0003.flo").find("/somewhere/else.zip\n") != 0)
    return "the line that was there is lost";
  // Two links with four lines each give 8, so wc must print 8 as well. More files are orphans of
  // the killed run; fewer mean that two lines share one file, which a mailer would delete after
  // the first link's session.
  const std::string spool = RunProgram("/bin/sh", {"-c", "find TICOUT -type f | wc -l"}, ".").out;
  if (spool != std::to_string(spooled) + "\n") return "the spool holds files no flow file names";
  // The depth limit leaves out TICOUT itself, which may be empty; only directories inside it are
  // meant.
  if (!RunProgram("/bin/sh", {"-c", "find TICOUT -mindepth 1 -type d -empty"}, ".").out.empty())
    return "the spool holds an empty directory";
  if (Exists("MOSSFERN.QUE")) return "MOSSFERN.QUE is left";
  // A .bsy file tells other programs that a link's outbound is in use. One left by the killed run
  // would hold that link up.
  if (!RunProgram("/bin/sh", {"-c", "find . -name '*.bsy'"}, ".").out.empty()) return "a .bsy is left";
  if (ReadFile("DUPES.HIS").size() < 10) return "the history misses a file";
  return "";
}

// The TICs' names plain, and with blanks and the coding's own "%" (names a
// mailer does give; control bytes it never does, and they are refused).
class HubKillTest : public KillTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HubKillTest, KilledAtEveryCallSendsEachFileOnceToEachLink) {
  UseTree();
  const std::string tail = GetParam();
  int points = KillAtEveryCall(
      &env_, [&] {
        Wipe();
        MakeHubTree(dir_, tail);
      },
      [] { Command({"TIC"}); }, [] { Command({"TIC"}); },
      [&]() -> std::string {
        std::string e = HubSound(tail);
        return e.empty() ? Settled({"TIC"}) : e;
      });
  EXPECT_GT(points, 50);
  printf("[ kill table ] TIC hub (TIC names A%s.TIC): %d kill points\n", tail.c_str(), points);
}

// The second tail holds both blanks and something that looks already coded. If its "%" were stored
// as it is, decoding would turn "%41" into "A" and the TIC would be looked for under a wrong name.
INSTANTIATE_TEST_SUITE_P(TicNames, HubKillTest, ::testing::Values("", " 1 %41"));

// Long names killed at every call: two weekly files whose names share
// their first six characters and a long-named passthrough file. Each long
// name has one 8.3 name in the area, noted once in FDB1.LFN, its file and
// entry under it; each link gets each file once under its long name.
const char* const kLongNames[] = {"weekly report one.zip", "weekly report two.zip", "pass through.zip"};

// Starts from the hub tree for its links and settings, then swaps the plain files in the inbound
// for the three long-named ones.
void MakeLongNameTree(const std::string& dir) {
  MakeHubTree(dir);
  for (const char* n : {"IN/A.TIC", "IN/B.TIC", "IN/A.ZIP", "IN/B.ZIP"}) unlink(n);
  // The hub tree's flow file starts with an entry of somebody else's. It is emptied because the
  // check for long names refuses any line that does not begin with "^".
  WriteFile("OUT/139c0003.flo", "");
  int i = 0;
  for (const std::string n : kLongNames) {
    const std::string data = "the data of " + n;
    WriteFile("IN/" + n, data);
    // The TICs are L1.TIC to L3.TIC, so only the files have long names. The first two go to ECHO,
    // which enters them in the area, and the third to PASSECHO, which only passes it on.
    ++i;
    WriteFile("IN/L" + std::to_string(i) + ".TIC",
              std::string("Area ") + (i < 3 ? "ECHO" : "PASSECHO") + "\r\nFile " + n + "\r\nDesc Desc of " + n +
                  "\r\nOrigin 2:5020/1\r\nFrom 2:5020/1\r\nCrc " + Crc(data) +
                  "\r\nPath 2:5020/1 1700000000\r\nSeenby 2:5020/1\r\nSeenby 2:5020/2\r\nPw UP\r\n");
  }
}

// Splits at LF and drops a CR before it. For "a\r\nb" the first round finds j=2, drops the CR and
// gives "a"; the next starts at 3, finds no LF, takes the size as the end and gives "b". A final
// line end adds no empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> v;
  for (size_t i = 0; i < text.size();) {
    const size_t j = std::min(text.find('\n', i), text.size());
    // The test j > i keeps an empty line from looking at the character before it, which belongs to
    // the previous line or, at the start of the text, does not exist.
    v.push_back(text.substr(i, j - i - (j > i && text[j - 1] == '\r')));
    i = j + 1;
  }
  return v;
}

std::string LongNameSound() {
  std::vector<FILESHDRrecord> h;
  std::vector<FILESIDXrecord> x;
  std::string txt;
  const std::string step = Area1InStep(&h, &x, &txt);
  if (!step.empty()) return step;
  std::map<std::string, std::string> map;  // short -> long
  for (const std::string& l : Lines(ReadDos("FDB\\TXT\\FDB1.LFN"))) {
    const size_t tab = l.find('\t');
    if (tab == std::string::npos) return "FDB1.LFN holds a line without a tab: " + l;
    std::string long_name = l.substr(tab + 1);
    // Blanks are written as %20 in FDB1.LFN, and these names need no other code undone:
    // "pass%20through.zip" would read "pass through.zip".
    for (size_t at; (at = long_name.find("%20")) != std::string::npos;) long_name.replace(at, 3, " ");
    // One short name standing for two long ones is what a repeated run could cause here, as both
    // weekly names begin with the same six characters.
    if (map.count(l.substr(0, tab))) return "FDB1.LFN notes " + l.substr(0, tab) + " twice";
    map[l.substr(0, tab)] = long_name;
  }
  // Two lines, not three: the passthrough file never enters the area and so needs no short name.
  if (map.size() != 2) return "FDB1.LFN holds " + std::to_string(map.size()) + " lines";
  std::set<std::string> longs;
  for (const FILESHDRrecord& r : h) {
    const std::string name = r.Name.str();
    if (!map.count(name)) return name + " is not in FDB1.LFN";
    const std::string& long_name = map[name];
    // Catches the file that was entered again under a second short name after the kill. The short
    // names would differ, so only the long name shows the doubling.
    if (!longs.insert(long_name).second) return long_name + " is in the file base twice";
    if (ReadFile("AREA1/" + name) != "the data of " + long_name)
      return "AREA1/" + name + " holds other bytes: " + ReadFile("AREA1/" + name) + " not of " + long_name;
    // The entry's text must begin with the long name itself, although the TIC's own Desc begins
    // with "Desc of".
    if (r.LongDescPtr < 0 || txt.compare(static_cast<size_t>(r.LongDescPtr), long_name.size(), long_name) != 0)
      return name + "'s description does not open with its long name";
  }
  if (longs.size() != 2) return "the file base holds " + std::to_string(h.size()) + " entries";
  if (!RunProgram("/bin/sh", {"-c", "ls IN"}, ".").out.empty()) return "inbound not empty";
  for (const char* flow : {"OUT/139c0003.flo", "OUT/139c0004.pnt/00000005.hlo"}) {
    std::map<std::string, int> named;
    int tics = 0;
    for (const std::string& l : Lines(ReadFile(flow))) {
      if (l.empty() || l[0] != '^') return std::string(flow) + " holds " + l;
      const std::string path = l.substr(1), base = path.substr(path.find_last_of('/') + 1);
      if (!Exists(path)) return std::string(flow) + " names " + path + ", which is not there";
      // The length is tested first because size() - 4 would wrap round for a shorter name and make
      // compare throw.
      if (base.size() > 4 && base.compare(base.size() - 4, 4, ".tic") == 0) {
        ++tics;
        continue;
      }
      if (ReadFile(path) != "the data of " + base) return path + " holds other bytes";
      ++named[base];
    }
    // Every link gets all three files, the passthrough one included, and one TIC for each.
    for (const std::string n : kLongNames)
      if (named[n] != 1 || tics != 3) return std::string(flow) + " does not name each file once";
  }
  if (Exists("MOSSFERN.QUE")) return "MOSSFERN.QUE is left";
  return "";
}

TEST_F(KillTest, LongNamesKilledAtEveryCallKeepOneShortNameEach) {
  UseTree();
  int points = KillAtEveryCall(
      &env_, [&] {
        Wipe();
        MakeLongNameTree(dir_);
      },
      [] { Command({"TIC"}); }, [] { Command({"TIC"}); },
      [&]() -> std::string {
        std::string e = LongNameSound();
        return e.empty() ? Settled({"TIC"}) : e;
      });
  EXPECT_GT(points, 50);
  printf("[ kill table ] TIC long names: %d kill points\n", points);
}

// HATCH killed at every call and run again: one entry, one send to each
// link, and a hatch recorded once every link has it.
std::string HatchSound() {
  // The same demands as for the hub, but for one file sent to three links. The uplink's flow file
  // is among them, since a hatch starts here and goes up as well as down.
  std::map<std::string, int> count;
  std::string e = CheckArea1(&count);
  if (!e.empty()) return e;
  if (count["HATCHME.ZIP"] != 1)
    return "HATCHME.ZIP listed " + std::to_string(count["HATCHME.ZIP"]) + " times";
  for (const char* flow : {"OUT/139c0001.flo", "OUT/139c0003.flo", "OUT/139c0004.pnt/00000005.hlo"}) {
    const std::string text = ReadFile(flow);
    int files = 0, tics = 0;
    size_t i = 0;
    while (i < text.size()) {
      size_t j = text.find('\n', i);
      const std::string l = text.substr(i, j - i);
      i = j == std::string::npos ? text.size() : j + 1;
      // Lines without "^" are passed over, as the hub tree puts one in the flow file of 2:5020/3
      // before the run.
      if (l.empty() || l[0] != '^') continue;
      if (!Exists(l.substr(1))) return std::string(flow) + " names " + l + ", which is not there";
      // The slash is part of the 12 characters compared, so a longer name that merely ends in
      // HATCHME.ZIP does not count.
      if (l.size() > 12 && l.compare(l.size() - 12, 12, "/HATCHME.ZIP") == 0) ++files;
      if (l.size() > 4 && l.compare(l.size() - 4, 4, ".tic") == 0) ++tics;
    }
    if (files != 1 || tics != 1) return std::string(flow) + " does not name the file once: " + text;
  }
  if (ReadFile("DUPES.HIS").find("ECHO|HATCHME.ZIP|") == std::string::npos) return "the hatch is not recorded";
  // Unlike the hub check, this one lets MOSSFERN.QUE exist, provided no flow entry still waits in
  // it.
  if (ReadFile("MOSSFERN.QUE").find("flow\t") != std::string::npos) return "entries wait in the queue";
  if (!RunProgram("/bin/sh", {"-c", "find . -name '*.bsy'"}, ".").out.empty()) return "a .bsy is left";
  return "";
}

TEST_F(KillTest, HatchKilledAtEveryCallEntersOnceAndSendsOnce) {
  UseTree();
  // The words after DESC form the description "Desc of HATCHME", the text CheckArea1 demands for
  // an entry of this name.
  const std::vector<std::string> words = {"HATCH", "ECHO", "HATCHME.ZIP", "DESC", "Desc", "of", "HATCHME"};
  int points = KillAtEveryCall(
      &env_, [&] {
        Wipe();
        MakeHubTree(dir_);
        for (const char* n : {"IN/A.TIC", "IN/B.TIC", "IN/A.ZIP", "IN/B.ZIP"}) unlink(n);
        WriteFile("HATCHME.ZIP", "the data of HATCHME");
      },
      [&] { Command(words); }, [&] { Command(words); },
      [&]() -> std::string {
        std::string e = HatchSound();
        // Settled hatches the same file once more, and even that must change nothing.
        return e.empty() ? Settled(words) : e;
      });
  EXPECT_GT(points, 30);
  printf("[ kill table ] HATCH: %d kill points\n", points);
}

// ---------------------------------------------------------------- POST

// POST into an echomail JAM area killed at every call, then another POST:
// the base reads whole, counts what its index reaches, has no tail, and
// ECHOMAIL.JAM names each message once.
TEST_F(KillTest, PostKilledAtEveryCallLeavesABaseAndItsFlagLinesInStep) {
  // No use of Settled here: every POST adds a message by design, so one more run would rightly
  // change the tree.
  UseTree();
  int points = KillAtEveryCall(
      &env_, [&] {
        Wipe();
        // The base is not made beforehand, so the kill points also cover its creation by the first
        // post.
        WriteJamTree("ECHO", 2, false);
        WriteFile("NOTE.TXT", "A note\r\nof two lines\r\n");
      },
      [] { Command({"POST", "1", "NOTE.TXT"}); }, [] { Command({"POST", "1", "NOTE.TXT"}); },
      []() -> std::string {
        JamDecoded d;
        const std::string e = DecodeJam("MSG/ECHO", &d);
        if (!e.empty()) return e;
        // A kill before the message counted leaves only the clean run's post; a kill after it
        // leaves both. None, or three, would mean a lost or doubled message.
        if (d.msgs.empty() || d.msgs.size() > 2) return std::to_string(d.msgs.size()) + " messages";
        if (d.active != d.msgs.size()) return "ActiveMsgs " + std::to_string(d.active);
        // header_end is where the furthest message reached through the index ends. Bytes beyond it
        // belong to a message that was written but never indexed; the text file is judged the same
        // way.
        if (ReadFile("MSG/ECHO.jhr").size() != d.header_end) return "a header tail";
        if (ReadFile("MSG/ECHO.jdt").size() != d.text_end) return "a text tail";
        std::string want;
        // Builds the expected flag lines from the base itself, in index order, for example
        // "MSG\ECHO 1" and then "MSG\ECHO 2". This shows a missing, doubled or misplaced line.
        for (const auto& m : d.msgs) want += "MSG\\ECHO " + std::to_string(m.number) + "\r\n";
        if (ReadFile("MSG/ECHOMAIL.JAM") != want) return "ECHOMAIL.JAM holds " + ReadFile("MSG/ECHOMAIL.JAM");
        if (Exists("MOSSJAM.JNL")) return "MOSSJAM.JNL is left";
        return "";
      });
  EXPECT_GT(points, 5);
  printf("[ kill table ] POST: %d kill points\n", points);
}

// FILEFIX killed at every call, then a clean run: each request answered
// once (an answer per request, by its REPLYID), the settings changed once,
// each request marked read, nothing half done left.
TEST_F(KillTest, FileFixKilledAtEveryCallAnswersEachRequestOnce) {
  UseTree();
  int points = KillAtEveryCall(
      &env_, [&] {
        Wipe();
        // Here the base must exist at once, because the requests are appended to it before the
        // first run.
        WriteJamTree("NET", 1, true);
        // The link 2:5020/3 starts in WINDOWS and not in NODEDIFF, so each of the two requests
        // below has a real change to make.
        WriteFile("MOSSFERN.INI",
                  "[Options]\r\nAddress=2:5020/2\r\n[NODEDIFF]\r\nRAArea=1\r\nLinks=2:5020/1\r\n"
                  "[WINDOWS]\r\nRAArea=1\r\nLinks=2:5020/1 2:5020/3\r\n[Links]\r\n2:5020/1=UP\r\n2:5020/3=PW3\r\n");
        // Each request has a MSGID of its own, ending in 00000001 or 00000002, by which its answer
        // can be told apart. The subject PW3 matches the link's entry under [Links].
        for (const char* text : {"+NODEDIFF\r", "-WINDOWS\r"})
          AppendJamForTest("MSG/NET", {{2, "Joe"}, {3, "FileFix"}, {6, "PW3"}, {0, "2:5020/3"}, {1, "2:5020/2"},
                                       {4, std::string("2:5020/3 ") + (text[0] == '+' ? "00000001" : "00000002")}},
                           text, 0x02000010);
      },
      [] { Command({"FILEFIX"}); }, [] { Command({"FILEFIX"}); },
      []() -> std::string {
        JamDecoded d;
        const std::string e = DecodeJam("MSG/NET", &d);
        if (!e.empty()) return e;
        if (d.active != d.msgs.size()) return "ActiveMsgs " + std::to_string(d.active);
        if (ReadFile("MSG/NET.jhr").size() != d.header_end) return "a header tail";
        std::map<std::string, int> answers;
        // Field 5 of an answer holds the MSGID it replies to. The requests have no such field and
        // are counted under the empty string, which is not looked at.
        for (const auto& m : d.msgs) ++answers[MsgField(m, 5)];
        for (const char* id : {"2:5020/3 00000001", "2:5020/3 00000002"})
          if (answers[id] != 1) return std::string(id) + " answered " + std::to_string(answers[id]) + " times";
        // The requests were appended first, so they are messages 0 and 1 and the answers follow.
        // Both answers have been found by now, so the base surely holds these two records.
        for (size_t i = 0; i < 2; ++i)
          if (!(d.msgs[i].attribute & 0x08)) return "request " + std::to_string(i + 1) + " is not marked read";
        const std::string ini = ReadFile("MOSSFERN.INI");
        // The whole text is compared, so a change made twice shows too, for instance 2:5020/3
        // standing twice in one Links line.
        if (ini != "[Options]\r\nAddress=2:5020/2\r\n[NODEDIFF]\r\nRAArea=1\r\nLinks=2:5020/1 2:5020/3\r\n"
                   "[WINDOWS]\r\nRAArea=1\r\nLinks=2:5020/1\r\n[Links]\r\n2:5020/1=UP\r\n2:5020/3=PW3\r\n")
          return "MOSSFERN.INI is " + ini;
        for (const char* j : {"MOSSFIX.JNL", "MOSSJAM.JNL"})
          if (Exists(j)) return std::string(j) + " is left";
        return "";
      });
  EXPECT_GT(points, 10);
  printf("[ kill table ] FILEFIX: %d kill points\n", points);
}

// A %RESEND request killed at every call, then a clean run: the file goes
// to the link once more, exactly once, the request is answered once.
TEST_F(KillTest, FileFixResendKilledAtEveryCallSendsOnce) {
  UseTree();
  int points = KillAtEveryCall(
      &env_, [&] {
        Wipe();
        MakeHubTree(dir_);
        for (const char* n : {"IN/A.TIC", "IN/B.TIC", "IN/A.ZIP", "IN/B.ZIP"}) unlink(n);
        // The TICs that would have brought A.ZIP have been removed, so the file to be sent again
        // is put into the area's directory by hand.
        WriteFile("AREA1/A.ZIP", "the data of A");
        WriteJamTree("NET", 1, true);
        AppendJamForTest("MSG/NET", {{2, "Joe"}, {3, "FileFix"}, {6, "PW3"}, {0, "2:5020/3"}, {1, "2:5020/2"},
                                     {4, "2:5020/3 00000001"}},
                         "%RESEND A.ZIP ECHO\r", 0x02000010);
      },
      [] { Command({"FILEFIX"}); }, [] { Command({"FILEFIX"}); },
      []() -> std::string {
        int sent = 0;
        for (const std::string& l : TextLines(ReadFile("OUT/139c0003.flo")))
          if (l.size() > 6 && l.compare(l.size() - 6, 6, "/A.ZIP") == 0) {
            // The first character is the "^" of the flow line; the rest is the path of the copy to
            // be sent.
            if (ReadFile(l.substr(1)) != "the data of A") return l + " holds other bytes";
            ++sent;
          }
        if (sent != 1) return "A.ZIP sent " + std::to_string(sent) + " times";
        JamDecoded d;
        const std::string e = DecodeJam("MSG/NET", &d);
        if (!e.empty()) return e;
        // The request and one answer. A third message would be an answer given again by the clean
        // run.
        if (d.msgs.size() != 2) return std::to_string(d.msgs.size()) + " messages";
        if (!(d.msgs[0].attribute & 0x08)) return std::string("the request is not marked read");
        for (const char* j : {"MOSSFIX.JNL", "MOSSJAM.JNL"})
          if (Exists(j)) return std::string(j) + " is left";
        if (!RunProgram("/bin/sh", {"-c", "find . -name '*.bsy'"}, ".").out.empty()) return "a .bsy is left";
        return "";
      });
  EXPECT_GT(points, 10);
  printf("[ kill table ] FILEFIX %%RESEND: %d kill points\n", points);
}

// ---------------------------------------------------------------- area commands

TEST_F(KillTest, FmoveKilledAtEveryCallIsUndoneOrFinished) {
  UseTree();
  int points = KillAtEveryCall(
      &env_, [&] {
        Wipe();
        // Moves area 1 onto area 3 and keeps area 2 between them, to show that the other records
        // stay in their places.
        WriteFile("files.ra", Join(std::vector<FILESrecord>{FileArea("Utilities", "U"), FileArea("Two", "T"),
                                                            FileArea("Three", "X")}));
        // The destination has files of its own, so a half-done move can be told by its contents:
        // "source HDR" against "old destination HDR".
        for (const char* k : {"HDR", "IDX", "TXT"}) {
          WriteFile(std::string("FDB/") + k + "/FDB1." + k, std::string("source ") + k);
          WriteFile(std::string("FDB/") + k + "/FDB3." + k, std::string("old destination ") + k);
        }
        // The area's long names go with it.
        WriteFile("FDB/TXT/FDB1.LFN", "source LFN");
        WriteFile("FDB/TXT/FDB3.LFN", "old destination LFN");
      },
      [] { Command({"FMOVE", "1", "3"}); },
      [] { Command({"FMOVE", "1", "3"}); },
      []() -> std::string {
        auto v = Records<FILESrecord>(ReadFile("files.ra"));
        if (v.size() != 3) return "the list changed length";
        // The source's record is emptied, not removed: the list keeps three records, and Utilities
        // now stands third.
        if (v[0].Name.len != 0 || v[2].Name.str() != "Utilities" || v[1].Name.str() != "Two")
          return "areas: " + v[0].Name.str() + "," + v[1].Name.str() + "," + v[2].Name.str();
        for (const char* k : {"HDR", "IDX", "TXT", "LFN"}) {
          // The long names have the extension LFN but live in the TXT directory, so the directory
          // cannot be taken from the extension as for the other three.
          const std::string dir = std::string("FDB\\") + (k[0] == 'L' ? "TXT" : k) + "\\";
          if (ReadDos(dir + "FDB3." + k) != std::string("source ") + k)
            return std::string("FDB3.") + k + " is not the source's";
          FindEntry fe;
          if (env().Stat(dir + "FDB1." + k, &fe)) return std::string("FDB1.") + k + " is left";
        }
        // The source area is now free, so the same FMOVE again must find nothing to move and leave
        // the moved files alone.
        return Settled({"FMOVE", "1", "3"});
      });
  EXPECT_GT(points, 10);
  printf("[ kill table ] FMOVE: %d kill points\n", points);
}

TEST_F(KillTest, McompressKilledAtEveryCallNeverDoublesOrLosesAnArea) {
  int points = KillAtEveryCall(
      &env_, [&] {
        Wipe();
        std::vector<MESSAGErecord> v;
        // An empty name is a free record. Each used one gets a base named after it, such as B with
        // JB, so that a record put together from two areas would show.
        for (const char* n : {"A", "", "B", "", "", "C", "D"}) v.push_back(MsgArea(n, std::string("J") + n));
        WriteFile("messages.ra", Join(v));
      },
      [] { Command({"MCOMPRESS"}); },
      [] { Command({"MCOMPRESS"}); },
      []() -> std::string {
        auto v = Records<MESSAGErecord>(ReadFile("messages.ra"));
        std::string names;
        for (const auto& m : v) names += m.Name.len ? m.Name.str() + "=" + m.JAMBase.str() + " " : std::string("- ");
        // Four areas in their old order, then the three free records: compressing closes the gaps
        // and keeps the list at seven.
        if (names != "A=JA B=JB C=JC D=JD - - - ") return "areas: " + names;
        return Settled({"MCOMPRESS"});
      });
  EXPECT_GT(points, 10);
  printf("[ kill table ] MCOMPRESS: %d kill points\n", points);
}

// Across batches: 600 areas, every third one free.
TEST_F(KillTest, McompressOfManyAreasKilledAtEveryCallNeverDoublesOrLosesAnArea) {
  // The list is built once, outside the setup, because it is the same for every kill point.
  std::vector<MESSAGErecord> v;
  std::string want;
  for (int i = 0; i < 600; ++i) {
    MESSAGErecord m = MsgArea("A" + std::to_string(i), "J" + std::to_string(i));
    // Records 1, 4, 7 and so on up to 598 are free, which makes 200 free and 400 in use.
    if (i % 3 == 1)
      m.Name.len = 0;
    else
      want += m.Name.str() + " ";
    v.push_back(m);
  }
  want += std::string(200, '-');
  int points = KillAtEveryCall(
      &env_, [&] {
        Wipe();
        WriteFile("messages.ra", Join(v));
      },
      [] { Command({"MCOMPRESS"}); }, [] { Command({"MCOMPRESS"}); },
      [&]() -> std::string {
        auto now = Records<MESSAGErecord>(ReadFile("messages.ra"));
        if (now.size() != 600) return "the list changed length";
        std::string names;
        size_t used = 0;
        for (const auto& m : now) {
          if (!m.Name.len) continue;
          // The record's index must equal the number of used ones before it. After the run A0 is
          // at 0, A2 at 1 and A3 at 2; a free record in between makes the index run ahead.
          if (&m - &now[0] != static_cast<long>(used)) return "a gap before " + m.Name.str();
          names += m.Name.str() + " ";
          ++used;
        }
        // A wrong total is looked into further, so that the message says whether an area was
        // copied twice or lost.
        if (used != 400) {
          std::map<std::string, int> seen;
          for (const auto& m : now)
            if (m.Name.len && ++seen[m.Name.str()] == 2) return m.Name.str() + " is there twice";
          return std::to_string(used) + " areas in use";
        }
        // The dashes stand for the 200 free records and pad both sides alike; what is really
        // compared is the 400 names and their order.
        if (names + std::string(200, '-') != want) return "areas out of order or doubled";
        return Settled({"MCOMPRESS"});
      });
  EXPECT_GT(points, 5);
  printf("[ kill table ] MCOMPRESS of 600 areas: %d kill points\n", points);
}

TEST_F(KillTest, MdeleteKilledAtEveryCallDeletesTheBaseOnce) {
  int points = KillAtEveryCall(
      &env_, [&] {
        Wipe();
        WriteFile("messages.ra", Join(std::vector<MESSAGErecord>{MsgArea("A", "JA"), MsgArea("B", "JB"), MsgArea("C", "JC")}));
        for (const char* b : {"JA", "JB", "JC"})
          for (const char* ext : {".JHR", ".JDT", ".JDX", ".JLR"}) WriteFile(std::string(b) + ext, b);
        // The list names only B, so A and C and their bases serve as the control.
        WriteFile("DEL.NA", "B\r\n");
      },
      [] { Command({"MDELETE", "DEL.NA"}); },
      [] { Command({"MDELETE", "DEL.NA"}); },
      []() -> std::string {
        auto v = Records<MESSAGErecord>(ReadFile("messages.ra"));
        // The deleted area leaves a free record in its place, so C stays third and keeps its
        // number.
        if (v.size() != 3 || v[0].Name.str() != "A" || v[1].Name.len != 0 || v[2].Name.str() != "C") return "areas wrong";
        for (const char* ext : {".JHR", ".JDT", ".JDX", ".JLR"}) {
          if (Exists(std::string("JB") + ext)) return std::string("JB") + ext + " is left";
          // The neighbours' files are checked for every extension, because a recovery working from
          // the wrong record would delete another area's base.
          if (!Exists(std::string("JA") + ext) || !Exists(std::string("JC") + ext)) return "another base was deleted";
        }
        return Settled({"MDELETE", "DEL.NA"});
      });
  EXPECT_GT(points, 5);
  printf("[ kill table ] MDELETE: %d kill points\n", points);
}

TEST_F(KillTest, FsetKilledAtEveryCallMarksEveryRecordOnTheCleanRun) {
  UseTree();
  for (bool node : {false, true}) {
    int points = KillAtEveryCall(
        &env_, [&] {
          Wipe();
          WriteFile("files.ra", Bytes(FileArea("Utilities", "AREA1")));
          std::string hdr, idx, txt;
          for (const char* n : {"A", "B", "C"}) {
            // The text's size before the description is added is where it will start. Each takes
            // 10 bytes with its NUL, so A, B and C begin at 0, 10 and 20.
            FILESHDRrecord h = Hdr(std::string(n) + ".ZIP", 0, static_cast<int32_t>(txt.size()));
            FILESIDXrecord x = Idx(std::string(n) + ".ZIP");
            x.LongDescPtr = h.LongDescPtr;
            // The NUL is added as a string of one character, since appending the literal "\0"
            // would add nothing.
            txt += std::string("Desc of ") + n + std::string(1, '\0');
            hdr += Bytes(h);
            idx += Bytes(x);
          }
          WriteFile("FDB/HDR/FDB1.HDR", hdr);
          WriteFile("FDB/IDX/FDB1.IDX", idx);
          WriteFile("FDB/TXT/FDB1.TXT", txt);
        },
        [] { Command({"FSET", "DELETED", "ON", "1"}); },
        [&] {
          if (node) NodeUpload();
          // The command is given again in full, so the uploaded fourth record must be marked too,
          // not only the three the killed run knew.
          Command({"FSET", "DELETED", "ON", "1"});
        },
        [&]() -> std::string {
          std::map<std::string, int> count;
          std::vector<FILESHDRrecord> h;
          std::string e = CheckArea1(&count, &h);
          if (!e.empty()) return e;
          if (h.size() != (node ? 4u : 3u)) return "records lost or added";
          for (const auto& r : h)
            if (!(r.Attrib & 1)) return r.Name.str() + " is not marked";
          return Settled({"FSET", "DELETED", "ON", "1"});
        });
    EXPECT_GT(points, 3);
    printf("[ kill table ] FSET%s: %d kill points\n", node ? " (a node uploads before the clean run)" : "", points);
  }
}

}  // namespace
}  // namespace mr
