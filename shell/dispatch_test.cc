/*
 * Runs Dispatch on command lines written as plain text and checks which routine it called with
 * which converted arguments, the exit code, and the text sent to the console. Recorder supplies
 * routines that write their call down as a string instead of doing the work, so one table row can
 * state a whole outcome. Run joins the pieces: it empties both records, splits the line and
 * dispatches it, after which call_ and env_.out describe that one run. Two later tests go round
 * Dispatch: one calls help directly, the other holds the command table against the screens, the
 * --help list and the manual page.
 */
#include "shell/dispatch.h"

#include <algorithm>
#include <sstream>

#include "shell/help.h"
#include "tests/testutil.h"

namespace mr {
namespace {

// Routines that only write down what they were given.
Routines Recorder(std::string* call) {
  // Formats a call as name(arg,arg), so FCOPY 5 10 ends up as fcopy(5,10,10). The lambda holds the
  // pointer by value, which lets its copies inside Routines outlive Recorder; the string pointed
  // to has to live as long as they do. Each call overwrites the one before, so if a run made two
  // calls, just the second would be seen.
  auto rec = [call](const std::string& name, std::initializer_list<std::string> args) {
    std::ostringstream os;
    os << name << "(";
    // Keeps the comma off the first argument. An empty list skips the loop, which gives TIC() with
    // nothing between the brackets.
    bool first = true;
    for (const std::string& a : args) {
      os << (first ? "" : ",") << a;
      first = false;
    }
    os << ")";
    *call = os.str();
  };
  // long takes the integer types passed here without loss: 65535 from a uint16_t stays 65535, and
  // a negative int16_t keeps its sign.
  auto s = [](long v) { return std::to_string(v); };
  // hatch, post, filefix and filefix_requests stay empty. Calling an empty std::function throws
  // std::bad_function_call, so a case that reaches one of them needs a recorder added here first.
  Routines r;
  // [=] copies rec and s into the stored function. Capturing by reference would leave it with
  // dangling locals once Recorder has returned.
  r.fcopy = [=](uint16_t a, uint16_t b, uint16_t c) { rec("fcopy", {s(a), s(b), s(c)}); };
  r.mcopy = [=](uint16_t a, uint16_t b, uint16_t c) { rec("mcopy", {s(a), s(b), s(c)}); };
  r.fmove = [=](uint16_t a, uint16_t b) { rec("fmove", {s(a), s(b)}); };
  r.mmove = [=](uint16_t a, uint16_t b) { rec("mmove", {s(a), s(b)}); };
  r.fset = [=](uint16_t a, uint16_t b, uint16_t c, uint16_t d) { rec("fset", {s(a), s(b), s(c), s(d)}); };
  r.fjustify = [=](uint16_t a, uint16_t b, uint16_t c, uint16_t d) { rec("fjustify", {s(a), s(b), s(c), s(d)}); };
  r.mjustify = [=](uint16_t a, uint16_t b, uint16_t c, uint16_t d) { rec("mjustify", {s(a), s(b), s(c), s(d)}); };
  r.MessageImport = [=](const std::string& f, uint16_t a, uint16_t b) { rec("MessageImport", {f, s(a), s(b)}); };
  r.FileImport = [=](const std::string& f, uint16_t a, uint16_t b, uint16_t c) {
    rec("FileImport", {f, s(a), s(b), s(c)});
  };
  r.mdelete = [=](const std::string& f, int16_t o) { rec("mdelete", {f, s(o)}); };
  r.mcompress = [=](int16_t a, int16_t b) { rec("mcompress", {s(a), s(b)}); };
  r.AreaBBS = [=](int16_t a, int16_t b, const std::string& k, int16_t c) { rec("AreaBBS", {s(a), s(b), k, s(c)}); };
  r.arc_comment = [=](const std::string& a, const std::string& b) { rec("arc_comment", {a, b}); };
  r.dupe_search = [=](const std::string& f, int a, int b) {
    rec("dupe_search", {f, s(a), s(b)});
    // No other path in these tests ends in 15, so finding it as the exit code proves that the
    // routine's int result is handed on by Dispatch.
    return 15;
  };
  r.gif = [=](uint16_t a, uint16_t b, uint16_t c, uint16_t d) { rec("gif", {s(a), s(b), s(c), s(d)}); };
  r.log = [=](const std::string& p, const std::string& f, int32_t z) { rec("log", {p, f, s(z)}); };
  r.fix_online = [=](int16_t n, const std::string& p) { rec("fix_online", {s(n), p}); };
  r.TIC = [=]() { rec("TIC", {}); };
  r.TICDryRun = [=]() { rec("TICDryRun", {}); };
  return r;
}

// Splits at whitespace and knows no quotes, so a case can't hold a word with a space in it. An
// empty line gives an empty vector, which is how the run without any words is tested.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream is(line);
  std::vector<std::string> w;
  for (std::string x; is >> x;) w.push_back(x);
  return w;
}

// The scratch base class supplies env_, whose out member collects what is printed; this class adds
// the record of the routine call.
class DispatchTest : public ScratchTest {
 protected:
  int Run(const std::string& line) {
    // Both records are emptied first because the tables run many lines through one fixture.
    // Without this, a refused command would seem to have made the call of the row before it.
    call_.clear();
    env_.out.clear();
    // The temporary Routines lives until this full expression ends, so the reference Dispatch
    // takes stays valid for the whole run.
    return Dispatch(Words(line), Recorder(&call_));
  }
  // Still empty after Run means that no routine was reached.
  std::string call_;
};

// Rows with words left out pin the defaults: FCOPY 5 10 ends its range where it starts, while
// MCOMPRESS alone passes 1 and 0. Rows with all words pin the conversions: MDELETE LIST.TXT 3
// passes 2, because the user counts characters from one and the routine from zero. GIF 5 NEW
// passes 5,5,1,0: NEW is known by its spelling, so the range end and the comment word before it
// can be skipped.
TEST_F(DispatchTest, CommandTable) {
  struct Case {
    const char* line;
    // The exact text Recorder writes, or empty when the command must stop before its routine.
    const char* call;
    // In these rows 6 marks a refused word, 3 help that was asked for, and 2 a missing or unknown
    // command. Too few words show help as well but end in 0.
    int code;
  } cases[] = {
      {"fcopy 5 10", "fcopy(5,10,10)", 0},
      {"FCOPY 75 76 85", "fcopy(75,76,85)", 0},
      {"MCOPY 1 2 3", "mcopy(1,2,3)", 0},
      {"FMOVE 75 76", "fmove(75,76)", 0},
      {"mmove 3 4", "mmove(3,4)", 0},
      {"FSET NOTIME ON 3", "fset(64,1,3,3)", 0},
      // Words that are no flag, state, keyword or number are refused, not guessed.
      {"FSET BOGUS ON 3", "", 6},
      {"FSET MISING ON 1 3", "", 6},
      {"FSET MISSING YES 1", "", 6},
      {"FJUSTIFY LEFTT 30 1", "", 6},
      {"LOG abc C:\\RA", "", 6},
      {"TIC DRYUN", "", 6},
      {"TIC -n", "", 6},
      {"MCOMPRESS x", "", 6},
      {"AREASBBS a 3 1:1/1", "", 6},
      {"FCOPY 1 2x", "fcopy(1,2,2)", 0},  // a number with trailing text keeps its atol value
      {"FSET MISSING off 3", "fset(32,0,3,3)", 0},
      {"FSET MISSING ON 3 9 X", "fset(32,1,3,3)", 0},
      {"FSET deleted On 3 9", "fset(1,1,3,9)", 0},
      {"FSET LOCKED ON 1", "fset(16,1,1,1)", 0},
      {"FSET NOTAVAIL ON 1", "fset(8,1,1,1)", 0},
      {"FJUSTIFY RIGHT", "fjustify(2,0,1,1)", 0},
      {"MJUSTIFY RIGHT", "mjustify(2,0,1,1)", 0},
      {"FJUSTIFY left 30 75 83", "fjustify(1,30,75,83)", 0},
      {"MJUSTIFY CENTER 30 75", "mjustify(3,30,75,75)", 0},
      {"GIF 5 NO", "gif(5,5,0,1)", 0},
      {"GIF 5 9 YES NEW", "gif(5,9,1,0)", 0},
      {"GIF 5 NEW", "gif(5,5,1,0)", 0},
      {"GIF 5 9 X ALL", "", 6},
      {"LOG 500", "log(.,RA.LOG,500)", 0},
      {"LOG 35 F:\\RA", "log(F:\\RA,RA.LOG,35)", 0},
      {"FIXONLINE 1 GAME", "fix_online(1,GAME)", 0},
      {"ARCCOMMENT GREETS.ASC", "arc_comment(GREETS.ASC,.)", 0},
      {"DUPESEARCH X.ZIP EXCLUDE DELETE", "dupe_search(X.ZIP,1,1)", 15},
      {"DUPESEARCH X.ZIP FOO", "dupe_search(X.ZIP,0,0)", 15},
      {"MIMPORT F:\\FIDONET.NA 250 250", "MessageImport(F:\\FIDONET.NA,250,250)", 0},
      {"FIMPORT L 1 2 yes", "FileImport(L,1,2,1)", 0},
      {"FIMPORT L 1 2 no", "FileImport(L,1,2,0)", 0},
      {"FIMPORT L 1 2", "FileImport(L,1,2,0)", 0},
      {"AREASBBS 150 250 1:250/9999 5", "AreaBBS(150,250,1:250/9999,5)", 0},
      {"AREASBBS 150 250 1:250/9999", "AreaBBS(150,250,1:250/9999,0)", 0},
      {"TIC", "TIC()", 0},
      {"tic dryrun", "TICDryRun()", 0},
      {"TIC other", "", 6},
      {"MDELETE LIST.TXT 3", "mdelete(LIST.TXT,2)", 0},
      {"MDELETE LIST.TXT", "mdelete(LIST.TXT,0)", 0},
      {"MCOMPRESS", "mcompress(1,0)", 0},
      {"MCOMPRESS 150 500", "mcompress(150,500)", 0},
      {"FCOPY 1 65535 -1", "", 6},
      {"FCOPY x y", "", 6},
      // Help instead of a call.
      {"", "", 2},
      {"FCOPY 5", "", 0},
      {"FCOPY ?", "", 3},
      {"XYZ ?", "", 3},
      {"DESC ?", "", 3},
      {"XYZ", "", 2},
      {"help FSET", "", 3},
      {"FSET --help", "", 3},
      {"FSET -h", "", 3},
      {"MDELETE", "", 0},
      {"FSET MISSING ON", "", 0},
  };
  for (const Case& c : cases) {
    // Run has to come first, as it fills the call_ compared below. EXPECT rather than ASSERT lets
    // the remaining rows run after a failure, and the line is printed to tell which row failed.
    EXPECT_EQ(c.code, Run(c.line)) << c.line;
    EXPECT_EQ(c.call, call_) << c.line;
  }
}

// The output is compared whole, so a change of wording, spacing or final newline in an echo fails
// here. Words are echoed as typed (missing, Off), but defaults appear filled in: MDELETE L shows
// start character 1, although the routine is given 0.
TEST_F(DispatchTest, EchoLines) {
  struct Case {
    const char* line;
    // A hex escape takes in every hex digit that follows it, so the space after \xFE is needed in
    // the source too: with a C or an F directly behind it, the escape would swallow that letter.
    const char* echo;
  } cases[] = {
      {"fcopy 5 10", "\xFE Command: Copy File Area\n\xFE Range Start: 10\n\xFE Range End: 10\n"},
      {"MMOVE 1 2", "\xFE Command: Copy Message Area\n\xFE Source: 1\n\xFE Destination: 2\n"},
      {"FSET missing Off 1 65535",
       "\xFE Command: Set File Attributes\n\xFE Flag: missing\n\xFE State: Off\n\xFE Range Start: 1\n"
       "\xFE Range End: 65535\n"},
      {"MJUSTIFY RIGHT",
       "\xFE Command: Justify Message Area\n\xFE Type: RIGHT\n\xFE Length: 0\n\xFE Range Start: 1\n"
       "\xFE Range End: 1\n"},
      {"GIF 5 NO",
       "\xFE Command: Get GIF Descriptions\n\xFE Range Start: 5\n\xFE Range End: 5\n"
       "\xFE Include Comments: NO\n\xFE Replace Existing Description: YES\n"},
      {"LOG 5", "\xFE Command: Trim Log Files\n\xFE New Log Size: 5\n\xFE Starting Path: .\n"},
      {"FIXONLINE 2 GAME", "\xFE Command: Fix Online Description\n\xFE Node: 2\n\xFE Program: GAME\n"},
      {"ARCCOMMENT G.ASC F:\\FILES",
       "\xFE Command: Replace Archive Comments\n\xFE New Comment: G.ASC\n\xFE Path: F:\\FILES\n"},
      {"DUPESEARCH X.ZIP DELETE",
       "\xFE Command: Search for duplicate files\n\xFE File to search for: X.ZIP\n"
       "\xFE Delete files if duplicates: YES\n\xFE Use exclude list: NO\n"},
      {"MIMPORT L 1 2",
       "\xFE Command: Import Message Areas\n\xFE File to import from: L\n\xFE Source Area: 1\n"
       "\xFE Destination Area: 2"},
      {"FIMPORT L 1 2 Y",
       "\xFE Command: Import File Areas\n\xFE File to import from: L\n\xFE Source Area: 1\n"
       "\xFE Destination Area: 2\xFE Add Area Name: YES\n"},
      {"AREASBBS 150 250 1:250/9999 5",
       "\xFE Command: Generate AREAS.BBS\n\xFE First Area: 150\n\xFE First Last: 250\n"
       "\xFE AKA Address: 1:250/9999\n\xFE Start at character: 5\n"},
      {"TIC", "\xFE Command: Process TIC files.\n"},
      {"MDELETE L", "\xFE Command: Delete a list of Message Areas\n\xFE Input File: L\n\xFE Start at character: 1\n"},
      {"MCOMPRESS 3", "\xFE Command: Delete a list of Message Areas\n\xFE Range Start: 3\n\xFE Range End: 0\n"},
  };
  for (const Case& c : cases) {
    // The exit code is left unchecked here; CommandTable covers the codes.
    Run(c.line);
    EXPECT_EQ(c.echo, env_.out) << c.line;
  }
}

// Numbers that would wrap into another area, a LOG size with a suffix, an
// address that is none: refused before anything runs, with the word as
// typed and what it would have meant.
TEST_F(DispatchTest, NumbersOutOfRangeAreRefused) {
  // The rows sit just past the limits or well beyond them. As a uint16_t, 65536 would become area
  // 0 and 99999 area 34463; as an int16_t, 40000 would turn negative, hence the lower limit of
  // 32767 for MCOMPRESS and AREASBBS. The suffixes count in 1024s: 64k is 64 * 1024 = 65536 and 2M
  // is 2 * 1048576 = 2097152.
  struct Case {
    const char* line;
    // A part of the message is enough, since the text around it isn't pinned by this test.
    const char* says;
  } cases[] = {
      {"FCOPY 1 99999", "area 99999 is outside 1-65535"},
      {"FCOPY 0 5", "area 0 is outside 1-65535"},
      {"MCOPY 1 5 70000", "area 70000 is outside 1-65535"},
      {"FMOVE 1 65536", "area 65536 is outside 1-65535"},
      {"FSET DELETED ON 1 -1", "area -1 is outside 1-65535"},
      {"FJUSTIFY LEFT 30 1 99999", "area 99999 is outside 1-65535"},
      {"GIF 5 99999", "area 99999 is outside 1-65535"},
      {"FIMPORT L 1 100000", "area 100000 is outside 1-65535"},
      {"MCOMPRESS 40000", "area 40000 is outside 1-32767"},
      {"AREASBBS 1 40000 1:250/9999", "area 40000 is outside 1-32767"},
      {"AREASBBS 1 10 banana", "banana is no FidoNet address"},
      {"LOG 64k", "the LOG size 64k is no number of bytes (64k is 65536: write LOG 65536)"},
      {"LOG 2M", "the LOG size 2M is no number of bytes (2M is 2097152: write LOG 2097152)"},
      {"LOG 100x", "the LOG size 100x is no number of bytes; nothing was changed."},
      {"LOG -5", "the LOG size -5 is no number of bytes"},
  };
  for (const Case& c : cases) {
    env_.out.clear();
    EXPECT_EQ(6, Run(c.line)) << c.line;
    EXPECT_EQ("", call_) << c.line;
    EXPECT_NE(std::string::npos, env_.out.find(c.says)) << c.line << ": " << env_.out;
  }
  // The other side of each limit: the highest numbers still accepted, an address with point and
  // domain, and the very LOG size that the refusal of 64k tells the user to write.
  for (const char* ok : {"FCOPY 1 65535", "MCOMPRESS 1 32767", "AREASBBS 1 10 2:280/464.1@fidonet", "LOG 65536"}) {
    EXPECT_EQ(0, Run(ok)) << ok;
    EXPECT_NE("", call_) << ok;
  }
}

TEST_F(DispatchTest, OverlongTextWordsAreRefusedBeforeAnything) {
  // 255 characters is the shortest length refused; the end of this test shows that 254 still
  // passes.
  const std::string big(255, 'x');
  for (const std::string& line : {"DUPESEARCH " + big, "MIMPORT " + big + " 1 2", "LOG 5 " + big,
                                  "AREASBBS 1 2 " + big, "ARCCOMMENT a " + big}) {
    // The code is 1, not the 6 of a bad word. AREASBBS gives 1 as well, although 255 times x is no
    // address either, so the length is checked before the meaning. The message keeps 12 characters
    // of the line to stay readable.
    EXPECT_EQ(1, Run(line)) << line.substr(0, 12);
    EXPECT_EQ("", call_);
  }
  // 15 comes from the recorder, so the longest allowed word did reach dupe_search.
  EXPECT_EQ(15, Run("DUPESEARCH " + std::string(254, 'x')));
  EXPECT_NE("", call_);
}

TEST_F(DispatchTest, HelpScreens) {
  // help is called without Run, so this test has to clear env_.out itself between screens. Nothing
  // has been printed yet at this point, as each test gets a new fixture.
  help("Fcopy");
  // The mixed case of Fcopy shows that lookup ignores case. The expected text starts with the
  // newline help prints itself and ends with the range note put in place of its marker.
  EXPECT_EQ(
      "\nCommand: FCOPY\n\n"
      "  Desc.: Useful for setting up groups of file areas that all have simular\n"
      "         properties, like security level, flags and paths.  By setting up a\n"
      "         single area first you can then copy it to as many others as you like.\n\n"
      "  Usage: MOSSRAKE FCOPY <source> <range_start> [<range_end>]\n\n"
      "              <source> is the file area to copy\n"
      "         <range_start> is the area number you wish to be the first copied to\n"
      "           <range_end> is the last area number you wish to be copied to.\n\n"
      "Example: MOSSRAKE FCOPY 75 76 85\n\n"
      "   Note: if <range_start> is specified but <range_end> is not, the <source> is\n"
      "         copied only to the area specified in <range_start>.\n\n",
      env_.out);
  env_.out.clear();
  help("mcompress");
  EXPECT_EQ(
      "\nCommand: MCOMPRESS\n\n"
      "  Desc.: Removes spaces from message areas list in a given range\n\n"
      "  Usage: MOSSRAKE MCOMPRESS [<range_start> [<range_end>]]\n\n"
      "         <range_start> first area.\n"
      "           <range_end> last area.\n\n"
      "Example: MOSSRAKE MCOMPRESS\n\n"
      "Example: MOSSRAKE MCOMPRESS 150 500\n\n",
      env_.out);
  env_.out.clear();
  help("TIC");
  EXPECT_EQ("\nCommand: TIC\n\n  Desc.: Imports a file from a Fidonet TIC file.\n\n"
            "  Usage: MOSSRAKE TIC\n\nExample: MOSSRAKE TIC\n\n",
            env_.out);
  const char* general =
      "\nUsage: MOSSRAKE <COMMAND> <OPTIONS>\n\n"
      "Commands: FCOPY <source> <range_start> [<range_end>]\n"
      "          MCOPY <source> <range_start> [<range_end>]\n"
      "          FMOVE <source> <destination>\n"
      "          MMOVE <source> <destination>\n"
      "          FSET <flag> <state> <range_start> [<range_end>]\n"
      "          FJUSTIFY <type> [<length>] [<range_start>] [<range_end>]\n"
      "          MJUSTIFY <type> [<length>] [<range_start>] [<range_end>]\n"
      "          FIMPORT <file> <source> <destination>\n"
      "          MIMPORT <file> <source> <destination>\n"
      "          MDELETE <file> [<offset>]\n"
      "          MCOMPRESS [<range_start> [<range_end>]]\n"
      "          GIF <range_start> [<range_end>] [<comment>] [<new>]\n"
      "          LOG <size> [<path>]\n"
      "          FIXONLINE <node> <program_name>\n"
      "          ARCCOMMENT <source> [<path>]\n"
      "          DUPESEARCH <source> [DELETE] [EXCLUDE]\n"
      "          AREASBBS <range_start> <range_end> <AKA Address> [<start>]\n"
      "          TIC\n\n"
      "For more help please type MOSSRAKE <COMMAND> ?\n";
  // FCOPYX makes sure that a word which merely starts like a command isn't taken for it.
  for (const char* word : {"", "XYZ", "FCOPYX"}) {
    env_.out.clear();
    help(word);
    EXPECT_EQ(general, env_.out) << word;
  }
  // Every command word has its own screen that names it.
  for (const char* word : {"FCOPY", "MCOPY", "FMOVE", "MMOVE", "FSET", "FJUSTIFY", "MJUSTIFY", "GIF",
                           "DESC", "LOG", "FIXONLINE", "ARCCOMMENT", "DUPESEARCH", "MIMPORT",
                           "FIMPORT", "AREASBBS", "TIC", "HATCH", "MDELETE", "MCOMPRESS"}) {
    env_.out.clear();
    help(word);
    // Position 0 means the output begins with this heading. The blank line after the word rules
    // out a screen for a longer word with the same start.
    EXPECT_EQ(0u, env_.out.find(std::string("\nCommand: ") + word + "\n\n")) << word;
  }
}

}  // namespace
}  // namespace mr

