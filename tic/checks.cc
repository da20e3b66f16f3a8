#include "tic/checks.h"

#include <cstdio>

#include "common/command.h"
#include "common/ftnaddr.h"
#include "common/ini.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/wildcard.h"
#include "tic/autocreate.h"
#include "tic/hub.h"
#include "tic/longname.h"
#include "tic/ticfile.h"
#include "tic/ticlog.h"

namespace mr {

namespace {

// A free name for `name` in dir: NAME.EXT, else NAME.001, NAME.002, ...
// (a control byte of a name becomes "_": the quarantine keeps no such name).
std::string FreeName(const std::string& dir, const std::string& raw) {
  std::string name = raw;
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  const SplitPath sp = FnSplit(name);
  FindEntry fe;
  for (int n = 0; n < 1000; ++n) {
    char ext[8];
    snprintf(ext, sizeof ext, ".%03d", n);
    const std::string target = dir + "\\" + (n == 0 ? name : sp.name + ext);
    if (!env().Stat(target, &fe)) return target;
  }
  return "";
}

bool Quarantining(const Tic* t) { return !t->run.bad_tic_dir.empty(); }

// Moves a refused TIC to [Options] BadTICDirectory, never over another file,
// with the reason in the log, and its file beside it (when it names one that
// is there). Without the key both stay where they are.
}  // namespace

void Quarantine(Tic* t, const std::string& reason) {
  if (!Quarantining(t)) return;
  const std::string dir = t->run.bad_tic_dir;
  const std::string target = FreeName(dir, BaseName(t->path));
  const char* moved = t->run.dry_run ? "  Would move the TIC to " : "  Moved the TIC to ";
  if (target.empty() || env().Rename(t->path, target) != 0) {
    ReportProblem("  Could not move the TIC to " + dir + "; it stays (" + reason + ").\n");
    return;
  }
  ReportProblem(moved + target + " (" + reason + ").\n");
  t->run.outcome = TicOutcome::kQuarantined;
  // Its file goes along, so the inbound never keeps an orphan that sets up
  // a name clash for the next TIC of that name.
  // Any name that stays in the inbound directory: a hostile one goes too.
  const std::string name = !t->incoming.empty() ? BaseName(t->incoming) : t->file.file;
  if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
      name.find_first_of("/\\:") != std::string::npos || DosMatch("*.TIC", name))
    return;
  const SplitPath tic = FnSplit(t->path);
  const std::string file = tic.drive + tic.dir + name;
  FindEntry fe;
  if (!env().Stat(file, &fe)) return;
  const std::string file_target = FreeName(dir, name);
  if (file_target.empty() || env().Rename(file, file_target) != 0) {
    ReportProblem("  Could not move " + file + " to " + dir + "; it stays in the inbound.\n");
    return;
  }
  ReportProblem((t->run.dry_run ? "  Would move its file to " : "  Moved its file to ") + file_target + ".\n");
}

// A TIC refused before its file is looked at: said once, kept or quarantined.
void Refuse(Tic* t, const std::string& what, const std::string& reason) {
  ReportProblem("  " + what + (Quarantining(t) ? ".\n" : "; the TIC is kept for the sysop.\n"));
  Quarantine(t, reason);
}

namespace {

// A link sends only with its [Links] line, and with its password unless
// that line says it has none ("-"). False: refused, said and quarantined.
bool LinkMaySend(Tic* t, const std::string& address) {
  const LinkInfo* info = FindLink(t->run.hub, t->sender);
  if (!info) {
    ReportProblem("  " + address + " has no line in [Links] of MOSSFERN.INI: a link sends only with a password.\n");
    Quarantine(t, "password check failed");
    return false;
  }
  if (!info->usable) {
    ReportProblem("  The [Links] line of " + address + " is not usable (see above); its TIC is not taken.\n");
    Quarantine(t, "password check failed");
    return false;
  }
  if (!info->password.empty() && !EqualNoCase(info->password, t->file.pw)) {
    ReportProblem("  Password check failed for " + address + ".\n");
    Quarantine(t, "password check failed");
    return false;
  }
  return true;
}

// The sender of a hub area's TIC must be one of its links that may send,
// with its password, and the TIC must not have passed here before (our AKA
// in its Path) nor be addressed to another system. False: quarantined.
bool HubChecks(Tic* t) {
  const Hub& hub = t->run.hub;
  const std::string& address = t->from_address;
  const FtnAddress& from = t->sender;
  if (!t->sender_ok) {
    ReportProblem("  FROM " + (address.empty() ? std::string("(none)") : address) + " is no FidoNet address; " +
           t->file.area + " takes files only from its links.\n");
    Quarantine(t, "not a link of the area");
    return false;
  }
  const AreaLink* link = FindAreaLink(t->hub_area, from);
  if (!link) {
    ReportProblem("  " + address + " is no link of " + t->file.area + ".\n");
    Quarantine(t, "not a link of the area");
    return false;
  }
  if (!link->sends) {
    ReportProblem("  " + address + " may not send files to " + t->file.area + " (a read-only link).\n");
    Quarantine(t, "the link may not send");
    return false;
  }
  if (!LinkMaySend(t, address)) return false;
  for (const FtnAddress& p : LineAddresses(t->file.raw_lines, "PATH", false)) {
    if (!IsOurs(hub, p)) continue;
    ReportProblem("  The TIC has passed " + FormatFtnAddress(p) + " before (its Path names it): a loop.\n");
    Quarantine(t, "loop");
    return false;
  }
  for (const std::string& line : t->file.raw_lines) {
    std::string value;
    FtnAddress to;
    // "To Sysop Name, 2:5020/2" as some write it; a bare name says nothing;
    // a bare "5020/7" is in our zone.
    if (!KeywordIs(line, "TO", &value) || !ParseFtnAddress(value, &to, hub.on() ? hub.akas[0].zone : 0)) continue;
    if (!hub.on() || IsOurs(hub, to)) continue;
    ReportProblem("  The TIC is addressed to " + FormatFtnAddress(to) + ", not to this system.\n");
    Quarantine(t, "addressed to another system");
    return false;
  }
  return true;
}

// A TIC for a tag MOSSFERN.INI has no section for, while AutoCreate is set:
// a link that may create areas makes one; anyone else's is quarantined.
bool AutoCreate(Tic* t) {
  const Hub& hub = t->run.hub;
  const std::string& address = t->from_address;
  const LinkInfo* info = t->sender_ok ? FindLink(hub, t->sender) : nullptr;
  if (!info || !info->create || !info->usable) {
    ReportProblem("  " + t->file.area + " is no area here, and " + (address.empty() ? std::string("the sender") : address) +
           " may not create areas.\n");
    Quarantine(t, "unknown area");
    return false;
  }
  if (!LinkMaySend(t, address)) return false;
  if (!AutoCreateTagSafe(t->file.area)) {
    Refuse(t, t->file.area + " cannot be the tag of a new area", "bad area tag");
    return false;
  }
  std::string desc = t->file.areadesc;
  for (char& c : desc)
    if (c == ';') c = ',';  // a ";" would start a comment in MOSSFERN.INI
  if (!AutoCreateArea(hub, &t->run.ini, t->file.area, desc, t->sender, &t->record_area, &t->record, t->run.dry_run)) return false;
  t->area_made = true;
  return true;
}

}  // namespace

