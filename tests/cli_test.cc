// The command line as cron, timers and the mailer use it: the exit-code
// table, words that are refused (the tree stays byte for byte), -c and
// MOSSRAKE_HOME under env -i, -q, error lines on standard error, and the
// shipped examples run as they stand.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "shell/dispatch.h"
#include "tests/fidonet.h"
#include "tests/sampletree.h"
#include "tests/testutil.h"

namespace mr {
namespace {

class CliTest : public SampleTreeTest {
 protected:
  Snapshot Tree() {
    Snapshot s = TakeSnapshot(tree_);
    s.erase("c/RA/MOSSRAKE.LCK");
    return s;
  }
  void ShortTimeOut() {
    std::string ini = ReadFile(P("mossrake.ini"));
    ini.replace(ini.find("SharedFileTimeOut=10"), 20, "SharedFileTimeOut=1");
    WriteFile(P("mossrake.ini"), ini);
  }
  // A command line through /bin/sh in the tree; what it printed.
  RunResult Sh(const std::string& line) { return RunProgram("/bin/sh", {"-c", line}, tree_); }
  std::string Bin() const { return MOSSRAKE_BIN; }
  std::string BinDir() const { return Bin().substr(0, Bin().rfind('/')); }
};

TEST_F(CliTest, EveryExitCode) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;  // a text the run prints, or ""
  } cases[] = {
      {{"FCOPY", "1", "8"}, 0, "Range End: 8"},
      {{}, 2, "Usage: MOSSRAKE"},
      {{"XYZ"}, 2, "\xFE Unknown command XYZ."},
      {{"FCOPY", "?"}, 3, "Command: FCOPY"},
      {{"help", "FCOPY"}, 3, "Command: FCOPY"},
      {{"FCOPY", "--help"}, 3, "Command: FCOPY"},
      {{"TIC", "-h"}, 3, "Command: TIC"},
      {{"DUPESEARCH", "C:\\INBOUND\\NOSUCH.ZIP"}, 0, "No duplicate found."},
      {{"DUPESEARCH", "c:\\files\\games\\game.zip"}, 15, "Duplicate found."},
      {{"MIMPORT", "NOTHERE.NA", "1", "6"}, 4, "\n\xFE Error - could not open NOTHERE.NA"},
      {{"LOG", "2048", "C:\\NOWHERE"}, 4, "\xFE Error - C:\\NOWHERE is no directory; no log was trimmed."},
      {{"FIMPORT", "NOTHERE.NA", "1", "6"}, 4, "\n\xFE Error - could not open NOTHERE.NA"},
  };
  for (const Case& c : cases) {
    RunResult r = RunProgram(MOSSRAKE_BIN, c.args, tree_);
    EXPECT_EQ(c.code, r.code) << (c.args.empty() ? "" : c.args[0]) << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.says)) << r.out;
  }
  // 1: no CONFIG.RA, and the Linux path that was tried is named.
  RunResult none = RunProgram(MOSSRAKE_BIN, {"TIC"}, "/");
  EXPECT_EQ(1, none.code);
  EXPECT_NE(std::string::npos, none.out.find("(looked for /config.ra)")) << none.out;
  // 4: a TIC kept for the sysop (its area is not in use).
  WriteFile(P("c/INBOUND/K.TIC"), "Area UTILS\r\nFile K.TXT\r\nDesc k\r\n");
  WriteFile(P("c/INBOUND/K.TXT"), "k");
  std::string ini = ReadFile(P("MOSSFERN.INI"));
  ini.replace(ini.find("[UTILS]\r\nRAArea=1"), 17, "[UTILS]\r\nRAArea=4");
  WriteFile(P("MOSSFERN.INI"), ini);
  RunResult kept = RunProgram(MOSSRAKE_BIN, {"TIC"}, tree_);
  EXPECT_EQ(4, kept.code) << kept.out;
  EXPECT_NE(std::string::npos, kept.out.find("\xFE TIC: ")) << kept.out;
  // 5: another run holds the tree.
  ShortTimeOut();
  int fd = open(P("c/RA/MOSSRAKE.LCK").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_EQ(0, flock(fd, LOCK_EX));
  EXPECT_EQ(5, RunProgram(MOSSRAKE_BIN, {"FCOPY", "1", "8"}, tree_).code);
  close(fd);
}

