// TIC processing for today's file echoes, through the real binary on the
// sample tree, with TICs written the way real tossers write them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "tests/sampletree.h"
#include "tests/testutil.h"

namespace mr {
namespace {

// The template each test's MOSSFERN.INI is made from. %OPTIONS% closes the [Options] section and
// %DEFAULT% closes [Default], so text put at %DEFAULT% can add keys there or open a section of its
// own before [Links], as the tests with [GAMES] do. The %s is plain text here, since no formatting
// call touches this string.
const char kIni[] =
    "[Options]\r\nIncomingDir=C:\\INBOUND\r\nLogState=1\r\nBadTICDirectory=C:\\INBOUND\\BAD\r\n"
    "AnnounceFile=ANNOUNCE.TXT\r\n%OPTIONS%"
    "[Default]\r\nRAArea=1\r\nUploaderName=TIC %s\r\nAddFileToDataBase=1\r\nCheckCRCValueInTIC=1\r\n"
    "WhatToDoWithBadCRCs=3\r\nDeleteTIC=1\r\nDeleteIncoming=1\r\nAllowReplacesCommand=1\r\nReplacesAreas=1\r\n%DEFAULT%"
    "[Links]\r\n2:280/464=Secret\r\n2:280/465.1=other\r\n";

const char kSecret[] = "Secret";

// Each test follows one path: Settings writes MOSSFERN.INI, Announce puts a TIC and mostly its
// file in the inbound, Tic runs the program, and the test then reads the output, the log and the
// tree. Every run is a new process, so what one run knows of an earlier one can only come from
// files in the tree.
class ModernTicTest : public SampleTreeTest {
 protected:
  void SetUp() override {
    SampleTreeTest::SetUp();
    // Empties the inbound of the sample tree's own files, so that output, exit codes and
    // announcements come only from the test's TICs. The depth limit leaves files in
    // subdirectories, such as BAD, alone.
    ASSERT_EQ(0, system(("find '" + tree_ + "'/c/INBOUND -maxdepth 1 -type f -delete").c_str()));
  }
  // Writes the whole file anew from the template, so settings of an earlier call do not last. Each
  // inserted line needs its own CR LF, because a section heading follows the placeholder directly.
  // Both placeholders are 9 characters long, hence the two 9s.
  void Settings(const std::string& options, const std::string& defaults) {
    std::string s = kIni;
    s.replace(s.find("%OPTIONS%"), 9, options);
    s.replace(s.find("%DEFAULT%"), 9, defaults);
    WriteFile(P("MOSSFERN.INI"), s);
  }
  // The keyword is the text before the first blank, or the whole line when there is none: "From
  // 2:280/465.1" gives "FROM". Upper case lets Announce match keywords however they are written.
  static std::string UpperKeyword(const std::string& line) {
    std::string k = line.substr(0, line.find(' '));
    for (char& c : k) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return k;
  }
  // A TIC the way tossers write it: a "Created by" line, keywords in any
  // case, PATH and SEENBY lines between the others, FROM with a name.
  void Announce(const std::string& tic, const std::string& file, const std::string& data,
                const std::vector<std::string>& extra = {}, bool write_file = true) {
    // The CRC is worked out from data even when the file itself is not written, so a TIC can
    // describe a file that is missing or lies under another name.
    std::vector<std::string> lines = {"Created by SomeTosser/Linux 1.0 (c) 2026",
                                      "area UTILS",
                                      "Origin 2:280/464",
                                      "From Sysop Name, 2:280/464",
                                      "Path 2:280/464 1766400000 Mon Dec 22 18:00:00 2026 UTC",
                                      "FILE " + file,
                                      "Seenby 2:280/464",
                                      "Desc Short description",
                                      "crc " + Crc(data),
                                      "Seenby 2:280/999"};
    // An extra line of a keyword a TIC holds once stands for the line above.
    for (const std::string& x : extra) {
      const std::string k = UpperKeyword(x);
      // "From 2:280/465.1" thus removes "From Sysop Name, 2:280/464" before it is added, leaving
      // one sender. If two extras share such a keyword the last one stands. Other keywords, such
      // as Size, Pw, LDesc and Replaces, are simply added and may repeat.
      if (k == "FROM" || k == "ORIGIN" || k == "AREA" || k == "FILE" || k == "CRC")
        lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const std::string& l) { return UpperKeyword(l) == k; }),
                    lines.end());
      lines.push_back(x);
    }
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    WriteFile(P("c/INBOUND/" + tic), s);
    if (write_file) WriteFile(P("c/INBOUND/" + file), data);
  }
  // Runs the TIC command with the tree as its directory; extra words such as DRYRUN follow the
  // command.
  RunResult Tic(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"TIC"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(MOSSRAKE_BIN, args, tree_);
  }
  std::string Log() { return ReadFile(P("MOSSFERN.LOG")); }
  std::string Hdr1() { return RunProgram(RAREADER_BIN, {"c/RA/FDB/HDR/FDB1.HDR"}, tree_).out; }
};

