/*
 * Turns the command line, the environment, mossrake.ini and CONFIG.RA into the global config, then
 * passes the command words to Dispatch. RunOptions has to come first: it strips the options and
 * enters the settings directory, and StartUp then opens mossrake.ini by its bare name. RunMossrake
 * dispatches when StartUp returns 0. A failure prints its reason through console().End and travels
 * back up as the exit code, 1 for settings and 2 for a bad option.
 */
#include "shell/startup.h"

#include <cstring>

#include "common/config.h"
#include "common/gopen.h"
#include "common/ini.h"
#include "common/ranames.h"
#include "common/records.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/error.h"
#include "shell/help.h"

namespace mr {

const std::string kBanner = Bullet("MOSSRAKE " MOSSRAKE_VERSION " - RemoteAccess 2.x maintenance utility\n");

// Returns 1 so that StartUp can print the reason and leave in one statement.
static int Refuse(const std::string& what) {
  console().End(Bullet("Error - ") + what + "\n");
  return 1;
}

// [Drives] maps DOS drive letters onto Linux directories.
static void LoadDrives(const IniFile& ini) {
  // Letters from an earlier call must not outlive an ini file that no longer names them; a letter
  // with no entry, or an empty one, stays unmapped.
  env().ClearDrives();
  for (char c = 'A'; c <= 'Z'; ++c) {
    std::string dir;
    if (IniText(ini, "Drives", std::string(1, c), &dir, 254) == 1 && !dir.empty())
      env().SetDrive(c, dir);
  }
}

int StartUp() {
  const IniRef loaded = LoadIni("mossrake.ini");
  // Stands in when mossrake.ini can't be loaded, so the lookups below find nothing and the
  // defaults apply. loaded must outlive ini, which may refer into it.
  const IniFile none;
  const IniFile& ini = loaded ? *loaded : none;
  LoadDrives(ini);
  // Besides clearing old values, the zeros end the two base paths, which are copied in at the
  // bottom without a terminator.
  memset(&config, 0, sizeof config);
  std::string ra;
  // A set RA wins over the ini file, even when it is empty. The limit of 59 leaves room for the
  // terminator, which memcpy brings along as the extra byte.
  if (env().GetEnv("RA", &ra)) {
    if (ra.size() > 59) return Refuse("the RA variable is longer than 59 characters: " + ra);
    memcpy(config.RAPath, ra.c_str(), ra.size() + 1);
  } else {
    int r = IniString(ini, "Defaults", "RAPath", config.RAPath, 59);
    if (r == -7) return Refuse("RAPath in mossrake.ini is longer than 59 characters.");
    if (r != 1) strcpy(config.RAPath, ".");
  }
  // Set before the lookup, because a missing key leaves the value alone.
  config.FileTimeOut = 60;
  IniLong(ini, "Defaults", "SharedFileTimeOut", &config.FileTimeOut);
  IniString(ini, "Defaults", "TempDirectory", config.TempDir, 254);

  std::unique_ptr<File> f = g_open(ConfigRaPath(), "rb", kDenyNone, config.FileTimeOut);
  if (!f) {
    // Which Linux file was looked for: a wrong [Drives] line shows here.
    std::string tried;
    const std::string looked = env().MapAbsolute(ConfigRaPath(), &tried) ? "          (looked for " + tried + ")\n" : "";
    console().End(Bullet("Error - could not find the RA config, make syre that either you are in\n") +
              "          the RA root directory or the RA enviorment variable is set.\n" + looked);
    return 1;
  }
  uint8_t buf[CONFIGrecord::kSize];
  // A CONFIG.RA shorter than the record is accepted: the bytes it lacks stay zero, so a file cut
  // at 1000 bytes yields an empty file base path.
  memset(buf, 0, sizeof buf);
  f->Read(buf, sizeof buf);
  f.reset();
  CONFIGrecord rec;
  Decode(buf, &rec);
  // A path of 60 characters, or a damaged length byte, has no room for its
  // terminator: refusing it is better than a cut path naming another place.
  LText<60> fb = rec.FileBasePath(), mb = rec.MsgBasePath();
  if (fb.len > 59) return Refuse("CONFIG.RA holds a file base path longer than 59 characters.");
  if (mb.len > 59) return Refuse("CONFIG.RA holds a message base path longer than 59 characters.");
  memcpy(config.FileBasePath, fb.chars.data(), fb.len);
  memcpy(config.MessageBasePath, mb.chars.data(), mb.len);
  return 0;
}

namespace {

const char kUsageLine[] = "Usage: mossrake [-c DIR] [-q] COMMAND [WORDS]\n";

void PrintHelp() {
  console().Summary(kBanner);
  console().Summary(std::string("\n") + kUsageLine + "\nCommands:\n" + CommandList());
  console().Summary("\nRun it in the directory that holds mossrake.ini (and MOSSFERN.INI for TIC).\n"
                "The RA variable, or RAPath in [Defaults], names the directory of CONFIG.RA;\n"
                "[Drives] maps DOS drive letters to Linux directories (C=/srv/bbs/c).\n"
                "\nOptions before the command (getopt style; -- ends them):\n"
                "  -c DIR, --config DIR  the directory of mossrake.ini and MOSSFERN.INI\n"
                "                        (or MOSSRAKE_HOME); cron needs no cd\n"
                "  -q, --quiet           print only what goes to standard error (problems,\n"
                "                        warnings, the ends of runs) and then the TIC summary\n"
                "  -h, --help            this text;  -V, --version  the version\n"
                "Standard output: progress, echo lines, screens and notes.\n"
                "Quote the ? of COMMAND \"?\", or use help COMMAND or COMMAND --help.\n"
                "\nExit codes: 0 done; 1 CONFIG.RA not read; 2 no or unknown command, or a bad\n"
                "option; 3 a help screen; 4 some work could not be done (each cause printed);\n"
                "5 another run holds the tree; 6 a word was refused, nothing done;\n"
                "DUPESEARCH: 15 a duplicate (or no FILES.RA), 0 none.\n"
                "See mossrake(1).\n");
}

int BadOption(const std::string& what) {
  console().End(Bullet(what) + "\n" + kUsageLine);
  return 2;
}

}  // namespace

// The index i counts the words used up; they are erased at the end, so a refusal leaves words as
// it was. With -q -c /srv TIC, -c also takes /srv, i stops at 3 and TIC remains.
bool ParseOptions(std::vector<std::string>* words, Options* o, int* exit_code) {
  // Read first, so a directory given by option replaces it.
  env().GetEnv("MOSSRAKE_HOME", &o->home);
  size_t i = 0;
  auto need_dir = [&](const std::string& opt) {
    *exit_code = BadOption("Error - " + opt + " needs the directory that holds mossrake.ini.");
    return false;
  };
  for (; i < words->size(); ++i) {
    const std::string& w = (*words)[i];
    if (w == "--") {
      ++i;
      break;
    }
    // A lone - also stops here. Words after the command are left for it, even those that start
    // with a dash.
    if (w.size() < 2 || w[0] != '-') break;  // the command word
    if (w.compare(0, 2, "--") == 0) {
      // For --config=/srv, eq is 8 and name is --config; without an = sign, eq is npos and name is
      // the whole word. The switches below demand npos, so --quiet=1 is refused as unknown.
      const size_t eq = w.find('=');
      const std::string name = w.substr(0, eq);
      if (name == "--config") {
        if (eq != std::string::npos) {
          o->home = w.substr(eq + 1);
          if (o->home.empty()) return need_dir("--config");
        } else {
          if (i + 1 >= words->size()) return need_dir("--config");
          o->home = (*words)[++i];
        }
      } else if (eq == std::string::npos && name == "--quiet") {
        o->quiet = true;
      } else if (eq == std::string::npos && name == "--help") {
        o->help = true;
      } else if (eq == std::string::npos && name == "--version") {
        o->version = true;
      } else {
        *exit_code = BadOption("Unknown option " + w + ".");
        return false;
      }
      continue;
    }
    // Short options, bundled as getopt takes them: -qc DIR, -cDIR.
    for (size_t k = 1; k < w.size(); ++k) {
      const char c = w[k];
      if (c == 'q') {
        o->quiet = true;
      } else if (c == 'h') {
        o->help = true;
      } else if (c == 'V') {
        o->version = true;
      } else if (c == 'c') {
        // -c takes the rest of its word, or the next word when nothing follows, and so ends the
        // bundle: -qcDIR sets quiet and home DIR, while -cq names a directory q.
        if (k + 1 < w.size()) {
          o->home = w.substr(k + 1);
        } else {
          if (i + 1 >= words->size()) return need_dir("-c");
          o->home = (*words)[++i];
        }
        break;
      } else {
        *exit_code = BadOption(std::string("Unknown option -") + c + ".");
        return false;
      }
    }
  }
  words->erase(words->begin(), words->begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}

bool RunOptions(std::vector<std::string>* words, int* exit_code) {
  Options o;
  if (!ParseOptions(words, &o, exit_code)) return false;
  if (o.quiet) console().set_quiet(true);
  // Help and version are answered before the directory is entered, so a wrong -c doesn't block
  // them; with both given, help wins.
  if (o.help) {
    PrintHelp();
    *exit_code = 0;
    return false;
  }
  if (o.version) {
    console().Summary("mossrake " MOSSRAKE_VERSION "\n");
    *exit_code = 0;
    return false;
  }
  if (!o.home.empty()) {
    if (int e = env().ChangeDir(o.home)) {
      console().End(Bullet("Error - could not change to the settings directory ") + o.home + " (" + ErrorText(e) + ").\n");
      *exit_code = 1;
      return false;
    }
  }
  return true;
}

int RunMossrake(const std::vector<std::string>& words, const Routines& r) {
  console().Out(kBanner);
  int rc = StartUp();
  if (rc == 0) rc = Dispatch(words, r);
  console().EndLines();
  return rc;
}

}  // namespace mr