TEST_F(CliTest, RefusedWordsChangeNothing) {
  const std::vector<std::vector<std::string>> refused = {
      {"FSET", "MISING", "ON", "1", "3"}, {"FSET", "MISSING", "MAYBE", "1"}, {"LOG", "abc", "C:\\RA"},
      {"TIC", "DRYUN"},                  {"TIC", "-n"},                     {"FCOPY", "x", "8"},
      {"FJUSTIFY", "LEFTT", "30", "1"},  {"GIF", "1", "X"},                 {"MCOMPRESS", "all"},
      {"AREASBBS", "a", "b", "2:1/1"},   {"FMOVE", "one", "8"},
  };
  // Something for each to damage, were it run.
  WriteFile(P("c/RA/NODE1/RA.LOG"), std::string(5000, 'l') + "\r\n");
  WriteFile(P("c/INBOUND/R.TIC"), "Area UTILS\r\nFile R.TXT\r\nDesc r\r\n");
  WriteFile(P("c/INBOUND/R.TXT"), "r");
  for (const auto& args : refused) {
    const Snapshot before = Tree();
    RunResult r = RunProgram(MOSSRAKE_BIN, args, tree_);
    EXPECT_EQ(6, r.code) << args[0] << " " << args[1] << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.out.find("nothing was changed")) << r.out;
    EXPECT_TRUE(before == Tree()) << args[0] << " " << args[1] << " changed the tree";
  }
}

// The options before the command word as getopt_long takes them, run from
// another directory so that only the option finds the tree.
TEST_F(CliTest, OptionsFollowGetoptConventions) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* out;  // a text standard output holds, or ""
    const char* err;  // a text standard error holds, or ""
    bool banner;      // the banner is printed (no -q)
  } cases[] = {
      {{"-c", tree_, "FSET", "FREE", "ON", "1"}, 0, "Setting File Area 1...done.", "", true},
      {{"-c" + tree_, "FSET", "FREE", "ON", "1"}, 0, "Setting File Area 1...done.", "", true},
      {{"--config", tree_, "FSET", "FREE", "ON", "1"}, 0, "Setting File Area 1...done.", "", true},
      {{"--config=" + tree_, "FSET", "FREE", "ON", "1"}, 0, "Setting File Area 1...done.", "", true},
      {{"-qc", tree_, "FSET", "FREE", "ON", "1"}, 0, "", "", false},
      {{"-q", "-c", tree_, "FSET", "FREE", "ON", "1"}, 0, "", "", false},
      {{"--quiet", "--config", tree_, "FSET", "FREE", "ON", "1"}, 0, "", "", false},
      {{"-c", tree_, "--", "FSET", "FREE", "ON", "1"}, 0, "Setting File Area 1...done.", "", true},
      {{"-h"}, 0, "Usage: mossrake [-c DIR] [-q] COMMAND [WORDS]", "", true},
      {{"--help"}, 0, "Usage: mossrake [-c DIR] [-q] COMMAND [WORDS]", "", true},
      {{"-V"}, 0, "mossrake 1.1.0\n", "", false},
      {{"--version"}, 0, "mossrake 1.1.0\n", "", false},
      {{"--foo"}, 2, "", "\xFE Unknown option --foo.\nUsage: mossrake [-c DIR] [-q] COMMAND [WORDS]\n", false},
      {{"-x", "TIC"}, 2, "", "\xFE Unknown option -x.\n", false},
      {{"-qx"}, 2, "", "\xFE Unknown option -x.\n", false},
      {{"-c"}, 2, "", "\xFE Error - -c needs the directory that holds mossrake.ini.\n", false},
      {{"--config"}, 2, "", "\xFE Error - --config needs the directory", false},
      {{"--config="}, 2, "", "\xFE Error - --config needs the directory", false},
      {{"-c", tree_ + "/nowhere", "TIC"}, 1, "", "could not change to the settings directory", false},
  };
  for (const Case& c : cases) {
    const SplitResult r = RunSplit(Bin(), c.args, "/");
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(c.code, r.code) << line << "\n" << r.out << r.err;
    if (*c.out) {
      EXPECT_NE(std::string::npos, r.out.find(c.out)) << line << r.out;
    }
    if (*c.err) {
      EXPECT_NE(std::string::npos, r.err.find(c.err)) << line << r.err;
    } else {
      EXPECT_EQ("", r.err) << line;
    }
    EXPECT_EQ(c.banner, r.out.find("MOSSRAKE 1.1.0 - RemoteAccess") != std::string::npos) << line << r.out;
  }
}