namespace mr {
namespace {

// One command table: every row has its help screen and its place in the
// manual page, every screen (but DESC, which has no command) has its row.
TEST(CommandTable, AgreesWithTheHelpScreensAndTheManualPage) {
  const std::vector<std::string> words = CommandWords();
  // A new row in the table needs this number raised, besides a screen and an entry in the manual
  // page.
  EXPECT_EQ(21u, words.size());
  const std::string manual = ReadFile(std::string(MOSSRAKE_SOURCE_DIR) + "/docs/mossrake.1");
  const std::string list = CommandList();
  for (const std::string& w : words) {
    EXPECT_TRUE(HasScreen(w)) << w;
    // .B is the manual page macro for bold, so the word has to be set as a command there; a
    // mention in running text doesn't count.
    EXPECT_NE(std::string::npos, manual.find(".B " + w)) << w << " is not in the manual page";
    // The spaces on both sides make it a whole word in the list, so a command can't pass by being
    // part of a longer one.
    EXPECT_NE(std::string::npos, list.find("  " + w + " ")) << w;
  }
  // The opposite direction: these words are spelled out here, so a row that drops out of the table
  // is noticed, which the loop above can't do.
  for (const char* screen : {"FCOPY", "MCOPY", "FMOVE", "MMOVE", "FSET", "FJUSTIFY", "MJUSTIFY", "GIF", "LOG", "FIXONLINE",
                             "ARCCOMMENT", "DUPESEARCH", "MIMPORT", "FIMPORT", "AREASBBS", "TIC", "HATCH", "MDELETE", "MCOMPRESS"})
    EXPECT_NE(words.end(), std::find(words.begin(), words.end(), screen)) << screen;
  // The words are padded to eleven columns: TIC with eight spaces, FIMPORT with four. A wider
  // column changes these two expectations.
  EXPECT_NE(std::string::npos, list.find("TIC        [DRYRUN]"));
  EXPECT_NE(std::string::npos, list.find("FIMPORT    <file> <source> <destination> [YES|NO]"));
  EXPECT_NE(std::string::npos, list.find("  HATCH ")) << "--help lists HATCH, the usage screen does not";
}

}  // namespace
}  // namespace mr
