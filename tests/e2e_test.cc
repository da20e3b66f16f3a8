// End-to-end: the real binaries on a generated sample BBS tree.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

#include "tests/sampletree.h"
#include "tests/testutil.h"

namespace mr {
namespace {

// The files a step added, changed or removed (the run lock, which every
// writing run takes and stamps with its pid, aside).
std::set<std::string> Changed(const Snapshot& a, const Snapshot& b) {
  // Snapshots map a path to its contents. This first pass, over the state before, catches files
  // that vanished or whose contents differ afterwards; a file rewritten with the same bytes is not
  // a change.
  std::set<std::string> c;
  for (const auto& kv : a) {
    auto it = b.find(kv.first);
    if (it == b.end() || it->second != kv.second) c.insert(kv.first);
  }
  // Paths in both snapshots were compared above, so this pass looks just for names that are new in
  // b.
  for (const auto& kv : b)
    if (!a.count(kv.first)) c.insert(kv.first);
  c.erase("c/RA/MOSSRAKE.LCK");
  return c;
}

// Runs the built programs with tree_ as working directory. The files stay as a step left them, so
// later steps in a test see the results of earlier ones.
class E2E : public SampleTreeTest {
 protected:
  RunResult Mossrake(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return RunProgram(MOSSRAKE_BIN, args, tree_, env);
  }
  // Returns the printed dump and drops the exit code, so a reader that fails shows up as expected
  // text not being found.
  std::string Reader(const std::string& rel) { return RunProgram(RAREADER_BIN, {rel}, tree_).out; }
  // Runs one step and checks that it changed exactly the files named.
  RunResult Step(const std::vector<std::string>& args, const std::set<std::string>& expect_changed) {
    Snapshot before = TakeSnapshot(tree_);
    RunResult r = Mossrake(args);
    Snapshot after = TakeSnapshot(tree_);
    // The sets must be equal: an unexpected change fails, and so does a named file that stayed the
    // same. The exit code is left to the caller. args needs at least the command name, because the
    // message reads args[0].
    EXPECT_EQ(expect_changed, Changed(before, after)) << args[0] << "\n" << r.out;
    return r;
  }
};

// The blank after \xFE also ends the hex escape, which would otherwise swallow any hex digits that
// followed it.
const char kBanner[] = "\xFE MOSSRAKE 1.1.0 - RemoteAccess 2.x maintenance utility\n";

TEST_F(E2E, StartUpAndDispatchThroughTheBinary) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* starts;  // what follows the banner
  } cases[] = {
      {{}, 2, "\nUsage: MOSSRAKE <COMMAND> <OPTIONS>\n"},
      {{"FCOPY", "?"}, 3, "\nCommand: FCOPY\n\n"},
      {{"XYZ", "?"}, 3, "\nUsage: MOSSRAKE"},
      {{"FCOPY", "5"}, 0, "\nCommand: FCOPY\n\n"},
      {{"xyz"}, 2, "\xFE Unknown command xyz.\n\nUsage: MOSSRAKE"},
      {{"DUPESEARCH", "C:\\INBOUND\\NOSUCH.ZIP"}, 0, "\xFE Command: Search for duplicate files\n"},
      {{"DUPESEARCH", "c:\\files\\games\\game.zip"}, 15, "\xFE Command: Search for duplicate files\n"},
      {{"MDELETE", std::string(255, 'x')}, 1, "\xFE Error - word 1 is longer than 254 characters"},
  };
  for (const Case& c : cases) {
    RunResult r = Mossrake(c.args);
    EXPECT_EQ(c.code, r.code) << (c.args.empty() ? "" : c.args[0]);
    // Compares a prefix as long as the banner plus starts, so whatever a command prints after that
    // is not checked here.
    EXPECT_EQ(std::string(kBanner) + c.starts, r.out.substr(0, strlen(kBanner) + strlen(c.starts)))
        << (c.args.empty() ? "" : c.args[0]);
  }
  // The root directory has no config.ra and no RA is passed, so the lookup fails and the message
  // names the path it tried.
  RunResult none = RunProgram(MOSSRAKE_BIN, {}, "/");
  EXPECT_EQ(1, none.code);
  EXPECT_EQ(std::string(kBanner) +
                "\xFE Error - could not find the RA config, make syre that either you are in\n"
                "          the RA root directory or the RA enviorment variable is set.\n"
                "          (looked for /config.ra)\n",
            none.out);
  // The working directory is still the tree, where other cases run without RA, yet this ends in
  // code 1: a bad RA does not fall back to the current directory.
  EXPECT_EQ(1, Mossrake({"TIC"}, {"RA=" + std::string(60, 'r')}).code);
  EXPECT_EQ(0, Mossrake({"FCOPY", "1", "2"}, {"RA=" + tree_ + "/c/RA"}).code);
  // Run from the root, where an ordinary start ends in code 1, so --version and --help must be
  // answered before the config is looked for. The version text also comes without the banner.
  RunResult v = RunProgram(MOSSRAKE_BIN, {"--version"}, "/");
  EXPECT_EQ(0, v.code);
  EXPECT_EQ("mossrake 1.1.0\n", v.out);
  EXPECT_EQ(0, RunProgram(MOSSRAKE_BIN, {"--help"}, "/").code);
  // Console text is CP437 in a plain locale and UTF-8 in a UTF-8 one.
  RunResult utf8 = Mossrake({"TIC"}, {"LC_ALL=C.UTF-8"});
  // Finding the text at position 0 makes this a prefix check. E2 96 A0 is the UTF-8 form of the
  // square that CP437 holds at FE.
  EXPECT_EQ(0u, utf8.out.find("\xE2\x96\xA0 MOSSRAKE"));
}