TEST_F(CliTest, CronAndTheMailerNeedNoCdAndNoEnvironment) {
  WriteFile(P("c/INBOUND/E.TIC"), "Area DOCS\r\nFile E.TXT\r\nDesc e\r\n");
  WriteFile(P("c/INBOUND/E.TXT"), "e");
  // -c from another directory, with nothing in the environment.
  RunResult r = RunProgram("/usr/bin/env", {"-i", Bin(), "-c", tree_, "TIC"}, "/");
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_FALSE(Exists(P("c/INBOUND/E.TIC")));
  // MOSSRAKE_HOME does the same.
  RunResult h = RunProgram("/usr/bin/env", {"-i", "MOSSRAKE_HOME=" + tree_, Bin(), "FCOPY", "1", "8"}, "/");
  EXPECT_EQ(0, h.code) << h.out;
  RunResult bad = RunProgram("/usr/bin/env", {"-i", Bin(), "-c", tree_ + "/nowhere", "TIC"}, "/");
  EXPECT_EQ(1, bad.code);
}

TEST_F(CliTest, QuietPrintsProblemsAndTheSummaryAndErrorsGoToStandardError) {
  WriteFile(P("c/INBOUND/N.TIC"), "Area NOSUCHAREA\r\nFile N.TXT\r\n");
  // Standard output alone: no error line there.
  RunResult out = Sh("'" + Bin() + "' TIC 2>/dev/null");
  EXPECT_EQ(std::string::npos, out.out.find("Could not")) << out.out;
  EXPECT_NE(std::string::npos, out.out.find("Command: Process TIC files."));
  // -q: the problem with its TIC's heading and the summary, and nothing of
  // the progress.
  WriteFile(P("c/INBOUND/N.TIC"), "Area UTILS\r\nFile N.TXT\r\nCrc 12345678\r\n");
  WriteFile(P("c/INBOUND/N.TXT"), "damaged");
  RunResult q = RunProgram(MOSSRAKE_BIN, {"-q", "TIC"}, tree_);
  EXPECT_EQ(std::string::npos, q.out.find("MOSSRAKE 1.1.0")) << q.out;
  EXPECT_EQ(std::string::npos, q.out.find("Checking CRC")) << q.out;
  EXPECT_NE(std::string::npos, q.out.find("Processing: N.TIC...\n  Invalide CRC, ")) << q.out;
  EXPECT_NE(std::string::npos, q.out.find("\xFE TIC: 0 added")) << q.out;
}

// rareader: its options, the kind of a copy by its name or by --kind, and
// FDBn.TXT description by description.
TEST_F(CliTest, RareaderOptionsAndKinds) {
  EXPECT_EQ(0, RunProgram(RAREADER_BIN, {"--help"}, tree_).code);
  EXPECT_EQ(0, RunProgram(RAREADER_BIN, {"-h"}, tree_).code);
  RunResult v = RunProgram(RAREADER_BIN, {"--version"}, tree_);
  EXPECT_EQ(0, v.code);
  EXPECT_EQ("rareader 1.1.0\n", v.out);
  EXPECT_EQ(2, RunProgram(RAREADER_BIN, {"--foo", "c/RA/FILES.RA"}, tree_).code);
  EXPECT_EQ(2, RunProgram(RAREADER_BIN, {"--kind", "nonsense", "c/RA/FILES.RA"}, tree_).code);
  EXPECT_EQ(2, RunProgram(RAREADER_BIN, {}, tree_).code);
  const std::string files = RunProgram(RAREADER_BIN, {"c/RA/FILES.RA"}, tree_).out;
  ASSERT_NE(std::string::npos, files.find("1: AreaNum=0 Name=\"Utilities\"")) << files;
  WriteFile(P("FILES.RA.bak"), ReadFile(P("c/RA/FILES.RA")));
  EXPECT_EQ(files, RunProgram(RAREADER_BIN, {"FILES.RA.bak"}, tree_).out) << "a copy by the name it starts with";
  WriteFile(P("areas.dat"), ReadFile(P("c/RA/FILES.RA")));
  EXPECT_EQ(files, RunProgram(RAREADER_BIN, {"--kind", "files", "areas.dat"}, tree_).out);
  EXPECT_EQ(files, RunProgram(RAREADER_BIN, {"--kind=FILES", "areas.dat"}, tree_).out);
  WriteFile(P("cfg.old"), ReadFile(P("c/RA/CONFIG.RA")));
  EXPECT_NE(std::string::npos, RunProgram(RAREADER_BIN, {"cfg.old"}, tree_).out.find("FileBasePath=")) << "by its size";
  const std::string cfg = RunProgram(RAREADER_BIN, {"c/RA/CONFIG.RA"}, tree_).out;
  for (const char* field : {"VersionID=512", "MsgBasePath=\"C:\\\\RA\\\\MSGBASE\\\\\"", "FileBasePath="})
    EXPECT_NE(std::string::npos, cfg.find(field)) << field << " in " << cfg;
  MakeDirs(P("t"));
  WriteFile(P("t/FDB9.TXT"), std::string("first\0second one\0", 17));
  const RunResult txt = RunProgram(RAREADER_BIN, {"t/FDB9.TXT"}, tree_);
  EXPECT_EQ("@0: \"first\"\n@6: \"second one\"\n", txt.out);
}