// The data is 9 bytes long, so only "Size 9", or no Size line at all, may pass. The large values
// lie beyond signed and unsigned 32 bits; the last two are negative and not a number.
TEST_F(ModernTicTest, SizeCheck) {
  struct Case {
    const char* size_line;
    bool processed;
  } cases[] = {{"Size 9", true},           {"SIZE 10", false},  {nullptr, true},
               {"Size 3000000000", false}, {"Size 4294967305", false},  // 2^32 + 9 must not wrap to 9
               {"Size -5", false},         {"Size many", false}};
  for (const Case& c : cases) {
    Settings("", "CheckSizeInTIC=1\r\n");
    std::vector<std::string> extra;
    if (c.size_line) extra.push_back(c.size_line);
    Announce("S.TIC", "S.ZIP", "123456789", extra);
    RunResult r = Tic();
    // A processed TIC is deleted, while one of the wrong size stays in the inbound. The check of
    // the output below keeps a TIC that left for some other reason from counting as a correct
    // refusal.
    EXPECT_EQ(c.processed, !Exists(P("c/INBOUND/S.TIC"))) << c.size_line;
    EXPECT_EQ(!c.processed, r.out.find("  Invalid size, skiping.\n") != std::string::npos) << c.size_line;
    // A refused TIC is still in the inbound and would be read again in the next case, so both it
    // and any stored S.ZIP go before the next round.
    ASSERT_EQ(0, system(("rm -f '" + tree_ + "'/c/INBOUND/S.* '" + tree_ + "'/c/FILES/UTILS/S.ZIP").c_str()));
  }
  // Without the key a wrong SIZE changes nothing.
  Settings("", "");
  Announce("S.TIC", "S.ZIP", "123456789", {"Size 99"});
  Tic();
  EXPECT_FALSE(Exists(P("c/INBOUND/S.TIC")));
}

