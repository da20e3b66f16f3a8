/*
 * Prints the help screen of a command, or the general usage when the word has none. The screens
 * are arrays of text pieces ended by nullptr. help looks a word up through ScreenOf, which asks
 * the command table first and then a short list of words that have a screen but no command, and
 * Print sends the pieces to the console one by one. A marker entry in a screen makes Print insert
 * the shared range note at that place.
 */
#include "shell/help.h"

#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/env.h"
#include "shell/dispatch.h"

namespace mr {

namespace {
// The screens of FCOPY, MCOPY, FSET, FJUSTIFY, MJUSTIFY and GIF all show this note, so a change
// here alters six of them. It must not contain kRange itself, or Print would call itself without
// end.
const char* const kRangeNote[] = {
    "   Note: if <range_start> is specified but <range_end> is not, the <source> is\n",
    "         copied only to the area specified in <range_start>.\n\n",
    nullptr};

// nullptr ends a screen; kRange stands for the two lines of the range note.
const char kRange[] = "";

}  // namespace

namespace screens {

// Each piece carries its own newlines, as Print adds none; the blank line above the heading comes
// from help. The dispatch test compares this screen letter for letter, so any edit has to be made
// there too. The example gives fcopy(75,76,85): area 75 is the source and 76 to 85, ten areas, are
// the targets.
const char* const kFcopy[] = {
    "Command: FCOPY\n\n",
    "  Desc.: Useful for setting up groups of file areas that all have simular\n",
    "         properties, like security level, flags and paths.  By setting up a\n",
    "         single area first you can then copy it to as many others as you like.\n\n",
    "  Usage: MOSSRAKE FCOPY <source> <range_start> [<range_end>]\n\n",
    "              <source> is the file area to copy\n",
    "         <range_start> is the area number you wish to be the first copied to\n",
    "           <range_end> is the last area number you wish to be copied to.\n\n",
    "Example: MOSSRAKE FCOPY 75 76 85\n\n",
    kRange,
    nullptr};

// Same order of words as FCOPY: the source first, then the range copied to. With the end left out,
// MCOPY 75 76 has the single target 76.
const char* const kMcopy[] = {
    "Command: MCOPY\n\n",
    "  Desc.: Useful for setting up groups of message areas that all have simular\n",
    "         properties, like security level and flags.  By setting up a single\n",
    "         area first you can then copy it to as many others as you like.\n\n",
    "  Usage: MOSSRAKE MCOPY <source> <range_start> [<range_end>]\n\n",
    "              <source> is the message area to copy.\n",
    "         <range_start> is the area number you wish to be the first copied to.\n",
    "           <range_end> is the last area number you wish to be copied to.\n\n",
    "Example: MOSSRAKE MCOPY 75 76 85\n\n",
    kRange,
    nullptr};

// There is one destination and no range, so the shared note is not used. The note given instead
// warns that an area already at the destination is lost.
const char* const kFmove[] = {
    "Command: FMOVE\n\n",
    "  Desc.: An easier way to move file areas around.\n\n",
    "  Usage: MOSSRAKE FMOVE <source> <destination>\n\n",
    "              <source> is the file area to move.\n",
    "         <destination> is the area number you wish to move it to.\n\n",
    "Example: MOSSRAKE FMOVE 75 76\n\n",
    "   Note: This function copies over any area that already exists\n",
    "         in the destination.\n\n",
    nullptr};

// Kept apart from FMOVE's screen because the heading, usage and example must name the command
// itself; the test looks for that heading.
const char* const kMmove[] = {
    "Command: MMOVE\n\n",
    "  Desc.: An easier way to move message areas around.\n\n",
    "  Usage: MOSSRAKE MMOVE <source> <destination>\n\n",
    "              <source> is the message area to move.\n",
    "         <destination> is the area number you wish to move it to.\n\n",
    "Example: MOSSRAKE MMOVE 75 76\n\n",
    "   Note: This function copies over any area that already exists\n",
    "         in the destination.\n\n",
    nullptr};

// The flag words listed here are matched by Dispatch and turned into bits, MISSING into 32 for
// instance, so the example arrives as fset(32,0,85,93). A flag added to the command has to be
// added to this list by hand.
const char* const kFset[] = {
    "Command: FSET\n\n",
    "  Desc.: This allows you to set the file flags on all files in a given file\n",
    "         area(s).  This is useful for CD-ROM areas when you wish to change the\n",
    "         CD that is currently on-line.  You can first set the current CD areas\n",
    "         to have the MISSING flag ON, then set the new CD areas with MISSING\n",
    "         flag OFF.\n\n",
    "  Usage: MOSSRAKE FSET <flag> <state> <range_start> [<range_end>]\n\n",
    "                <flag> is one of the following: DELETED, UNLISTED, FREE,\n",
    " \t\t\tLOCKED, NOTAVAIL, MISSING, NOTIME.\n",
    "               <state> is either ON or OFF.\n",
    "         <range_start> is the first area number you wish to have changed.\n",
    "           <range_end> is the last area number you wish to have changed.\n\n",
    "Example: MOSSRAKE FSET MISSING OFF 85 93\n\n",
    kRange,
    nullptr};

// The words after the type go by position: the first number is the length, so a range can't be
// given without one. The example arrives as fjustify(2,30,75,83); with RIGHT alone the length is 0
// and the range is area 1.
const char* const kFjustify[] = {
    "Command: FJUSTIFY\n\n",
    "  Desc.: Just one of those things I had a use for, it justifies the desc.\n",
    "         of a file area to a given length and position.\n\n",
    "  Usage: MOSSRAKE FJUSTIFY <type> [<length>] [<range_start>] [<range_end>]\n\n",
    "                <type> Type of justification, one of the following:\n",
    "                       LEFT, RIGHT, CENTER.\n",
    "              <length> how many characters to pad the title.\n",
    "         <range_start> is the first area number you wish to have changed.\n",
    "           <range_end> is the last area number you wish to have changed.\n\n",
    "Example: MOSSRAK FJUSTIFY RIGHT 30 75 83\n\n",
    kRange,
    nullptr};

// LEFT, RIGHT and CENTER reach the routine as 1, 2 and 3. MJUSTIFY CENTER 30 75 thus becomes
// mjustify(3,30,75,75), the missing end taken from the start.
const char* const kMjustify[] = {
    "Command: MJUSTIFY\n\n",
    "  Desc.: Just one of those things I had a use for, it justifies the desc.\n",
    "         of a message area to a given length and position.\n\n",
    "  Usage: MOSSRAKE MJUSTIFY <type> [<length>] [<range_start>] [<range_end>]\n\n",
    "                <type> Type of justification, one of the following:\n",
    " \t\t\t  LEFT, RIGHT, CENTER.\n",
    "              <length> how many characters to pad the title.\n",
    "         <range_start> is the first area number you wish to have changed.\n",
    "           <range_end> is the last area number you wish to have changed.\n\n",
    "Example: MOSSRAKE MJUSTIFY RIGHT 30 75 83\n\n",
    kRange,
    nullptr};

// The optional words are told apart by what they say, so any of them can be left out alone. The
// example becomes gif(75,83,0,1): NO switches the comments off, and without NEW existing
// descriptions are replaced.
const char* const kGif[] = {
    "Command: GIF\n\n",
    "  Desc.: Reads the resolution and number of colors ( optionally the\n",
    "         comment as well ) from a GIF and adds it to RA's file database.\n\n",
    "  Usage: MOSSRAKE GIF <range_start> [<range_end>] [<comments>] [<new>]\n\n",
    "         <range_start> is the first area number you wish to have updated.\n",
    "           <range_end> is the last area number you wish to have updated.\n",
    "             <comment> is either YES or NO\n",
    "                 <new> wether to do only new descriptions or replace all\n",
    "                       descriptions ( defaults to all ). Choices: ALL NEW.\n\n",
    "Example: MOSSRAKE GIF 75 83 NO\n\n",
    kRange,
    nullptr};

// DESC has no row in the command table, so this screen is reached through kOtherScreens. It spells
// out its range note because more text follows in the same paragraph, whereas the shared note ends
// with a blank line.
const char* const kDesc[] = {
    "Command: DESC\n\n",
    "  Desc.: Seaches all archives for files in the [CommentFiles] section add\n",
    "         adds them to RA's file database.\n\n",
    "  Usage: MOSSRAKE DESC <range_start> [<range_end>] [<new>]\n\n",
    "         <range_start> is the first area number you wish to have updated.\n",
    "           <range_end> is the last area number you wish to have updated.\n",
    "                 <new> wether to do only new desctions or replace all\n",
    "                       descriptions ( defaults to all ). Choices: ALL NEW.\n\n",
    "Example: MOSSRAKE DESC 75 83\n\n",
    "   Note: if <range_start> is specified but <range_end> is not, the <source> is\n",
    "         copied only to the area specified in <range_start>.  Also, if\n",
    "         <range_start> is 0, a list of install archivers will be displayed\n\n",
    nullptr};

// The size is a plain count of bytes: the example means 35 bytes, and 64k is refused with the
// advice to write 65536. Without a path the search starts at the current directory, passed as a
// single dot.
const char* const kLog[] = {
    "Command: LOG\n\n",
    "  Desc.: Seaches the a path for all RA.LOG files and then trims them down to\n",
    "         the specified size.\n\n",
    "  Usage: MOSSRAKE LOG <size> [<path>]\n\n",
    "         <size> size in bytes you wish the log to be.\n",
    "         <path> is the path to start the search on.\n\n",
    "Example: MOSSRAKE LOG 35 F:\\RA\n\n",
    "   Note: If given a path, the program will seach all subdirectories in this\n",
    "         path, but nothing above it.\n\n",
    nullptr};

// Both words are required, the node as a number and the program as text: FIXONLINE 1 GAME calls
// fix_online(1,GAME).
const char* const kFixonline[] = {
    "Command: FIXONLINE\n\n",
    "  Desc.: Replaces the description in the USERON.BBS file for a door that is\n",
    "         run with a user defined description.\n\n",
    "  Usage: MOSSRAKE FIXONLINE <node> <program>\n\n",
    "            <node> which node should be changed.\n",
    "         <program> the name of the program.\n\n",
    "Example: MOSSRAKE 1 OOII\n\n",
    nullptr};

// The path may be left out and is then passed as a dot, so the subdirectories of the current
// directory are searched as well. The doubled backslash in the example prints as one.
const char* const kArccomment[] = {
    "Command: ARCCOMMENT\n\n",
    "  Desc.: Searchs a directory and all subdirectories for any archive files \n",
    "         and replaces the comments in them with a new one.\n\n",
    "  Usage: MOSSRAKE ARCCOMMENT <file> [<path>]\n\n",
    "         <file> the new comment file.\n",
    "         <path> the starting path.\n\n",
    "Example: MOSSRAKE ARCCOMMENT GREETS.ASC F:\\FILES\n\n",
    nullptr};

// DELETE and EXCLUDE are separate switches, accepted in either order, and both are off unless
// named. What the routine returns becomes the exit code of the run, so a batch file can act on it.
const char* const kDupesearch[] = {
    "Command: DUPESEARCH\n\n",
    "  Desc.: Searchs RA's file bases for duplicate uploads after the file\n",
    "         has been accepted.\n\n",
    "  Usage: MOSSRAKE DUPESEARCH <file> [<delete>]\n\n",
    "          <file> the file to check for duplicates this can also be a\n",
    "\t\t  a wild card match, such that all files in a given\n",
    "                 directory can be checked.\n",
    "        <delete> if DELETE is passed the file will be deleted.\n\n",
    "Example: MOSSRAKE DUPESEARCH F:\\FILES\\TEST.ZIP EXCLUDE\n",
    " \t  MOSSRAKE DUPESEARCH F:\\FILES\\*.* DELETE\n\n",
    nullptr};

// The two numbers do different jobs even when equal, as in the example: the first names the
// template, the second the place where the imported areas begin.
const char* const kMimport[] = {
    "Command: MIMPORT\n\n",
    "  Desc.: Adds message areas to RA from a list in a text file.\n\n",
    "  Usage: MOSSRAKE MIMPORT <file> <source> <destination>\n\n",
    "                <file> the file to read the list of areas to import from.\n",
    "              <source> the source area to use as a template.\n",
    "\t  <destination> the first area to place the imported areas to.\n\n",
    "Example: MOSSRAKE MIMPORT F:\\FILES\\FIDONET.NA 250 250\n\n",
    nullptr};

// The last word is optional and counts as NO when left out: FIMPORT L 1 2 passes 0, and with yes
// it passes 1.
const char* const kFimport[] = {
    "Command: FIMPORT\n\n",
    "  Desc.: Adds file areas to RA from a list in a text file.\n\n",
    "  Usage: MOSSRAKE FIMPORT <file> <source> <destination> [<add dir name>]\n\n",
    "                <file> the file to read the list of areas to import from.\n",
    "              <source> the source area to use as a template.\n",
    "\t  <destination> the first area to place the imported areas to.\n",
    "        <add dir name> YES or NO, whether to place the area name at the \n",
    "                       end of the file path.\n\n",
    "Example: MOSSRAKE FIMPORT F:\\FILES\\TEST.LST 250 250\n\n",
    nullptr};

// Areas here go up to 32767, not to 65535 as for the copy commands, because the routine takes them
// as int16_t. A left out start is passed as 0.
const char* const kAreasbbs[] = {
    "Command: AREASBBS\n\n",
    "  Desc.: Generates a AREAS.BBS for FastEcho 1.4.\n\n",
    "  Usage: MOSSRAKE AREASBBS <range_start> <range_end> <aka address> [<start>]\n\n",
    "         <range_start> the first RA message base to export.\n",
    "           <range_end> the last RA message base to export.\n",
    "         <aka address> the network address for the hub.\n",
    "               <start> starts at the nth character for the message base name.\n\n",
    "Example: MOSSRAKE AREASBBS 150 250 1:250/9999 5\n\n",
    nullptr};

// The dispatch test compares this text whole. The DRYRUN word appears in the line for --help, not
// in this screen.
const char* const kTic[] = {
    "Command: TIC\n\n",
    "  Desc.: Imports a file from a Fidonet TIC file.\n\n",
    "  Usage: MOSSRAKE TIC\n\n",
    "Example: MOSSRAKE TIC\n\n",
    nullptr};

// A text runs on until the next keyword in capitals, so no quotes are needed: the example's
// description is Nodediff for day 023. A capital DESC, LDESC or REPLACES inside a text would end
// it, while a lower case one stays part of it.
const char* const kHatch[] = {
    "Command: HATCH\n\n",
    "  Desc.: Sends a local file into a file echo: copies it into the area,\n",
    "         enters it in the file base and sends a TIC to every link.\n\n",
    "  Usage: MOSSRAKE HATCH <area> <file> [REPLACES <name>] [LDESC <text>] DESC <text>\n\n",
    "             <area> the echo tag (its section in MOSSFERN.INI).\n",
    "             <file> the file to send.\n",
    "   REPLACES <name> the file (wildcards allowed) it replaces.\n",
    "       LDESC <text> a line of its long description (as often as\n",
    "                    there are lines).\n",
    "        DESC <text> its description: the words up to the next\n",
    "                    REPLACES, LDESC or DESC in capitals; the three\n",
    "                    come in any order.\n\n",
    "Example: MOSSRAKE HATCH NODEDIFF NODEDIFF.A23 DESC Nodediff for day 023\n\n",
    nullptr};

// In the example just SUBJECT is given, so the sender is the sysop and the addressee All. The
// defaults named here have to be kept in step with the command by hand.
const char* const kPost[] = {
    "Command: POST\n\n",
    "  Desc.: Posts a text file into a JAM message area, as a local\n",
    "         message of the area's type (echomail: with a tear and an\n",
    "         Origin line, and ECHOMAIL.JAM told).\n\n",
    "  Usage: MOSSRAKE POST <area> <file> [FROM <name>] [TO <name>] [SUBJECT <text>]\n\n",
    "           <area> the message area (its number in MESSAGES.RA).\n",
    "           <file> the text (CP437, at most 64 KiB).\n",
    "    FROM <name> the sender; the sysop of CONFIG.RA by default.\n",
    "      TO <name> the addressee; All by default.\n",
    " SUBJECT <text> the subject; the file's name by default.\n\n",
    "Example: MOSSRAKE POST 3 RULES.TXT SUBJECT The rules of this echo\n\n",
    nullptr};

// The two usages differ in who gives the orders: without an address they come from netmail, with
// one they come from the command line. The example links NODEDIFF, unlinks WINDOWS and then
// queries, all for 2:280/500.
const char* const kFilefix[] = {
    "Command: FILEFIX\n\n",
    "  Desc.: Answers the FileFix requests that came by netmail; with an\n",
    "         address, changes which file echoes that link has, as its\n",
    "         robot would: the areas' Links= in MOSSFERN.INI.\n\n",
    "  Usage: MOSSRAKE FILEFIX [DRYRUN]\n",
    "         MOSSRAKE FILEFIX <address> <command>...\n\n",
    "          DRYRUN says what the requests would do, writes nothing.\n",
    "         <address> the link (a line of [Links]).\n",
    "         <command> +TAG or TAG (link; * and ? match), -TAG (unlink; -* all),\n",
    "                   %LIST, %QUERY, %UNLINKED, %PAUSE, %RESUME, %HELP,\n",
    "                   %RESEND <file> <tag> (the file sent to it again).\n\n",
    "Example: MOSSRAKE FILEFIX 2:280/500 +NODEDIFF -WINDOWS %QUERY\n\n",
    nullptr};

// The offset counts from one and is passed counting from zero: 3 becomes 2, and leaving it out
// gives 0, the start of the name.
const char* const kMdelete[] = {
    "Command: MDELETE\n\n",
    "  Desc.: Deletes message areas in a given list\n\n",
    "  Usage: MOSSRAKE MDELETE <file> [<offset>]\n\n",
    "           <file> the list of areas.\n",
    "         <offset> where in the RA message base name to start the compare.\n\n",
    "Example: MOSSRAKE MEDELETE FIDONONE.NO\n\n",
    nullptr};

// The nested brackets mean that an end can't be given without a start. A left out end is passed as
// 0 and not as a copy of the start, unlike FCOPY: MCOMPRESS 3 echoes 3 and 0. The dispatch test
// compares this screen whole.
const char* const kMcompress[] = {
    "Command: MCOMPRESS\n\n",
    "  Desc.: Removes spaces from message areas list in a given range\n\n",
    "  Usage: MOSSRAKE MCOMPRESS [<range_start> [<range_end>]]\n\n",
    "         <range_start> first area.\n",
    "           <range_end> last area.\n\n",
    "Example: MOSSRAKE MCOMPRESS\n\n",
    "Example: MOSSRAKE MCOMPRESS 150 500\n\n",
    nullptr};

// Shown for an empty or unknown word. The list is typed by hand and isn't built from the command
// table, so a new row doesn't appear here by itself; --help uses CommandList for that. The
// dispatch test holds a full copy of this text.
const char* const kGeneral[] = {
    "Usage: MOSSRAKE <COMMAND> <OPTIONS>\n\n",
    "Commands: FCOPY <source> <range_start> [<range_end>]\n",
    "          MCOPY <source> <range_start> [<range_end>]\n",
    "          FMOVE <source> <destination>\n",
    "          MMOVE <source> <destination>\n",
    "          FSET <flag> <state> <range_start> [<range_end>]\n",
    "          FJUSTIFY <type> [<length>] [<range_start>] [<range_end>]\n",
    "          MJUSTIFY <type> [<length>] [<range_start>] [<range_end>]\n",
    "          FIMPORT <file> <source> <destination>\n",
    "          MIMPORT <file> <source> <destination>\n",
    "          MDELETE <file> [<offset>]\n",
    "          MCOMPRESS [<range_start> [<range_end>]]\n",
    "          GIF <range_start> [<range_end>] [<comment>] [<new>]\n",
    "          LOG <size> [<path>]\n",
    "          FIXONLINE <node> <program_name>\n",
    "          ARCCOMMENT <source> [<path>]\n",
    "          DUPESEARCH <source> [DELETE] [EXCLUDE]\n",
    "          AREASBBS <range_start> <range_end> <AKA Address> [<start>]\n",
    "          TIC\n\n",
    "For more help please type MOSSRAKE <COMMAND> ?\n",
    nullptr};

}  // namespace screens

namespace {

using namespace screens;

// Holds plain pointers to arrays that last as long as the program, so nothing here needs freeing.
struct Screen {
  const char* word;
  // The array must end with nullptr, as no length is stored beside it.
  const char* const* lines;
};

// Screens of words that are no command; the commands' come from their rows.
const Screen kOtherScreens[] = {
    {"DESC", kDesc},
};

// The command table goes first, so if a word stood in both places, its row would win. The result
// is nullptr when neither knows the word; help and HasScreen both depend on that.
const char* const* ScreenOf(const std::string& word) {
  if (const char* const* s = CommandScreen(word)) return s;
  // Case is ignored here as it is for commands, so desc finds its screen too.
  for (const Screen& s : kOtherScreens)
    if (EqualNoCase(word, s.word)) return s.lines;
  return nullptr;
}

// Walks the array up to its nullptr, so a screen without that end would be read past its last
// entry. lines itself must not be null; help sees to this by falling back to kGeneral.
void Print(const char* const* lines) {
  for (; *lines; ++lines) {
    // This compares addresses, not texts: an entry counts as the marker just when it is kRange
    // itself. Writing the marker as a string literal in a screen would not bring up the note.
    if (*lines == kRange) {
      Print(kRangeNote);
      // Skips the output below, so the marker is replaced by the note and not printed along with
      // it.
      continue;
    }
    console().Summary(*lines);  // help text is never a problem line, whatever its words
  }
}

}  // namespace

// True for DESC as well, so a yes doesn't mean that the word can be run as a command.
bool HasScreen(const std::string& command) { return ScreenOf(command) != nullptr; }

// Gives no sign of whether the word was known: an unknown one simply gets the general usage. A
// caller that needs the difference asks HasScreen.
void help(const std::string& command) {
  // Printed here once so that every screen, the general one included, starts after a blank line
  // without holding it in its own text.
  console().Summary("\n");
  const char* const* s = ScreenOf(command);
  Print(s ? s : kGeneral);
}

}  // namespace mr