// rareader shows CP437 text as the console does; --raw escapes it.
TEST_F(CliTest, RareaderShowsCp437AsTheConsoleDoes) {
  FILESHDRrecord h;
  h.Name.set("GRUSS.TXT");
  h.LongDescPtr = 0;
  MakeDirs(P("t/HDR"));
  MakeDirs(P("t/TXT"));
  WriteFile(P("t/HDR/FDB1.HDR"), Bytes(h));
  WriteFile(P("t/TXT/FDB1.TXT"), std::string("Gr\x81\xE1" "e\0", 6));
  RunResult utf8 = RunProgram(RAREADER_BIN, {"t/HDR/FDB1.HDR"}, tree_, {"LC_ALL=C.UTF-8"});
  EXPECT_NE(std::string::npos, utf8.out.find("Desc=\"Gr\xC3\xBC\xC3\x9F" "e\"")) << utf8.out;
  RunResult raw = RunProgram(RAREADER_BIN, {"--raw", "t/HDR/FDB1.HDR"}, tree_, {"LC_ALL=C.UTF-8"});
  EXPECT_NE(std::string::npos, raw.out.find("Desc=\"Gr\\x81\\xE1" "e\"")) << raw.out;
}

// A run as root breaks no later run as the BBS user: what root creates
// takes the owner and group of its directory, a file moved out of the
// mailer's inbound (another user's) those of its area's directory, and the
// run lock opens for anyone who can read it.
TEST_F(CliTest, ARootRunLeavesTheTreeToItsUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (as CI runs the tests) to run as root and as another user";
  std::string ini = ReadFile(P("MOSSFERN.INI"));
  const size_t at = ini.find("[UTILS]\r\nRAArea=1\r\n");
  ASSERT_NE(std::string::npos, at);
  ini.insert(at + 19, "DeleteIncoming=1\r\n");
  WriteFile(P("MOSSFERN.INI"), ini);
  ASSERT_EQ(0, system(("chown -R 65534:65534 '" + tree_ + "' && chown 65533:65533 '" + P("c/INBOUND") +
                       "' && chmod 0777 '" + P("c/INBOUND") + "'").c_str()));
  auto tic = [&](const std::string& n) {
    WriteFile(P("c/INBOUND/" + n + ".TXT"), n);
    WriteFile(P("c/INBOUND/" + n + ".TIC"),
              "Area UTILS\r\nFile " + n + ".TXT\r\nDesc " + n + "\r\nCrc " + Crc(n) + "\r\n");
    ASSERT_EQ(0, system(("chown 65533:65533 '" + P("c/INBOUND/" + n + ".TXT") + "' '" + P("c/INBOUND/" + n + ".TIC") + "'")
                            .c_str()));
  };
  const std::vector<std::vector<std::string>> root_runs = {{"TIC"}, {"FMOVE", "9", "4"}, {"LOG", "4096", "C:\\RA"}};
  const std::vector<std::vector<std::string>> user_runs = {{"TIC"}, {"FMOVE", "4", "9"}, {"LOG", "2048", "C:\\RA"}};
  tic("ROOT1");
  for (const auto& cmd : root_runs) {
    const RunResult r = RunProgram(Bin(), cmd, tree_);
    EXPECT_EQ(0, r.code) << "root: " << cmd[0] << "\n" << r.out;
  }
  EXPECT_EQ("", Shell("find '" + tree_ + "' -user root")) << "root left files of its own";
  EXPECT_EQ("", Shell("find '" + P("c/FILES") + "' -user 65533")) << "a filed file kept the mailer's owner";
  tic("USER1");
  for (const auto& cmd : user_runs) {
    std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups", Bin()};
    args.insert(args.end(), cmd.begin(), cmd.end());
    const RunResult r = RunProgram("/usr/bin/setpriv", args, tree_);
    EXPECT_EQ(0, r.code) << "the BBS user after root: " << cmd[0] << "\n" << r.out;
  }
  for (const char* f : {"ROOT1.TXT", "USER1.TXT"})
    EXPECT_NE("", Shell("find '" + P("c/FILES/UTILS") + "' -iname " + f)) << f << " was not filed";
  // A lock file the user cannot write (root's, 0644) still locks.
  ASSERT_EQ(0, system(("chown root:root '" + P("c/RA/MOSSRAKE.LCK") + "' && chmod 0644 '" + P("c/RA/MOSSRAKE.LCK") +
                       "'").c_str()));
  const RunResult r = RunProgram("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", Bin(), "FSET",
                                                      "FREE", "ON", "1"},
                                 tree_);
  EXPECT_EQ(0, r.code) << r.out;
}