TEST_F(ModernTicTest, PasswordsAndQuarantine) {
  struct Case {
    std::vector<std::string> extra;
    bool passes;
    const char* address;
  } cases[] = {
      {{"Pw SECRET"}, true, "2:280/464"},
      {{"PW wrong"}, false, "2:280/464"},
      {{}, false, "2:280/464"},
      {{"From 2:280/465.1", "Pw OTHER"}, true, "2:280/465.1"},
      {{"From Someone Else, 9:9/9", "Pw Secret"}, false, "9:9/9"},
      // Addresses are compared as addresses, not as text.
      {{"From 2:280/464.0", "Pw Secret"}, true, "2:280/464.0"},
      {{"From 2:280/464@fidonet", "Pw Secret"}, true, "2:280/464@fidonet"},
      {{"From fidonet#2:280/465.1", "Pw other"}, true, "fidonet#2:280/465.1"},
      {{"From 2:280/464.2", "Pw Secret"}, false, "2:280/464.2"},
  };
  int n = 0;
  for (const Case& c : cases) {
    Settings("", "CheckPassword=1\r\n");
    // Each case has its own names. With shared ones, a file left in BAD or UTILS by an earlier
    // case could satisfy the checks of a later one.
    const std::string tic = "P" + std::to_string(n) + ".TIC", file = "P" + std::to_string(n) + ".ZIP";
    ++n;
    Announce(tic, file, "123456789", c.extra);
    RunResult r = Tic();
    EXPECT_EQ(c.passes, Exists(P("c/FILES/UTILS/" + file))) << tic;
    // A refused TIC makes the run end with code 4 even though the program itself worked; a run
    // whose TICs all pass ends with 0.
    EXPECT_EQ(c.passes ? 0 : 4, r.code) << tic;
    if (!c.passes) {
      EXPECT_NE(std::string::npos, r.out.find(std::string("  Password check failed for ") + c.address + ".\n")) << r.out;
      EXPECT_TRUE(Exists(P("c/INBOUND/BAD/" + tic))) << tic;
      // Its file goes along into quarantine, logged by name.
      EXPECT_TRUE(Exists(P("c/INBOUND/BAD/" + file))) << file;
      EXPECT_FALSE(Exists(P("c/INBOUND/" + file)));
      // The log names the DOS path of the move, while the checks above look at the same place
      // through its path in the tree.
      EXPECT_NE(std::string::npos, Log().find("  Moved its file to C:\\INBOUND\\BAD\\" + file + ".")) << Log();
      EXPECT_NE(std::string::npos, Log().find("(password check failed)"));
    }
    // The password is nowhere but in MOSSFERN.INI and the TIC files.
    for (const auto& kv : TakeSnapshot(tree_)) {
      if (kv.first == "MOSSFERN.INI" || kv.first.find(".TIC") != std::string::npos) continue;
      for (const char* pw : {kSecret, "SECRET", "wrong", "other", "OTHER"})
        EXPECT_EQ(std::string::npos, kv.second.find(pw)) << kv.first << " holds " << pw;
    }
    for (const char* pw : {kSecret, "SECRET", "wrong", "OTHER"}) EXPECT_EQ(std::string::npos, r.out.find(pw)) << pw;
  }
}

TEST_F(ModernTicTest, LongDescriptions) {
  Settings("", "UseLDesc=1\r\n");
  // The first line begins and ends with blanks and both hold bytes above 0x7F, so trimming or
  // converting the text would break the match below.
  const std::string art1 = "  \xDB\xDB\xB0\xB0 Mossrake Art \xB0\xB0\xDB\xDB  ", art2 = "\xC9\xCD\xCD\xBB  second";
  Announce("L.TIC", "L.ZIP", "123456789", {"LDesc " + art1, "ldesc " + art2});
  Tic();
  std::string txt = ReadFile(P("c/RA/FDB/TXT/FDB1.TXT"));
  // The zero byte ends a description in the TXT file. Finding it straight after the second line
  // shows that nothing, such as the Desc line, was added behind the art.
  EXPECT_NE(std::string::npos, txt.find(art1 + "\r\n" + art2 + "\r\n" + std::string(1, '\0')));
  // Without LDESC lines, or without the key, the DESC lines stay.
  Settings("", "");
  Announce("M.TIC", "M.ZIP", "12345678", {"LDESC not used"});
  Tic();
  txt = ReadFile(P("c/RA/FDB/TXT/FDB1.TXT"));
  // The zero is added as a character because a string built from a literal would stop in front of
  // it. The TXT file still holds the first TIC's text too, so the search for "not used" covers
  // both entries.
  EXPECT_NE(std::string::npos, txt.find(std::string("Short description\r\n") + '\0'));
  EXPECT_EQ(std::string::npos, txt.find("not used"));
}

