// What each message is, decided where it is written: progress on standard
// output, problems (and the ends of runs with codes of their own) on
// standard error, whole, with or without -q; a run that did its work exits
// 0 and says nothing on standard error whatever the words of the names,
// tags and descriptions it prints.
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "tests/fidonet.h"
#include "tests/sampletree.h"
#include "tests/testutil.h"

namespace mr {
namespace {

class StreamsTest : public SampleTreeTest {
 protected:
  void SetUp() override {
    SampleTreeTest::SetUp();
    ASSERT_EQ(0, system(("find '" + tree_ + "'/c/INBOUND -maxdepth 1 -type f -delete").c_str()));
    // A read-only file is waited for this long.
    std::string ini = ReadFile(P("mossrake.ini"));
    ini.replace(ini.find("SharedFileTimeOut="), 0, "SharedFileTimeOut=1\r\n;");
    WriteFile(P("mossrake.ini"), ini);
  }
  SplitResult Run(const std::vector<std::string>& args, bool quiet) {
    std::vector<std::string> a = args;
    if (quiet) a.insert(a.begin(), "-q");
    return RunSplit(MOSSRAKE_BIN, a, tree_);
  }
};

// Each kind of problem: its exit code, the whole message on standard error
// and nothing of it on standard output, with and without -q.
TEST_F(StreamsTest, EachProblemIsWholeOnStandardError) {
  struct Case {
    const char* what;
    std::function<void()> spoil, mend;
    std::vector<std::string> args;
    int code;
    std::vector<std::string> message;  // each line of it, on stderr
  } cases[] = {
      {"an unknown command", [] {}, [] {}, {"XYZ"}, 2, {"\xFE Unknown command XYZ.\n"}},
      {"CONFIG.RA missing", [&] { rename(P("c/RA/CONFIG.RA").c_str(), P("c/RA/CONFIG.OLD").c_str()); },
       [&] { rename(P("c/RA/CONFIG.OLD").c_str(), P("c/RA/CONFIG.RA").c_str()); }, {"TIC"}, 1,
       {"\xFE Error - could not find the RA config, make syre that either you are in\n",
        "          the RA root directory or the RA enviorment variable is set.\n", "          (looked for "}},
      {"MOSSFERN.INI missing", [&] { rename(P("MOSSFERN.INI").c_str(), P("MOSSFERN.OLD").c_str()); },
       [&] { rename(P("MOSSFERN.OLD").c_str(), P("MOSSFERN.INI").c_str()); }, {"TIC"}, 4,
       {"\xFE Could not access MOSSFERN.INI.\n"}},
      {"a bad CRC",
       [&] {
         WriteFile(P("c/INBOUND/BAD.TXT"), "damaged");
         WriteFile(P("c/INBOUND/BADCRC.TIC"), "Area UTILS\r\nFile BAD.TXT\r\nDesc b\r\nCrc 12345678\r\n");
       },
       [&] { ASSERT_EQ(0, system(("find '" + P("c/INBOUND") + "' -type f -delete").c_str())); },
       {"TIC"}, 0, {"  Invalide CRC, moving to C:\\INBOUND\\BAD.\n"}},
      {"a read-only AREAS.BBS", [&] {
         WriteFile(P("AREAS.BBS"), "old\r\n");
         chmod(P("AREAS.BBS").c_str(), 0444);
       },
       [&] { unlink(P("AREAS.BBS").c_str()); }, {"AREASBBS", "1", "10", "2:280/464"}, 4,
       {"\xFE Error - AREAS.BBS is read-only; it was left as it was.\n"}},
  };
  for (const Case& c : cases) {
    for (bool quiet : {false, true}) {
      c.spoil();
      const SplitResult r = Run(c.args, quiet);
      c.mend();
      EXPECT_EQ(c.code, r.code) << c.what << (quiet ? " -q" : "") << "\nout:\n" << r.out << "\nerr:\n" << r.err;
      std::string whole;
      for (const std::string& l : c.message) whole += l;
      EXPECT_NE(std::string::npos, r.err.find(whole)) << c.what << (quiet ? " -q" : "") << ": " << r.err;
      for (const std::string& l : c.message)
        EXPECT_EQ(std::string::npos, r.out.find(l)) << c.what << ": on standard output: " << l;
      if (quiet) {
        EXPECT_EQ(std::string::npos, r.out.find("MOSSRAKE 1.1.0")) << c.what << ": -q printed the banner";
      }
    }
  }
}

// The run lock held by another process: exit 5, said on standard error,
// with the time it really waited.
TEST_F(StreamsTest, AHeldRunLockEndsTheRunOnStandardError) {
  WriteFile(P("c/RA/MOSSRAKE.LCK"), "");
  const int fd = open(P("c/RA/MOSSRAKE.LCK").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  pid_t holder = fork();
  if (holder == 0) {
    flock(fd, LOCK_EX);
    sleep(10);
    _exit(0);
  }
  usleep(200 * 1000);
  for (bool quiet : {false, true}) {
    const SplitResult r = Run({"TIC"}, quiet);
    EXPECT_EQ(5, r.code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find("is working on this BBS tree; waited 1 seconds, nothing was changed.\n"))
        << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("is working on this BBS tree"));
  }
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(fd);
}

// A MOSSFERN.INI too big for the memory there is: said, exit 4.
TEST_F(StreamsTest, TooManyAreasIsAProblem) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under a memory limit";
#endif
  std::string big = ReadFile(P("MOSSFERN.INI"));
  for (int i = 0; i < 400000; ++i) big += "[AREA" + std::to_string(i) + "]\r\nRAArea=1\r\nLinks=2:5020/1\r\n";
  WriteFile(P("MOSSFERN.INI"), big);
  for (bool quiet : {false, true}) {
    const SplitResult r = RunSplit("/bin/sh", {"-c", std::string("ulimit -v 60000; exec ") + MOSSRAKE_BIN +
                                                     (quiet ? " -q" : "") + " TIC"},
                                   tree_);
    EXPECT_EQ(4, r.code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find("\xFE Too many file areas, either reduce number of file areas\n"
                                            "  or increase avaiable memory.\n"))
        << r.err;
  }
}

// -q: a run with nothing to report prints nothing at all; one with a
// problem prints the problem, whose TIC it is, and the summary.
TEST_F(StreamsTest, QuietPrintsNothingUnlessThereIsSomethingToReport) {
  SplitResult r = Run({"TIC"}, true);
  EXPECT_EQ(0, r.code);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", r.err);
  WriteFile(P("c/INBOUND/LATE.TIC"), "Area UTILS\r\nFile LATE.TXT\r\nDesc l\r\n");
  r = Run({"TIC"}, true);
  EXPECT_EQ("", r.out + r.err) << "a file that has not come yet is no problem";
  WriteFile(P("c/INBOUND/BAD.TXT"), "damaged");
  WriteFile(P("c/INBOUND/BADCRC.TIC"), "Area UTILS\r\nFile BAD.TXT\r\nDesc b\r\nCrc 12345678\r\n");
  r = Run({"TIC"}, true);
  EXPECT_EQ(0, r.code);
  EXPECT_EQ("\n\xFE Processing: BADCRC.TIC...\n  Invalide CRC, moving to C:\\INBOUND\\BAD.\n", r.err);
  EXPECT_NE(std::string::npos, r.out.find("\xFE TIC: 0 added, 0 duplicates, 1 bad")) << r.out;
  for (const std::vector<std::string>& ok : std::vector<std::vector<std::string>>{
           {"FSET", "MISSING", "ON", "1"}, {"FSET", "MISSING", "OFF", "1"}, {"LOG", "65536", "C:\\RA"}, {"MCOMPRESS"}}) {
    r = Run(ok, true);
    EXPECT_EQ(0, r.code) << ok[0];
    EXPECT_EQ("", r.out + r.err) << ok[0];
  }
}

// Names, tags and descriptions that hold the words of problems change
// nothing: every command exits 0, with an empty standard error, and says
// on standard output what it says with plain words.
TEST_F(StreamsTest, TheWordsOfNamesAreNeverProblems) {
  const char* words[] = {"Plain", "Error", "ERROR", "cannot", "failed", "could not", "refused"};
  std::vector<std::string> plain_out;
  for (const char* w : words) {
    // The same tree at the same place for every word.
    ASSERT_EQ(0, system(("rm -rf '" + tree_ + "'").c_str()));
    ASSERT_EQ(0, RunProgram(MKSAMPLE_BIN, {tree_}, "/").code);
    ASSERT_EQ(0, system(("find '" + tree_ + "'/c/INBOUND -maxdepth 1 -type f -delete").c_str()));
    std::string tag = w;
    for (char& ch : tag) ch = ch == ' ' ? '_' : static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    const std::string file = tag.substr(0, 8) + ".ZIP";
    const std::string data = "a game you put down";
    WriteFile(P("c/INBOUND/" + file), data);
    WriteFile(P("c/INBOUND/W.TIC"), "Area UTILS\r\nFile " + file + "\r\nDesc A game you " + w + " put down\r\nCrc " +
                                        Crc(data) + "\r\n");
    WriteFile(P("LIST.NA"), tag + "_ECHO Some " + std::string(w) + " echo\r\n");
    std::vector<std::string> outs;
    for (const std::vector<std::string>& cmd : std::vector<std::vector<std::string>>{
             {"TIC"},
             {"MIMPORT", "LIST.NA", "1", "20"},
             {"FIMPORT", "LIST.NA", "1", "20"},
             {"AREASBBS", "1", "30", "2:280/464"},
             {"MDELETE", "LIST.NA"},
             {"DUPESEARCH", "C:\\UPLOAD\\" + file},
             {"FSET", "FREE", "ON", "1"},
             {"FJUSTIFY", "LEFT", "40", "1", "20"},
             {"GIF", "1", "20"},
             {"MCOMPRESS"}}) {
      const SplitResult r = Run(cmd, false);
      const int want = cmd[0] == "DUPESEARCH" ? r.code : 0;
      EXPECT_EQ(want, r.code) << w << " " << cmd[0] << "\n" << r.out << r.err;
      EXPECT_EQ("", r.err) << w << " " << cmd[0];
      // What it said, with the word put back to the plain one (case and
      // the padding of a line aside).
      std::string out;
      for (char ch : r.out) out.push_back(static_cast<char>(tolower(static_cast<unsigned char>(ch))));
      std::string lw = tag;
      for (char& ch : lw) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
      std::string spaced = w;
      for (char& ch : spaced) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
      for (const std::string& from : {lw, lw.substr(0, 8), spaced})
        for (size_t at = 0; (at = out.find(from, at)) != std::string::npos; at += 5) out.replace(at, from.size(), "plain");
      for (size_t at; (at = out.find("  ")) != std::string::npos;) out.erase(at, 1);
      outs.push_back(out);
    }
    if (plain_out.empty()) {
      plain_out = outs;
      continue;
    }
    for (size_t i = 0; i < outs.size(); ++i) EXPECT_EQ(plain_out[i], outs[i]) << w << ", command " << i;
  }
}

}  // namespace
}  // namespace mr