// The order matters, as steps use what earlier ones left: TIC creates the area 5 database that
// FMOVE moves, leaves the GAME.ZIP that DUPESEARCH deletes, posts to the FIDOTEST base that
// MDELETE removes, and places the NEWUTIL.ZIP that ARCCOMMENT changes.
TEST_F(E2E, EveryCommandInARealisticOrder) {
  const std::string fdb = "c/RA/FDB/";
  // FIMPORT an echo list into areas 13.., with area 9 as the template.
  Step({"FIMPORT", "C:\\RA\\ECHOLIST.NA", "9", "13", "YES"}, {"c/RA/FILES.RA"});
  std::string files = Reader("c/RA/FILES.RA");
  // The tag FIDOUTIL follows the name and the path with no separator added. The reader prints a
  // backslash as two, so one in the path takes four in this literal.
  EXPECT_NE(std::string::npos, files.find("13: AreaNum=0 Name=\"FidoNet utilitiesFIDOUTIL\" Attrib=0 "
                                          "FilePath=\"C:\\\\FILES\\\\FIDOUTIL\\\\FIDOUTIL\""));
  EXPECT_NE(std::string::npos, files.find("15: AreaNum=0 Name=\"FidoNet utilitiesNEWFILES\""));
  // FCOPY area 12 over 16..17.
  Step({"FCOPY", "12", "16", "17"}, {"c/RA/FILES.RA"});
  EXPECT_NE(std::string::npos, Reader("c/RA/FILES.RA").find("17: AreaNum=0 Name=\"New arrivals\""));
  // FJUSTIFY LEFT trims area 11's name.
  Step({"FJUSTIFY", "LEFT", "0", "11"}, {"c/RA/FILES.RA"});
  EXPECT_NE(std::string::npos, Reader("c/RA/FILES.RA").find("11: AreaNum=0 Name=\"Sysop uploads\""));
  // FSET MISSING on the picture area.
  RunResult fs = Step({"FSET", "MISSING", "ON", "6"}, {fdb + "HDR/FDB6.HDR"});
  EXPECT_NE(std::string::npos, fs.out.find("Setting File Area 6...done.\n"));
  EXPECT_NE(std::string::npos, Reader(fdb + "HDR/FDB6.HDR").find("Attrib=MISSING"));
  // Switching the bit off again must change the header a second time, and it leaves area 6 without
  // the mark before GIF rewrites its entries.
  Step({"FSET", "MISSING", "OFF", "6"}, {fdb + "HDR/FDB6.HDR"});
  // GIF describes both pictures; the index follows the header's pointer.
  Step({"GIF", "6"}, {fdb + "HDR/FDB6.HDR", fdb + "IDX/FDB6.IDX", fdb + "TXT/FDB6.TXT"});
  std::string pics = Reader(fdb + "HDR/FDB6.HDR");
  {
    auto h = Records<FILESHDRrecord>(ReadFile(P(fdb + "HDR/FDB6.HDR")));
    auto x = Records<FILESIDXrecord>(ReadFile(P(fdb + "IDX/FDB6.IDX")));
    // This has to stop the test on a mismatch, since the loop below indexes x with positions from
    // h.
    ASSERT_EQ(h.size(), x.size());
    for (size_t i = 0; i < h.size(); ++i) EXPECT_EQ(h[i].LongDescPtr, x[i].LongDescPtr) << h[i].Name.str();
  }
  EXPECT_NE(std::string::npos, pics.find("Desc=\"GIF89a 640x480 in 256 colors.  A sunset over the bay\""));
  // The closing quote right after the full stop shows that this picture gets no extra text, unlike
  // the one above.
  EXPECT_NE(std::string::npos, pics.find("Desc=\"GIF89a 320x200 in 256 colors.\""));
  // TIC: the sample inbound directory.
  RunResult tic = Step({"TIC"}, {"MOSSFERN.LOG", "NEWFILES.TXT", "c/FILES/UTILS/NEWUTIL.ZIP", "c/FILES/NODELIST/NODELIST.Z52",
                                 "c/FILES/DOCS/ECHOES.TXT", "c/INBOUND/BAD/BROKEN.ZIP", "c/INBOUND/BROKEN.ZIP",
                                 "c/INBOUND/BROKEN.TIC", "c/INBOUND/NEWUTIL.ZIP", "c/INBOUND/NEWUTIL.TIC",
                                 "c/INBOUND/GAME.TIC", "c/INBOUND/NODELIST.Z52", "c/INBOUND/NODELIST.TIC",
                                 "c/INBOUND/ECHOES.TXT", "c/INBOUND/ECHOES.TIC", fdb + "HDR/FDB1.HDR",
                                 fdb + "IDX/FDB1.IDX", fdb + "TXT/FDB1.TXT", fdb + "HDR/FDB3.HDR",
                                 fdb + "IDX/FDB3.IDX", fdb + "TXT/FDB3.TXT", fdb + "HDR/FDB5.HDR",
                                 fdb + "IDX/FDB5.IDX", fdb + "TXT/FDB5.TXT",
                                 // The announcement in FN: FIDOTEST (AnnounceArea=4) and its MSGID counter.
                                 "MOSSJAM.SEQ", "c/RA/MSGBASE/ECHOMAIL.JAM", "c/RA/MSGBASE/FIDOTEST.jdt",
                                 "c/RA/MSGBASE/FIDOTEST.jdx", "c/RA/MSGBASE/FIDOTEST.jhr"});
  // The run still returns 0 although one file had a bad CRC and another was a duplicate; those
  // outcomes are seen in the log and the tree.
  EXPECT_EQ(0, tic.code);
  std::string utils = Reader(fdb + "HDR/FDB1.HDR");
  // OLDUTIL.ZIP keeps record 1 and the new file becomes record 3: an entry is marked as deleted,
  // not taken out, so the numbers do not shift.
  EXPECT_NE(std::string::npos, utils.find("1: Name=\"OLDUTIL.ZIP\""));
  EXPECT_NE(std::string::npos, utils.find("Attrib=DELETED"));
  EXPECT_NE(std::string::npos, utils.find("3: Name=\"NEWUTIL.ZIP\" Size=280"));
  EXPECT_NE(std::string::npos, utils.find("Uploader=\"TIC UTILS\""));
  // The reader prints control bytes as the visible text \x0D and \x0A, so the doubled backslashes
  // match that text and not real line ends.
  EXPECT_NE(std::string::npos, utils.find("Desc=\"NEWUTIL 2.0 - disk catalogue\\x0D\\x0Afor DOS and OS/2\\x0D\\x0A\""));
  EXPECT_TRUE(Exists(tree_ + "/c/INBOUND/GAME.ZIP"));  // a duplicate: only its TIC was deleted
  std::string log = ReadFile(tree_ + "/MOSSFERN.LOG");
  EXPECT_NE(std::string::npos, log.find("  Invalide CRC, moving to C:\\INBOUND\\BAD.\r\n"));
  EXPECT_NE(std::string::npos, log.find("  Found a duplicate,deleting TIC.\r\n"));
  EXPECT_NE(std::string::npos, log.find("    Marking NODELIST.Z45 in area 3 for deletion.\r\n"));
  // DUPESEARCH: 15 for a listed name, 0 for a new one, DELETE removes a duplicate.
  EXPECT_EQ(15, Step({"DUPESEARCH", "C:\\INBOUND\\GAME.ZIP"}, {}).code);
  // The empty set is part of the check: a search without DELETE must leave the tree untouched.
  EXPECT_EQ(0, Step({"DUPESEARCH", "C:\\INBOUND\\FRESH.ZIP"}, {}).code);
  RunResult del = Step({"DUPESEARCH", "C:\\INBOUND\\GAME.ZIP", "DELETE"}, {"c/INBOUND/GAME.ZIP"});
  // Deleting the duplicate does not alter the exit code; 15 still reports that one was found.
  EXPECT_EQ(15, del.code);
  EXPECT_NE(std::string::npos, del.out.find("\xFE Duplicate found and deleted.\n"));
  // FMOVE area 5 (which TIC gave a database) to 8.
  Step({"FMOVE", "5", "8"}, {"c/RA/FILES.RA", fdb + "HDR/FDB5.HDR", fdb + "IDX/FDB5.IDX", fdb + "TXT/FDB5.TXT",
                             // new files take the case of their directory's files
                             fdb + "HDR/FDB8.HDR", fdb + "IDX/FDB8.IDX", fdb + "TXT/FDB8.TXT"});
  EXPECT_NE(std::string::npos, Reader(fdb + "HDR/FDB8.HDR").find("Name=\"ECHOES.TXT\""));
  files = Reader("c/RA/FILES.RA");
  EXPECT_NE(std::string::npos, files.find("8: AreaNum=0 Name=\"Documents\""));
  // The source area is blanked in place and keeps its FilePath. Its record stays, so the areas
  // after it keep their numbers.
  EXPECT_NE(std::string::npos, files.find("5: AreaNum=0 Name=\"\" Attrib=0 FilePath=\"C:\\\\FILES\\\\DOCS\\\\\""));
  // MIMPORT, MDELETE, MCOMPRESS, AREASBBS on the message areas.
  Step({"MIMPORT", "C:\\RA\\ECHOLIST.NA", "4", "6"}, {"c/RA/MESSAGES.RA"});
  std::string msgs = Reader("c/RA/MESSAGES.RA");
  EXPECT_NE(std::string::npos, msgs.find("6: AreaNum=0 Name=\"FN: FIDOTESTFIDOUTIL\" Typ=2 "
                                         "JAMBase=\"C:\\\\RA\\\\MSGBASE\\\\FIDOTEST\\\\FIDOUTIL\""));
  RunResult md = Step({"MDELETE", "C:\\RA\\DROPPED.NA", "5"},
                      {"c/RA/MESSAGES.RA", "c/RA/MSGBASE/FIDOTEST.jhr", "c/RA/MSGBASE/FIDOTEST.jdt",
                       "c/RA/MSGBASE/FIDOTEST.jdx", "c/RA/MSGBASE/FIDOTEST.jlr"});
  EXPECT_NE(std::string::npos, md.out.find("\xFE Searching for FIDOTEST...\n    Found and deleted!\n"));
  Step({"MCOMPRESS"}, {"c/RA/MESSAGES.RA"});
  msgs = Reader("c/RA/MESSAGES.RA");
  EXPECT_NE(std::string::npos, msgs.find("3: AreaNum=0 Name=\"FN: BBS_ADS\""));
  // The gaps close towards the front, and area 7 now reads as an empty record instead of being cut
  // from the file.
  EXPECT_NE(std::string::npos, msgs.find("7: AreaNum=0 Name=\"\""));
  Step({"AREASBBS", "2", "9", "2:280/464", "4"}, {"AREAS.BBS"});
  std::string areas = ReadFile(tree_ + "/AREAS.BBS");
  // The path is padded to 39 columns, not counting the exclamation mark: C:\RA\MSGBASE\BBS_ADS has
  // 21 characters, so 18 blanks follow.
  EXPECT_NE(std::string::npos, areas.find("!C:\\RA\\MSGBASE\\BBS_ADS" + std::string(39 - 21, ' ') +
                                          " BBS_ADS              2:280/464\r\n"));
  // FIXONLINE, LOG, ARCCOMMENT.
  Step({"FIXONLINE", "2", "lord"}, {"c/RA/USERON.BBS"});
  EXPECT_NE(std::string::npos,
            Reader("c/RA/USERON.BBS").find("2: Name=\"Bob Browser\" Line=2 Status=255 StatDesc=\"Playing Legend of the Red Dragon\""));
  // Taken before LOG runs, because the checks below compare the trimmed file with the end of the
  // old one.
  const std::string node2 = ReadFile(tree_ + "/c/RA/NODE2/RA.LOG");
  RunResult lg = Step({"LOG", "4096", "C:\\RA"}, {"c/RA/NODE1/RA.LOG", "c/RA/NODE2/RA.LOG"});
  EXPECT_NE(std::string::npos, lg.out.find("\nTriming log C:\\RA\\NODE1\\RA.LOG...done."));
  std::string trimmed = ReadFile(tree_ + "/c/RA/NODE2/RA.LOG");
  // The cut falls at the start of a line, so the result may exceed the 4096 asked for by part of a
  // line, here at most 254 bytes.
  EXPECT_LE(trimmed.size(), 4096u + 254);
  EXPECT_EQ(node2.substr(node2.size() - trimmed.size()), trimmed);
  // The last byte dropped must be a line end. The index is valid only if something was cut off.
  EXPECT_EQ('\n', node2[node2.size() - trimmed.size() - 1]);  // whole lines kept
  // Without both zip and unzip the archive checks are skipped and the test can still pass.
  if (system("command -v zip >/dev/null && command -v unzip >/dev/null") == 0) {
    // One archive's name is a shell command: it is never given to the archiver.
    const std::string hostile = "x;touch PWNED;$(touch PWNED2).zip";
    // The single quotes keep this shell from acting on the semicolon and $( ) in the name. The
    // copy is made before Step takes its first snapshot, so it does not count as a change.
    ASSERT_EQ(0, system(("cp '" + tree_ + "/c/FILES/UTILS/OLDUTIL.ZIP' '" + tree_ + "/c/FILES/UTILS/" + hostile + "'").c_str()));
    const RunResult ac = Step({"ARCCOMMENT", "GREETING.TXT", "C:\\FILES\\UTILS"},
                              {"c/FILES/UTILS/OLDUTIL.ZIP", "c/FILES/UTILS/NEWUTIL.ZIP"});
    // unzip -z prints the archive comment, and the pipeline returns grep's status, which is 0 only
    // when the text is there.
    for (const std::string& z : {std::string("NEWUTIL.ZIP"), std::string("OLDUTIL.ZIP")})
      EXPECT_EQ(0, system(("unzip -z '" + tree_ + "/c/FILES/UTILS/" + z + "' | grep -q 'Mossrake Sample BBS'").c_str())) << z;
    EXPECT_NE(std::string::npos, ac.out.find("Skipping C:\\FILES\\UTILS\\" + hostile + ": its name holds")) << ac.out;
    Snapshot all = TakeSnapshot(tree_);
    for (const auto& kv : all) {
      // The copied archive has PWNED in its own name and must be passed over; any other path with
      // that text means part of the name was run as a command.
      if (kv.first != "c/FILES/UTILS/" + hostile) {
        EXPECT_EQ(std::string::npos, kv.first.find("PWNED")) << kv.first;
      }
    }
  }
}

TEST_F(E2E, SecondTicRunFindsWhatTheFirstKept) {
  // Must succeed before going on, since the second run's message means something only if the first
  // one dealt with the inbound TICs, including the bad and the duplicate one.
  ASSERT_EQ(0, Mossrake({"TIC"}).code);
  RunResult again = Mossrake({"TIC"});
  EXPECT_NE(std::string::npos, again.out.find("\xFE No TIC files found!\n"));
}

}  // namespace
}  // namespace mr