// One TIC name is refused three times. The first move takes Q.TIC, and as that name is then in use
// the next two become Q.001 and Q.002, so no earlier evidence is lost.
TEST_F(ModernTicTest, QuarantineNeverOverwrites) {
  Settings("", "");
  for (int i = 0; i < 3; ++i) {
    // The announced name holds a path, which is reason enough to refuse it, so no file needs to be
    // there.
    Announce("Q.TIC", "..\\ESCAPE.ZIP", "x", {}, false);
    Tic();
  }
  EXPECT_TRUE(Exists(P("c/INBOUND/BAD/Q.TIC")));
  EXPECT_TRUE(Exists(P("c/INBOUND/BAD/Q.001")));
  EXPECT_TRUE(Exists(P("c/INBOUND/BAD/Q.002")));
  EXPECT_FALSE(Exists(P("c/INBOUND/Q.TIC")));
  EXPECT_NE(std::string::npos, Log().find("(bad file name)"));
  // Without BadTICDirectory the TIC stays where it is.
  std::string ini = ReadFile(P("MOSSFERN.INI"));
  // Spoils the key's name, which leaves the program without a quarantine directory while the rest
  // of the settings stay as they were.
  ini.replace(ini.find("BadTICDirectory"), 3, "Xad");
  WriteFile(P("MOSSFERN.INI"), ini);
  Announce("Q.TIC", "..\\ESCAPE.ZIP", "x", {}, false);
  Tic();
  EXPECT_TRUE(Exists(P("c/INBOUND/Q.TIC")));
}

TEST_F(ModernTicTest, LateFilesAreHeldThenQuarantined) {
  Settings("HoldMissingDays=3\r\n", "");
  Announce("OLD.TIC", "OLD.ZIP", "123", {}, false);
  Announce("NEW.TIC", "NEW.ZIP", "123", {}, false);
  // The pair holds the access time and the modification time, both set ten days back. That is past
  // the limit of 3 days, while NEW.TIC was written just now and must be held.
  struct timespec old[2] = {{time(nullptr) - 10 * 86400, 0}, {time(nullptr) - 10 * 86400, 0}};
  utimensat(AT_FDCWD, P("c/INBOUND/OLD.TIC").c_str(), old, 0);
  RunResult r = Tic();
  EXPECT_TRUE(Exists(P("c/INBOUND/BAD/OLD.TIC")));
  EXPECT_TRUE(Exists(P("c/INBOUND/NEW.TIC")));
  EXPECT_NE(std::string::npos, r.out.find("  OLD.ZIP has not arrived in 3 days.\n"));
  EXPECT_NE(std::string::npos, r.out.find("  NEW.ZIP has not arrived yet; the TIC is kept for the next run.\n"));
}

TEST_F(ModernTicTest, RenamedFilesAreFound) {
  Settings("", "FindRenamedFiles=1\r\n");
  // "renamed data" is 12 bytes long, so size and CRC both fit REN.ZI0. They fit TAKEN.ZIP just as
  // well, and only T.TIC naming that file keeps R.TIC from taking it.
  Announce("R.TIC", "REN.ZIP", "renamed data", {"Size 12"}, false);
  WriteFile(P("c/INBOUND/REN.ZI0"), "renamed data");
  // A file another TIC names is never taken, even with the same bytes.
  Announce("T.TIC", "TAKEN.ZIP", "renamed data", {}, false);
  WriteFile(P("c/INBOUND/TAKEN.ZIP"), "renamed data");
  // This file is 12 bytes long too, so size alone cannot rule it out; its CRC must.
  WriteFile(P("c/INBOUND/OTHER.BIN"), "other bytes!");
  RunResult r = Tic();
  EXPECT_NE(std::string::npos, r.out.find("  REN.ZIP arrived as REN.ZI0; it is taken under its announced name.\n"));
  EXPECT_EQ("renamed data", ReadFile(P("c/FILES/UTILS/REN.ZIP")));
  EXPECT_EQ("renamed data", ReadFile(P("c/FILES/UTILS/TAKEN.ZIP")));
  EXPECT_TRUE(Exists(P("c/INBOUND/OTHER.BIN")));
  EXPECT_FALSE(Exists(P("c/INBOUND/REN.ZI0")));
}