bool NamesTaken(Tic* t) {
  if (t->file_name.empty()) {
    Refuse(t, "This TIC names no file", "names no file");
    return false;
  }
  // Today's echoes carry long names: File itself when it is no 8.3 name,
  // else Lfile (or Fullname) beside an 8.3 File.
  if (!IsDosName(t->file.file)) {
    t->long_name = t->file.file;
  } else if (!t->file.lfile.empty() && !EqualNoCase(t->file.lfile, t->file.file)) {
    t->long_name = t->file.lfile;
  }
  if (!t->long_name.empty() && !SafeLongName(t->long_name)) {
    Refuse(t, t->long_name + " is not a plain DOS file name, nor a long name this system takes (a path, a control "
                             "or shell character, or over 255 bytes)",
           "bad file name");
    return false;
  }
  if (IsDosName(t->file.file) && !SafeTicFileName(t->file.file)) {
    Refuse(t, t->file.file + " is not a plain DOS file name", "bad file name");
    return false;
  }
  // A TIC is never a file echo's file: it would publish another link's TIC
  // (or itself, password and all).
  if (DosMatch("*.TIC", t->file.file) || (!t->long_name.empty() && DosMatch("*.TIC", t->long_name))) {
    Refuse(t, t->file.file + " is a TIC file itself", "announces a TIC");
    return false;
  }
  return true;
}

bool AreaKnown(Tic* t) {
  // (AutoCreate grows the run's MOSSFERN.INI: it is looked at anew after it.)
  if (t->run.hub.on() && (t->file.area.empty() || !IniHasGroup(*t->run.ini, t->file.area))) {
    // A hub takes no file for an echo it does not carry: [Default] would
    // let anyone fill an area.
    if (t->file.area.empty()) {
      Refuse(t, "This TIC names no area", "names no area");
      return false;
    }
    if (t->run.hub.auto_create <= 0) {
      Refuse(t, t->file.area + " is no area here (MOSSFERN.INI has no section [" + t->file.area + "])", "unknown area");
      return false;
    }
    return AutoCreate(t);
  }
  if (t->run.hub.auto_create > 0 && !t->file.area.empty() && !IniHasGroup(*t->run.ini, t->file.area))
    return AutoCreate(t);
  return true;
}

bool CommandNamesPlain(Tic* t) {
  const DefaultTICSettings& TS = t->TS;
  // A command is given the file's path (the upload processor the inbound's
  // name, the archiver that finds its description the name in the file
  // base, a long name's 8.3 one): it must mean nothing to any shell, also
  // to one the template runs itself.
  const bool archive = TS.FindAndUseDescInArchive == 1 && TS.AddFileToDataBase == 1 && !t->hub_area.passthrough;
  for (const std::string& name : {TS.RunULP == 1 ? BaseName(t->incoming) : std::string(),
                                  archive && t->long_name.empty() ? t->file.file : std::string()}) {
    if (name.empty() || ShellPlainName(name)) continue;
    Refuse(t, name + " holds a character a shell reads (" + kShellSpecial + " or a blank); no command is given it",
           "shell character in the name");
    return false;
  }
  return true;
}

bool SenderChecks(Tic* t) {
  if (t->hub_area.linked()) return HubChecks(t);
  if (t->TS.CheckPassword != 1) return true;
  const std::string& address = t->from_address;
  if (!t->sender_ok) {
    ReportProblem("  FROM " + (address.empty() ? std::string("(none)") : address) +
                  " is no FidoNet address; the password check failed.\n");
    Quarantine(t, "password check failed");
    return false;
  }
  // The hub's reading of [Links]: 2:280/464 is 2:280/464.0 and
  // 2:280/464@fidonet, "-" is no password, a line it cannot use is none.
  const LinkInfo* info = FindLink(t->run.hub, t->sender);
  if (!info || !info->usable || (!info->password.empty() && !EqualNoCase(info->password, t->file.pw))) {
    ReportProblem("  Password check failed for " + address + ".\n");
    Quarantine(t, "password check failed");
    return false;
  }
  return true;
}

}  // namespace mr