// SIGTERM or SIGINT ends the run with 143 or 130 and the command it runs
// with it: no upload processor goes on changing files after the run.
TEST_F(CliTest, ASignalEndsTheCommandTheRunStarted) {
  for (int sig : {SIGTERM, SIGINT}) {
    WriteFile(P("ulp.sh"), "echo started > started; sleep 31.5; echo finished > finished\n");
    unlink(P("started").c_str());
    std::string ini = ReadFile(P("MOSSFERN.INI"));
    const size_t at = ini.find("[UTILS]\r\nRAArea=1\r\n");
    ASSERT_NE(std::string::npos, at);
    if (ini.find("UploadProcessorCommandString=/bin/sh") == std::string::npos)
      ini.insert(at + 19, "RunUploadProcessor=1\r\nUploadProcessorCommandString=/bin/sh " + P("ulp.sh") + " %s\r\n");
    WriteFile(P("MOSSFERN.INI"), ini);
    WriteFile(P("c/INBOUND/S.TXT"), "s");
    WriteFile(P("c/INBOUND/S.TIC"), "Area UTILS\r\nFile S.TXT\r\nDesc s\r\nCrc " + Crc("s") + "\r\n");
    const pid_t run = StartInBackground(MOSSRAKE_BIN, {"TIC"}, tree_);
    for (int i = 0; i < 200 && !Exists(P("started")); ++i) usleep(50 * 1000);
    ASSERT_TRUE(Exists(P("started"))) << "the upload processor never ran\n" << ReadFile(P("run.out"));
    kill(run, sig);
    int st = 0;
    waitpid(run, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(128 + sig, WEXITSTATUS(st));
    usleep(300 * 1000);
    EXPECT_EQ("", Shell("pgrep -f '^sleep 31.5$'")) << "the upload processor runs on";
    EXPECT_FALSE(Exists(P("finished")));
    EXPECT_TRUE(Exists(P("c/INBOUND/S.TIC"))) << "the TIC was not processed and waits";
    // The next run does it whole.
    WriteFile(P("ulp.sh"), "exit 0\n");
    EXPECT_EQ(0, RunProgram(Bin(), {"TIC"}, tree_).code);
    EXPECT_FALSE(Exists(P("c/INBOUND/S.TIC")));
  }
}

// bash completion knows every command of the table, in any case typed,
// the options, and HATCH's keywords.
TEST_F(CliTest, CompletionKnowsEveryCommandInAnyCase) {
  if (system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
  const std::string script = std::string(MOSSRAKE_SOURCE_DIR) + "/packaging/mossrake.bash-completion";
  auto complete = [&](const std::string& words) {
    const std::string body = "source '" + script + "'; COMP_WORDS=(" + words +
                             "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _mossrake; echo \"${COMPREPLY[*]}\"";
    return RunProgram("/bin/bash", {"-c", body}, "/").out;
  };
  for (const std::string& w : CommandWords()) {
    std::string lower = w.substr(0, 3);
    for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    const std::string got = complete("mossrake " + lower);
    EXPECT_NE(std::string::npos, (" " + got).find(" " + w)) << lower << " -> " << got;
  }
  EXPECT_EQ("--help\n", complete("mossrake --h"));
  EXPECT_EQ("HELP\n", complete("mossrake he"));
  EXPECT_EQ("DESC\n", complete("mossrake -q HATCH NODEDIFF f.zip d"));
  EXPECT_EQ("DELETED\n", complete("mossrake -c /srv/bbs fset del"));
}

// The shipped examples, as they stand, on the sample tree.
TEST_F(CliTest, TheShippedExamplesWork) {
  const std::string src = std::string(MOSSRAKE_SOURCE_DIR) + "/examples/";
  // The crontab's TIC line, with the tree for BBS, run as cron runs it.
  std::ifstream cron(src + "crontab");
  std::string line, tic_line;
  while (std::getline(cron, line))
    if (line.find(" TIC") != std::string::npos && line[0] != '#') tic_line = line;
  ASSERT_FALSE(tic_line.empty());
  std::string command = tic_line.substr(tic_line.find("/usr/bin/mossrake"));
  command.replace(0, 17, Bin());
  WriteFile(P("c/INBOUND/C.TIC"), "Area DOCS\r\nFile C.TXT\r\nDesc c\r\n");
  WriteFile(P("c/INBOUND/C.TXT"), "c");
  RunResult r = RunProgram("/usr/bin/env", {"-i", "PATH=/usr/bin:/bin", "BBS=" + tree_, "/bin/sh", "-c", command},
                           "/");
  EXPECT_EQ(0, r.code) << command << "\n" << r.out;
  EXPECT_FALSE(Exists(P("c/INBOUND/C.TIC")));
  // The binkd hook's command line.
  std::ifstream hook(src + "binkd-hook.conf");
  std::string exec_line;
  while (std::getline(hook, line))
    if (line.compare(0, 5, "exec ") == 0 && exec_line.empty()) exec_line = line;  // the TIC one
  ASSERT_FALSE(exec_line.empty());
  std::string hook_cmd = exec_line.substr(6, exec_line.find('"', 6) - 6);
  hook_cmd.replace(hook_cmd.find("/usr/bin/mossrake"), 17, Bin());
  hook_cmd.replace(hook_cmd.find("/srv/bbs"), 8, tree_);
  EXPECT_EQ(0, RunProgram("/bin/sh", {"-c", hook_cmd}, "/").code) << hook_cmd;
  // Installed, the examples name the binary where the install put it.
  const std::string stage = tree_ + "/stage";
  ASSERT_EQ(0, RunProgram("/usr/bin/env", {"DESTDIR=" + stage, "cmake", "--install", BinDir(), "--prefix", "/opt/mr"},
                          "/").code);
  for (const char* e : {"crontab", "mossrake-tic.service", "binkd-hook.conf"}) {
    const std::string text = ReadFile(stage + "/opt/mr/share/doc/mossrake/examples/" + e);
    EXPECT_NE(std::string::npos, text.find("/opt/mr/bin/mossrake -q")) << e;
    EXPECT_EQ(std::string::npos, text.find("/usr/bin/mossrake")) << e;
  }
  // The systemd units, where systemd-analyze is there to check them.
  if (system("command -v systemd-analyze >/dev/null 2>&1") != 0) {
    printf("[ skipped ] systemd-analyze is not installed; the units were not verified\n");
    return;
  }
  for (const char* unit : {"mossrake-tic.service", "mossrake-tic.timer"}) {
    std::string text = ReadFile(src + unit);
    size_t at = text.find("/usr/bin/mossrake");
    if (at != std::string::npos) text.replace(at, 17, Bin());
    at = text.find("User=bbs\n");
    if (at != std::string::npos) text.erase(at, 9);  // no such user here
    WriteFile(P(unit), text);
  }
  RunResult v = RunProgram("/usr/bin/systemd-analyze", {"verify", P("mossrake-tic.service"), P("mossrake-tic.timer")}, tree_,
                           {"SYSTEMD_LOG_LEVEL=err"});
  EXPECT_EQ(0, v.code) << v.out;
  // The service's sandbox rates "OK" or better (SAFE).
  RunResult sec = RunProgram("/usr/bin/systemd-analyze", {"security", "--offline=true", P("mossrake-tic.service")},
                             tree_, {"SYSTEMD_LOG_LEVEL=err"});
  const size_t at = sec.out.find("Overall exposure level");
  if (at == std::string::npos) {
    printf("[ skipped ] this systemd-analyze cannot rate a unit offline\n");
    return;
  }
  const std::string level = sec.out.substr(at);
  EXPECT_TRUE(level.find(" SAFE") != std::string::npos || level.find(" OK") != std::string::npos) << level;
}

}  // namespace
}  // namespace mr