// The five TICs lead a dry run down different paths: A is accepted and replaces a file, B has a
// wrong password, C names a path, D is a duplicate and E has no file.
TEST_F(ModernTicTest, DryRunChangesNothing) {
  Settings("HoldMissingDays=0\r\n", "CheckPassword=1\r\nDupeSearch=1\r\nWhatToDoWithDupes=0\r\nUseLDesc=1\r\n");
  Announce("A.TIC", "A.ZIP", "123456789", {"Pw Secret", "Replaces OLDUTIL.ZIP", "Ldesc art"});
  Announce("B.TIC", "B.ZIP", "b", {"Pw bad"});
  Announce("C.TIC", "..\\C.ZIP", "c", {"Pw Secret"}, false);
  Announce("D.TIC", "GAME.ZIP", "game", {"Pw Secret"});
  Announce("E.TIC", "MISSING.ZIP", "e", {"Pw Secret"}, false);
  // With a log already there, a line appended by the dry run would show as a changed file in the
  // snapshot.
  WriteFile(P("MOSSFERN.LOG"), "old log\r\n");
  // Taken after all the setup and before the run, so any difference later is the dry run's doing.
  const Snapshot before = TakeSnapshot(tree_);
  RunResult r = Tic({"DRYRUN"});
  EXPECT_EQ(4, r.code);  // B.TIC would be kept for the sysop
  EXPECT_TRUE(before == TakeSnapshot(tree_));
  // Only A is added, hence the one announced file. The moves named for B must match where the real
  // run below puts it.
  for (const char* said : {"\xFE Dry run: nothing is written, moved or deleted.\n", "    Would copy C:\\INBOUND\\A.ZIP to",
                           "    Would add A.ZIP to FDB1.HDR/.IDX/.TXT", "    Marking OLDUTIL.ZIP in area 1 for deletion.\n",
                           "  Would delete C:\\INBOUND\\A.TIC.\n", "  Password check failed for 2:280/464.\n",
                           "  Would move the TIC to C:\\INBOUND\\BAD\\B.TIC", "  Would move its file to C:\\INBOUND\\BAD\\B.ZIP.\n", "  Found a duplicate,deleting file & TIC.\n",
                           "\xFE Would announce 1 file(s) in ANNOUNCE.TXT.\n"})
    EXPECT_NE(std::string::npos, r.out.find(said)) << said << "\n" << r.out;
  // The same run for real does what the dry run said.
  Tic();
  EXPECT_TRUE(Exists(P("c/FILES/UTILS/A.ZIP")));
  EXPECT_TRUE(Exists(P("c/INBOUND/BAD/B.TIC")));
  EXPECT_FALSE(Exists(P("c/INBOUND/D.TIC")));
}

// Both files of one run come under a single area heading, and a run that adds nothing must leave
// the text as it was.
TEST_F(ModernTicTest, Announcements) {
  Settings("", "");
  Announce("A.TIC", "A.ZIP", "123456789");
  Announce("B.TIC", "B.ZIP", "12345");
  Tic();
  const std::string a = ReadFile(P("ANNOUNCE.TXT"));
  EXPECT_NE(std::string::npos, a.find("\r\nArea 1 - Utilities\r\n" + std::string(79, '\xC4') + "\r\n"));
  // The name is padded to 12 characters, then comes a blank and the size in 10 columns: 7 + 1 + 9
  // blanks stand between "A.ZIP" and "9".
  EXPECT_NE(std::string::npos, a.find("A.ZIP                 9  Short description\r\n"));
  EXPECT_NE(std::string::npos, a.find("B.ZIP                 5  Short description\r\n"));
  Tic();  // nothing new: nothing appended
  EXPECT_EQ(a, ReadFile(P("ANNOUNCE.TXT")));
}

