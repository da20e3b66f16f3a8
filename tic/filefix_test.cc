/*
 * Checks RunFileFix from outside: a fixed settings text and one link, 2:5020/3, go in, and the
 * answer lines, the planned edits and the two counters are compared with what is expected. Run
 * writes the settings file anew and loads it for each call, so no case sees what an earlier one
 * changed. RunFileFix hands its edits back instead of writing them, and Edits and Report flatten
 * the outcome to text for the comparisons.
 */
#include "tic/filefix.h"

#include "tests/testutil.h"

namespace mr {
namespace {

// The link under test, 2:5020/3, has groups=A: it may see PASSDOCS (Group=A) and the areas without
// a group, but not WINDOWS (Group=B). RULES is there for Mandatory=1, PICKED for Manual=1. The
// ",w" after the address in RULES must not hide that the link is linked, and the word "hold" in
// its [Links] line must outlive a %PAUSE.
const char kIni[] =
    "[Options]\r\nAddress=2:5020/2\r\n"
    "[NODEDIFF]\r\nRAArea=3\r\nDescription=Nodelist differences\r\nLinks=2:5020/1 2:5020/3\r\n"
    "[WINDOWS]\r\nRAArea=4\r\nGroup=B\r\nLinks=2:5020/1\r\n"
    "[RULES]\r\nRAArea=5\r\nMandatory=1\r\nLinks=2:5020/1 2:5020/3,w\r\n"
    "[PICKED]\r\nPassthrough=1\r\nManual=1\r\nLinks=2:5020/1\r\n"
    "[PASSDOCS]\r\nPassthrough=1\r\nGroup=A\r\nLinks=2:5020/1\r\n"
    "[Links]\r\n2:5020/1=UP\r\n2:5020/3=PW3 hold groups=A\r\n";

class FileFixTest : public ScratchTest {
 protected:
  FixOutcome Run(const std::vector<std::string>& lines, bool robot) {
    WriteFile("MOSSFERN.INI", kIni);
    const IniRef ini = LoadIni("MOSSFERN.INI");
    EXPECT_TRUE(ini);
    FtnAddress link;
    EXPECT_TRUE(ParseFtnAddress("2:5020/3", &link));
    return RunFileFix(*ini, LoadHub(*ini), link, lines, robot);
  }
};

// An empty string means that nothing is to be written. The lines keep the order of the edits, so a
// case with two areas also pins which comes first.
std::string Edits(const FixOutcome& r) {
  std::string s;
  for (const IniEdit& e : r.edits) s += "[" + e.group + "] " + e.key + "=" + e.value + "\n";
  return s;
}

std::string Report(const FixOutcome& r) {
  std::string s;
  for (const std::string& l : r.report) s += l + "\n";
  return s;
}

// Each command from a robot request and from the sysop: the answer lines
// and what would be written.
TEST_F(FileFixTest, EachCommandItsAnswerAndItsChange) {
  // The last row shows that a line sees the changes made before it: the second +PASSDOCS is told
  // "already linked", and PASSDOCS still has a single edit. %PAUSE followed by %RESUME leaves no
  // edit, as the value is back where it began. The tag of 41 letters is one past the limit of 40.
  struct Case {
    std::vector<std::string> lines;
    bool robot;
    const char* says;   // a line of the answer
    const char* edits;  // all that is to be written
    int refused, unknown;
  } cases[] = {
      {{"+NODEDIFF"}, true, " NODEDIFF ......................................... already linked", "", 0, 0},
      {{"NODEDIFF"}, true, "already linked", "", 0, 0},
      {{"-nodediff"}, true, " NODEDIFF ......................................... removed", "[NODEDIFF] Links=2:5020/1\n", 0, 0},
      {{"+WINDOWS"}, true, " WINDOWS .......................................... no access", "", 0, 0},
      {{"+PICKED"}, true, " PICKED ........................................... no access", "", 0, 0},
      {{"+PICKED"}, false, " PICKED ........................................... added", "[PICKED] Links=2:5020/1 2:5020/3\n", 0, 0},
      {{"-RULES"}, true, " RULES ............................................ no access", "", 0, 0},
      {{"-RULES"}, false, " RULES ............................................ removed", "[RULES] Links=2:5020/1\n", 0, 0},
      {{"+NOSUCH"}, true, " NOSUCH ........................................... not found", "", 0, 0},
      {{"-PASSDOCS"}, true, " PASSDOCS ......................................... not linked", "", 0, 0},
      {{"+PASS*"}, true, " PASSDOCS ......................................... added", "[PASSDOCS] Links=2:5020/1 2:5020/3\n", 0, 0},
      {{"-*"}, true, " NODEDIFF ......................................... removed", "[NODEDIFF] Links=2:5020/1\n", 0, 0},
      {{"+WIN?OWS"}, true, " WIN?OWS .......................................... not found", "", 0, 0},
      {{"+A]B"}, true, "refused (not a tag)", "", 1, 0},
      {{"+X=Y"}, true, "refused (not a tag)", "", 1, 0},
      {{"+" + std::string(41, 'L')}, true, "refused (not a tag)", "", 1, 0},
      {{"%BOGUS"}, true, " %BOGUS ... unknown command", "", 0, 1},
      {{"%PAUSE"}, true, " Nothing is sent to you until %RESUME.", "[Links] 2:5020/3=PW3 hold groups=A paused\n", 0, 0},
      {{"%PAUSE", "%RESUME"}, true, " Files are sent to you again.", "", 0, 0},
      {{"---", "-NODEDIFF"}, true, "", "", 0, 0},
      {{"%NOTE please", "-NODEDIFF"}, true, "", "", 0, 0},
      {{"\x01MSGID: 2:5020/3 1", " * Origin: x (2:5020/3)", "-NODEDIFF"}, true, "", "", 0, 0},
      {{"%RESEND nodediff.a23 NODEDIFF"}, true, " NODEDIFF NODEDIFF.A23 ............................ to be sent again", "", 0, 0},
      {{"%RESEND x.zip WINDOWS"}, true, " WINDOWS .......................................... no access", "", 0, 0},
      {{"%RESEND x.zip PASSDOCS"}, true, "not linked (link it first)", "", 0, 0},
      {{"%RESEND ../x NODEDIFF"}, true, "refused (%RESEND <file> <tag>)", "", 1, 0},
      {{"%RESEND x.zip"}, true, "refused (%RESEND <file> <tag>)", "", 1, 0},
      {{"+PASSDOCS", "-NODEDIFF", "+PASSDOCS"}, true, " PASSDOCS ......................................... already linked",
       "[PASSDOCS] Links=2:5020/1 2:5020/3\n[NODEDIFF] Links=2:5020/1\n", 0, 0},
  };
  for (const Case& c : cases) {
    const FixOutcome r = Run(c.lines, c.robot);
    const std::string what = c.lines[0] + (c.robot ? " (robot)" : " (sysop)");
    // An empty says demands an empty answer; it does not switch the check off. The rows with
    // "---", %NOTE and an Origin line prove this way that the -NODEDIFF after them is not run.
    if (*c.says) {
      EXPECT_NE(std::string::npos, Report(r).find(c.says)) << what << "\n" << Report(r);
    } else {
      EXPECT_TRUE(r.report.empty()) << what << "\n" << Report(r);
    }
    EXPECT_EQ(c.edits, Edits(r)) << what;
    EXPECT_EQ(c.refused, r.refused) << what;
    EXPECT_EQ(c.unknown, r.unknown) << what;
  }
}

// The lists: what the link may have (its groups), linked ones marked, the count.
TEST_F(FileFixTest, ListsShowWhatTheLinkMayHave) {
  const std::string list = Report(Run({"%LIST"}, true));
  // WINDOWS is missing because of its group, while PICKED is listed although a robot request
  // cannot link it. The count is that of the linked areas, not of the lines shown: it stays 2
  // under %UNLINKED.
  EXPECT_EQ("*NODEDIFF                Nodelist differences\n*RULES\n PICKED\n PASSDOCS\n 2 area(s) linked\n", list);
  EXPECT_EQ(" NODEDIFF                Nodelist differences\n RULES\n 2 area(s) linked\n", Report(Run({"%QUERY"}, true)));
  EXPECT_EQ(" PICKED\n PASSDOCS\n 2 area(s) linked\n", Report(Run({"%UNLINKED"}, true)));
  EXPECT_NE(std::string::npos, Report(Run({"%HELP"}, true)).find("%UNLINKED")) << "the help text";
}

// A request of 2,000 lines is answered whole.
TEST_F(FileFixTest, ALongRequestIsAnsweredWhole) {
  std::vector<std::string> lines;
  for (int i = 0; i < 2000; ++i) lines.push_back(i % 2 ? "+PASSDOCS" : "-PASSDOCS");
  const FixOutcome r = Run(lines, true);
  // Even numbers unlink and odd ones link, one answer line each. The last, 1999, links, so 2,000
  // commands come down to one edit that adds the address.
  EXPECT_EQ(2000u, r.report.size());
  EXPECT_EQ("[PASSDOCS] Links=2:5020/1 2:5020/3\n", Edits(r));
}

}  // namespace
}  // namespace mr