// What real TICs brought to light: TICs without a file, announcements of
// LDESC art, REPLACES in lower case, descriptions in lower case.
TEST_F(ModernTicTest, ATicNamingNoFileIsQuarantined) {
  Settings("", "");
  // Three ways to name no file: other keywords but no File line, an empty TIC, and bytes that are
  // no text at all.
  for (const char* body : {"Area UTILS\r\nDesc no file line\r\n", "", "\x01\x02\x03binary\xff"}) {
    WriteFile(P("c/INBOUND/NOFILE.TIC"), body);
    RunResult r = Tic();
    EXPECT_FALSE(Exists(P("c/INBOUND/NOFILE.TIC"))) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("This TIC names no file.")) << r.out;
    // A TIC that is moved must not also be called kept; Refuse picks the ending by whether a
    // quarantine directory is set.
    EXPECT_EQ(std::string::npos, r.out.find("kept for the sysop.\n  Moved")) << r.out;
    EXPECT_EQ(4, r.code);
    // Frees the name in BAD, so each body starts from the same state.
    ASSERT_EQ(0, system(("rm -f '" + tree_ + "'/c/INBOUND/BAD/NOFILE.*").c_str()));
  }
}

TEST_F(ModernTicTest, AFromThatIsNoAddressFailsWithItsOwnLine) {
  Settings("", "CheckPassword=1\r\n");
  // The password is right, so the refusal can only come from the sender's text. It gets a message
  // of its own because there is no address to look up in [Links].
  Announce("G.TIC", "G.ZIP", "g", {"From not an address", "Pw Secret"});
  RunResult r = Tic();
  EXPECT_NE(std::string::npos, r.out.find("  FROM not an address is no FidoNet address; the password check failed.\n"))
      << r.out;
  EXPECT_TRUE(Exists(P("c/INBOUND/BAD/G.TIC")));
}

// An info pack that comes every week under one name, replacing itself.
TEST_F(ModernTicTest, WeeklySameNameUpdatesReplaceLastWeeksFile) {
  // The two contents are equally long and share one name, so the duplicate search cannot tell them
  // apart by name and size; it has to see the different bytes.
  Settings("", "DupeSearch=1\r\nWhatToDoWithDupes=0\r\n");
  for (const char* week : {"week one", "week two", "week two"}) {
    Announce("FSX.TIC", "FSXINFO.ZIP", week, {"Replaces FSXINFO.ZIP"});
    Tic();
  }
  auto h = Records<FILESHDRrecord>(ReadFile(P("c/RA/FDB/HDR/FDB1.HDR")));
  // The pointers lead into h, so h must neither change nor go out of scope while fsx is used.
  std::vector<const FILESHDRrecord*> fsx;
  for (const auto& r : h)
    if (r.Name.str() == "FSXINFO.ZIP") fsx.push_back(&r);
  // Week two came in, marked week one; the same file sent again was a duplicate.
  ASSERT_EQ(2u, fsx.size());
  // Bit 0 of Attrib marks a record as deleted. The third TIC also says Replaces, yet the second
  // record stays unmarked: a duplicate must be dropped before its Replaces line can mark the very
  // file it repeats.
  EXPECT_TRUE(fsx[0]->Attrib & 1);
  EXPECT_FALSE(fsx[1]->Attrib & 1);
  EXPECT_EQ("week two", ReadFile(P("c/FILES/UTILS/FSXINFO.ZIP")));
  EXPECT_FALSE(Exists(P("c/INBOUND/FSX.TIC")));
  EXPECT_FALSE(Exists(P("c/INBOUND/FSXINFO.ZIP")));
}

// A TIC that cannot be deleted (read-only, as on a read-only inbound) is
// entered once, not once per run.
TEST_F(ModernTicTest, ATicThatCannotBeDeletedIsEnteredOnce) {
  Settings("", "DeleteIncoming=0\r\n");
  Announce("RO.TIC", "RO.ZIP", "read only");
  // On Unix the directory's permissions decide whether a file can be deleted, not its own mode, so
  // it is the program that must respect the read-only mode here.
  ASSERT_EQ(0, chmod(P("c/INBOUND/RO.TIC").c_str(), 0444));
  RunResult first = Tic();
  EXPECT_NE(std::string::npos, first.out.find("the next run does not enter it again")) << first.out;
  RunResult second = Tic();
  EXPECT_NE(std::string::npos, second.out.find("RO.TIC was entered already; it still could not be deleted")) << second.out;
  // Counts every record of that name, marked or not; a second entry would make it 2.
  int listed = 0;
  for (const auto& h : Records<FILESHDRrecord>(ReadFile(P("c/RA/FDB/HDR/FDB1.HDR")))) listed += h.Name.str() == "RO.ZIP";
  EXPECT_EQ(1, listed);
  // Once the TIC is writable the next run clears it away without entering it, and MOSSFERN.DNE
  // goes too, since no entered TIC is left waiting.
  ASSERT_EQ(0, chmod(P("c/INBOUND/RO.TIC").c_str(), 0644));
  RunResult third = Tic();
  EXPECT_NE(std::string::npos, third.out.find("RO.TIC was entered already; it is deleted now.")) << third.out;
  EXPECT_FALSE(Exists(P("c/INBOUND/RO.TIC")));
  EXPECT_FALSE(Exists(P("MOSSFERN.DNE")));
  EXPECT_EQ(0, third.code);
}

// Two TICs announce one name; the mailer renamed the second file on the
// clash. Each TIC gets its own file, whichever goes first.
TEST_F(ModernTicTest, TwoTicsOfOneNameEachTakeTheirOwnFile) {
  const std::string a = "the file for the utilities", b = "the file for the games, longer";
  // The second round swaps the names of the two TICs, so the result cannot depend on which one is
  // handled first.
  for (bool utils_first : {true, false}) {
    // The pattern asks for a dot in the name and so passes over the directory BAD, which rm
    // without -r could not remove and would report as a failure.
    ASSERT_EQ(0, system(("rm -f '" + tree_ + "'/c/INBOUND/*.* '" + tree_ + "'/c/FILES/UTILS/FILE.ZIP '" + tree_ +
                         "'/c/FILES/GAMES/FILE.ZIP").c_str()));
    // The [GAMES] heading ends [Default], so RAArea=2 counts for that echo only.
    Settings("", "FindRenamedFiles=1\r\nDupeSearch=0\r\n[GAMES]\r\nRAArea=2\r\n");
    // The utilities' file arrived second and was renamed FILE.ZI0.
    WriteFile(P("c/INBOUND/FILE.ZIP"), b);
    WriteFile(P("c/INBOUND/FILE.ZI0"), a);
    const std::string first = utils_first ? "A.TIC" : "B.TIC", second = utils_first ? "B.TIC" : "A.TIC";
    // Both TICs name FILE.ZIP and differ in the CRC, which is the only thing that ties each to its
    // file.
    WriteFile(P("c/INBOUND/" + first), "Area UTILS\r\nFile FILE.ZIP\r\nDesc u\r\nCrc " + Crc(a) + "\r\n");
    WriteFile(P("c/INBOUND/" + second), "Area GAMES\r\nFile FILE.ZIP\r\nDesc g\r\nCrc " + Crc(b) + "\r\n");
    RunResult r = Tic();
    EXPECT_EQ(0, r.code) << r.out;
    EXPECT_EQ(a, ReadFile(P("c/FILES/UTILS/FILE.ZIP"))) << utils_first << r.out;
    EXPECT_EQ(b, ReadFile(P("c/FILES/GAMES/FILE.ZIP"))) << utils_first;
    for (const char* left : {"FILE.ZIP", "FILE.ZI0", "A.TIC", "B.TIC"})
      EXPECT_FALSE(Exists(P(std::string("c/INBOUND/") + left))) << left << " " << utils_first;
    // The text must be spelled exactly as the program prints it, or this check would pass without
    // testing anything.
    EXPECT_EQ(std::string::npos, r.out.find("Invalide CRC")) << r.out;
  }
}

// The file under the name is another TIC's and this TIC's has not come:
// its SIZE differs, and still the other TIC's file is not acted on.
TEST_F(ModernTicTest, AnotherTicsFileOfAnotherSizeIsLeftAlone) {
  const std::string mine = "mine, not here yet", theirs = "the games' file, of another size";
  // A.TIC states 18 bytes while the file present has 32, so both the size check and the CRC check
  // would act on it if it were taken as A.TIC's own. It must instead be left for B.TIC, with A.TIC
  // waiting.
  Settings("", "FindRenamedFiles=1\r\nCheckSizeInTIC=1\r\nWhatToDoWithBadCRCs=0\r\nDupeSearch=0\r\n[GAMES]\r\nRAArea=2\r\n");
  WriteFile(P("c/INBOUND/FILE.ZIP"), theirs);
  WriteFile(P("c/INBOUND/A.TIC"), "Area UTILS\r\nFile FILE.ZIP\r\nDesc u\r\nSize " + std::to_string(mine.size()) +
                                      "\r\nCrc " + Crc(mine) + "\r\n");
  WriteFile(P("c/INBOUND/B.TIC"), "Area GAMES\r\nFile FILE.ZIP\r\nDesc g\r\nCrc " + Crc(theirs) + "\r\n");
  RunResult r = Tic();
  EXPECT_NE(std::string::npos, r.out.find("FILE.ZIP in the inbound is another TIC's file")) << r.out;
  EXPECT_EQ(theirs, ReadFile(P("c/FILES/GAMES/FILE.ZIP"))) << r.out;
  EXPECT_TRUE(Exists(P("c/INBOUND/A.TIC")));
  EXPECT_FALSE(Exists(P("c/FILES/UTILS/FILE.ZIP")));
}

TEST_F(ModernTicTest, AnnouncementsTakeTheFirstDescLine) {
  // UseLDesc is on, so the file base gets the art, yet the announcement must still show the plain
  // Desc line that Announce adds.
  Settings("", "UseLDesc=1\r\n");
  Announce("L.TIC", "L.ZIP", "l", {"Ldesc \xDB\xDB\xB2 art \xB2\xDB\xDB", "Ldesc second"});
  Tic();
  const std::string ann = ReadFile(P("ANNOUNCE.TXT"));
  EXPECT_NE(std::string::npos, ann.find("L.ZIP                 1  Short description")) << ann;
}

TEST_F(ModernTicTest, ReplacesIsMarkedUnderItsUpperCaseName) {
  Settings("", "");
  // The first message repeats the name as the TIC has it; the second shows the upper-case name
  // that is marked.
  Announce("R.TIC", "NEWUTIL2.ZIP", "r", {"Replaces oldutil.zip"});
  RunResult r = Tic();
  EXPECT_NE(std::string::npos, r.out.find("  Replacing oldutil.zip...\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("    Marking OLDUTIL.ZIP in area 1 for deletion.\n")) << r.out;
}

TEST_F(ModernTicTest, DescriptionFilesInAnyCase) {
  if (system("command -v zip >/dev/null && command -v unzip >/dev/null") != 0) GTEST_SKIP() << "zip is not installed";
  Settings("", "FindAndUseDescInArchive=1\r\n");
  MakeDirs(P("work"));
  WriteFile(P("work/file_id.diz"), "A description in lower case\r\n");
  // Running zip inside the work directory stores the bare name file_id.diz, with no path before
  // it.
  ASSERT_EQ(0, system(("cd '" + P("work") + "' && zip -q ../c/INBOUND/LOW.ZIP file_id.diz").c_str()));
  // The finished archive is read back so that the TIC carries its true CRC; it is in the inbound
  // already and is not written again.
  const std::string zip = ReadFile(P("c/INBOUND/LOW.ZIP"));
  Announce("LOW.TIC", "LOW.ZIP", zip, {}, false);
  RunResult r = Tic();
  EXPECT_NE(std::string::npos, Hdr1().find("A description in lower case")) << r.out;
}

}  // namespace
}  // namespace mr
