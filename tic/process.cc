#include "tic/process.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "common/alltrim.h"
#include "common/command.h"
#include "common/ftnaddr.h"
#include "common/gopen.h"
#include "common/ini.h"
#include "common/ranames.h"
#include "common/record_io.h"
#include "common/records.h"
#include "filebase/archive.h"
#include "filebase/dupes.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/dostime.h"
#include "platform/error.h"
#include "platform/wildcard.h"
#include "tic/checks.h"
#include "tic/crc32.h"
#include "tic/dupehistory.h"
#include "tic/fdbentry.h"
#include "tic/forward.h"
#include "tic/hub.h"
#include "tic/longname.h"
#include "tic/placement.h"
#include "tic/replaces.h"
#include "tic/settings.h"
#include "tic/ticfile.h"
#include "tic/ticjournal.h"
#include "tic/ticlog.h"
#include "tic/ticrun_state.h"
#include "tic/ticwork.h"

namespace mr {

using namespace std::literals;

namespace {


// What the duplicate history knows a file by: its long name when it has one.
std::string HistoryKey(const Tic& t) {
  return DupeKey(t.file.area, t.long_name.empty() ? t.file_name : t.long_name, t.file.crc);
}
void SetOutcome(Tic* t, TicOutcome o) {
  t->run.outcome = o;
}

// The CRC-32 of the incoming file, read once however many checks ask;
// -1 when it cannot be read.
int IncomingCrc(Tic* t, uint32_t* crc) {
  if (t->crc_read != t->incoming) {
    if (crc32file(t->incoming, &t->incoming_crc) != 0) return -1;
    t->crc_read = t->incoming;
  }
  *crc = t->incoming_crc;
  return 0;
}

enum class Next { kGoOn, kEnd };

bool ReadArea(File* file_areas, Tic* t) {
  if (t->hub_area.passthrough) {
    // The file waits where it arrived, beside its TIC, until each link has
    // it under a name of its own in the spool.
    t->destination = t->incoming;
    return true;
  }
  if (t->area_made && t->record.Name.len != 0 && t->TS.RAArea == t->record_area) {
    t->destination = t->record.FilePath.str() + "\\" + t->file_name;
    return true;
  }
  errno = 0;
  const bool got = t->TS.RAArea >= 1 && ReadRecordNow(file_areas, static_cast<uint32_t>(t->TS.RAArea), &t->record);
  if (!got && errno != 0) {
    // A read that failed is no missing area: past the end a read sets no errno.
    ReportProblem("  Could not read " + FilesRaPath() + " (" + ErrorText(errno) + "); the TIC is kept.\n");
    return false;
  }
  if (!got) {
    ReportProblem("  There is no file area " + std::to_string(t->TS.RAArea) + " for " +
           (t->file.area.empty() ? std::string("this TIC") : t->file.area) + "; the TIC is kept.\n");
    return false;
  }
  if (t->record.Name.len == 0) {
    ReportProblem("  File area " + std::to_string(t->TS.RAArea) + " is not in use; the TIC is kept.\n");
    return false;
  }
  if (t->record.FilePath.len == 0) {
    ReportProblem("  File area " + std::to_string(t->TS.RAArea) + " has no directory; the TIC is kept.\n");
    return false;
  }
  t->destination = t->record.FilePath.str() + "\\" + t->file_name;
  return true;
}

// The address of a FROM value: real TICs may put a name and a comma first.
std::string LinkAddress(const std::string& from) {
  size_t comma = from.rfind(',');
  return alltrim(comma == std::string::npos ? from : from.substr(comma + 1));
}

std::string UpperFirst(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
  return s;
}

// Whether the file (its size and CRC) is what another TIC of the run announces.
bool OtherTicsFile(const Tic& t, const FindEntry& fe, uint32_t crc) {
  const std::string me = UpperAscii(BaseName(t.path));
  for (const Announced& a : t.run.announced)
    if (a.tic != me && a.file == UpperAscii(t.file.file) && a.crc == crc && (a.size < 0 || a.size == fe.size))
      return true;
  return false;
}

// An inbound file that no TIC names and whose size and CRC-32 are the
// announced ones: the mailer renamed it on a clash. Empty when none.
std::string FindRenamed(const std::string& inbound, const Tic& t) {
  if (t.file.crc == 0) return "";
  for (const FindEntry& e : t.run.listing) {
    if (e.link || HasControlByte(e.name) || DosMatch("*.TIC", e.name) || t.run.named.count(UpperAscii(e.name))) continue;
    if (t.file.size >= 0 && e.looked && e.size != t.file.size) continue;
    const std::string path = inbound + "\\" + e.name;
    uint32_t crc = 0;
    FindEntry now;
    if (!env().Stat(path, &now) || (t.file.size >= 0 && now.size != t.file.size)) continue;
    if (crc32file(path, &crc) != 0 || crc != t.file.crc) continue;
    return path;
  }
  return "";
}

// The action table of a failed check; kGoOn when processing continues.
// lead is the check's line up to its action ("  Invalide CRC, "): the two
// are one message, a warning for a damaged file (its action is the work
// set up for it), a note for a duplicate.
Next Act(int code, const std::string& dir, int16_t area, File* file_areas, Tic* t, const std::string& lead,
         bool warn) {
  // A hub's TIC never leaves its file behind without it: in the inbound it
  // would wait for a TIC that is gone.
  if (code == 1 && t->hub_area.linked()) code = 0;
  auto say = [&](const std::string& action) { (warn ? ReportWarning : Report)(lead + action); };
  switch (code) {
    case 0:
      say("deleting file & TIC.\n");
      env().Remove(t->incoming);
      env().Remove(t->path);
      return Next::kEnd;
    case 1:
      say("deleting TIC.\n");
      env().Remove(t->path);
      return Next::kEnd;
    case 2:
      if (area != 0) {
        say("changing destination area.\n");
        t->TS.RAArea = area;
        return ReadArea(file_areas, t) ? Next::kGoOn : Next::kEnd;
      }
      if (dir.empty()) {
        ReportProblem(lead + "skiping.\n" +
                      "  No directory is set to move it to, so it stays in the inbound directory.\n");
        return Next::kEnd;
      }
      say("moving to " + dir + ".\n");
      {
        Placed p = CopyTICFile(t->incoming, dir + "\\" + t->file_name, t->TS, t->run.dry_run);
        if (p == Placed::kFailed) return Next::kEnd;
        if (p == Placed::kCopied) env().Remove(t->incoming);
        env().Remove(t->path);
      }
      return Next::kEnd;
    case 3:
      say("skiping.\n");
      return Next::kEnd;
    default:
      say("");  // no action: the lead-in stands alone and the work goes on
      return Next::kGoOn;
  }
}

// Takes the TIC as the run read it into t, saying its lines as they come.
bool ReadTic(const TicFile& file, Tic* t) {
  if (file.open_error != 0) {
    ReportProblem("  Could not open " + t->path + " (" + ErrorText(file.open_error) + "); it is kept.\n");
    return false;
  }
  if (file.read_error != 0) {
    ReportProblem("  Could not read " + t->path + " (" + ErrorText(file.read_error) + "); it is kept.\n");
    return false;
  }
  for (const auto& [key, value] : file.fields) {  // views: most keys differ in length
    if (key == "AREA"sv) {
      Report("  File Area: " + value + "\n");
    } else if (key == "FILE"sv) {
      Report("  File Name: " + value + "\n");
    } else if (key == "REPLACES"sv) {
      Report("  File Replaces: " + value + "\n");
    } else if (key == "DESC"sv) {
      std::string shown = value;
      if (shown.size() < 55) shown += std::string(55 - shown.size(), ' ');
      Report("  File Desription: " + shown + "\n");
    } else if (key == "CRC"sv) {
      const uint32_t crc = TicCrc(value);
      LogOnly("  File CRC: " + std::to_string(static_cast<int32_t>(crc)) + "\n");
      ScreenOnly("  File CRC: " + std::to_string(crc) + "\n");
    }
  }
  if (file.oversized) {
    Refuse(t, "The TIC is larger than a TIC can be (over 64 KiB or 1000 description lines)", "oversized TIC");
    return false;
  }
  if (!file.repeated.empty()) {
    std::string word = file.repeated.substr(0, 1) + LowerAscii(file.repeated.substr(1));
    Refuse(t, "The TIC has more than one " + word + " line", "repeated " + word + " line");
    return false;
  }
  t->file_name = file.file;
  for (const std::string& d : file.desc) {
    t->desc += d + "\n";
    if (t->first_desc.empty()) t->first_desc = d;
  }
  t->from_address = LinkAddress(file.from);
  t->sender_ok = ParseFtnAddress(file.from, &t->sender);
  return true;
}

// After the entry and REPLACES: the file goes to the area's links, and its
// key into the duplicate history. False: the TIC waits for the next run.
bool HubStep(Tic* t) {
  TicRunState& run = t->run;
  // What failed a check, or came again, is kept or filed here as its
  // action says, but never sent on: every downlink would refuse it, or
  // have it twice.
  if (t->bad || t->dupe) {
    if (t->hub_area.linked())
      ReportProblem("  " + t->file_name + " is not passed on: it " + (t->bad ? "failed its check" : "is a duplicate") + ".\n");
    return true;
  }
  if (t->hub_area.linked() && !t->resumed && !run.queue.forwarded.count(t->key)) {
    Outgoing o;
    o.area = t->file.area;
    o.file_name = t->file.file;  // the File line as received
    o.long_name = t->long_name;
    // Sent under the name it came under: the long one, or the 8.3 File name.
    o.send_name = t->long_name.empty() || !t->arrived_long ? t->file.file : t->long_name;
    o.send_path = t->destination;
    o.lines = t->file.raw_lines;
    o.has_sender = t->sender_ok;
    o.sender = t->sender;
    o.key = t->key;
    FindEntry fe;
    // A dry run placed nothing: the incoming file stands for it.
    if (!env().Stat(t->destination, &fe) && !(t->run.dry_run && env().Stat(t->incoming, &fe))) {
      ReportProblem("  " + t->destination + " is not there to be forwarded; the TIC is kept.\n");
      return false;
    }
    // Size and Crc of the bytes sent: an upload processor may have
    // changed them since the check.
    o.size = fe.size;
    if ((t->ulp_ran || IncomingCrc(t, &o.crc) != 0) && crc32file(t->destination, &o.crc) != 0) {
      if (!t->run.dry_run) {
        ReportProblem("  Could not read " + t->destination + " (" + ErrorText(errno) + "); the TIC is kept.\n");
        return false;
      }
      o.crc = t->file.crc;
    }
    const Forwarded f =
        Forward(run.hub, t->hub_area, o, t->run.dry_run, &run.queue, &run.spool, &run.flags, &run.journal);
    if (!f.ok) return false;
    t->forward_noted = f.noted;
    if (f.links > 0) {
      ++run.forwarded_files;
      run.forwarded_links += f.links;
    }
  }
  if (run.history.loaded() && !run.history.Add(HistoryKey(*t)))
    ReportProblem("  Could not write " + run.hub.dupe_history + " (" + ErrorText(errno) + ").\n");
  return true;
}

// The upload processor's command with the incoming path put in place of
// its "%s" as one shell word.
std::string UploadCommand(const std::string& tpl, const std::string& incoming) {
  std::string s;
  if (!FillCommand(tpl, {{"%s", ShellPath(incoming)}}, &s)) s = tpl;
  return s;
}

// Notes that only the deletions are left, with the incoming file still to
// go by path and identity (none when it went into its area already).
bool NoteReplaced(Tic* t, const AddedEntry& added, bool incoming_goes) {
  std::string incoming;
  FileIdentity id;
  FindEntry fe;
  if (incoming_goes && env().Stat(t->incoming, &fe)) {
    incoming = t->incoming;
    id = IdentityOf(fe);
  }
  return t->run.journal.Replaced(t->key, added.area, added.index, incoming, id);
}

// What follows the entry: REPLACES, then the deletions. With a journal
// (the entry was made) each step is noted, so a run killed in between is
// finished by the next from where it stood, never entered twice.
bool Finish(Tic* t, const AddedEntry& added, bool journaled, TicStep from) {
  const DefaultTICSettings& TS = t->TS;
  if (from == TicStep::kEntered) {
    // A passthrough file is not here to replace anything in the file base;
    // a long name is replaced by its 8.3 name.
    bool replaced = false;
    if (TS.AllowReplaces == 1 && !t->file.replaces.empty() && !t->hub_area.passthrough) {
      std::string name = t->file.replaces;
      if (!IsDosName(name) && name.find_first_of("*?") == std::string::npos) {
        LongNameMap map;
        name = map.Load(TS.RAArea) ? map.ShortOf(name) : "";
      }
      if (!name.empty()) {
        replaces(name, TS, added);
        replaced = true;
      }
    }
    // Nothing replaced and no incoming file left to delete (it went into
    // its area): the next run would do from "entered" just what it does
    // from "replaced", so that state is not written.
    const bool incoming_goes = TS.DeleteIncoming == 1 && !t->in_place;
    if (journaled && (replaced || (incoming_goes && !t->moved_in)) && !NoteReplaced(t, added, incoming_goes)) {
      ReportProblem("  Could not write " + std::string(kFdbJournal) + " (" + ErrorText(errno) + ").\n");
    }
  }
  if (!HubStep(t)) return false;
  // A hub TIC that made no entry (passthrough) still notes its deletions, so
  // a run killed between the TIC and its file leaves no orphan file.
  if (!journaled && t->hub_area.linked() && TS.DeleteTIC == 1 && TS.DeleteIncoming == 1 && !t->in_place &&
      !t->run.dry_run)
    journaled = NoteReplaced(t, AddedEntry(), true);
  journaled = journaled || t->forward_noted;
  if (TS.DeleteTIC == 1) {
    Report(t->run.dry_run ? "  Would delete " + t->path + ".\n" : "  Deleting TIC file...\n");
    // A TIC left behind would be entered again by the next run: it goes on
    // the done list, and the next run only tries the delete again.
    if (int e = env().Remove(t->path); e != 0 && e != ENOENT) {
      ReportProblem("  Could not delete " + t->path + ": " + ErrorText(e) + "; the next run does not enter it again.\n");
      t->run.done_now.insert(t->key);
    }
  }
  if (TS.DeleteIncoming == 1 && !t->in_place) {
    Report(t->run.dry_run ? "  Would delete " + t->incoming + ".\n" : "  Deleting incoming file...\n");
    // Renamed into its area, it has left the inbound already.
    if (int e = t->moved_in ? 0 : env().Remove(t->incoming); e != 0 && e != ENOENT)
      ReportProblem("  Could not delete " + t->incoming + ": " + ErrorText(e) + ".\n");
  }
  // The mark that it was forwarded is needed only while the TIC is there
  // (DeleteTIC=0, a delete that failed): then it goes into the queue;
  // otherwise it is dropped, and the queue stays as small as what waits
  // for busy links.
  FindEntry tic_left;
  Queue& queue = t->run.queue;
  const bool marked = queue.forwarded.count(t->key) != 0;
  // Looked at only when a mark is to be kept or dropped: not for every TIC.
  if (!t->run.dry_run && (t->forward_noted || marked)) {
    const bool tic_there = env().Stat(t->path, &tic_left);
    if (tic_there && t->forward_noted && !marked && !queue.Add({}, t->key))
      ReportProblem("  Could not write " + std::string(kQueueFile) + " (" + ErrorText(errno) +
                    "); the next run forwards " + t->file_name + " again.\n");
    if (!tic_there && marked) queue.Forget(t->key);
  }
  if (journaled && !t->run.dry_run && !t->run.journal.Clear())
    ReportProblem("  Could not remove " + std::string(kFdbJournal) + " (" + ErrorText(errno) + ").\n");
  return true;
}

// The 8.3 name a long-named file takes in its file-base area (see
// longname.h): the same long name week after week. False: said, kept.
bool ShortNameOf(Tic* t) {
  const std::string dir = t->destination.substr(0, t->destination.size() - t->file_name.size());
  std::string why;
  const std::string short_name = ShortNameInArea(t->TS.RAArea, dir, t->long_name, t->run.dry_run, &why);
  if (short_name.empty()) {
    ReportProblem("  " + UpperFirst(why) + "; the TIC is kept.\n");
    return false;
  }
  Report("  " + t->long_name + " is " + short_name + " in the file base.\n");
  t->file_name = short_name;
  t->destination = dir + short_name;
  return true;
}

// Everything after the TIC has been read; false at an early end.
bool Process(const std::string& inbound, File* file_areas, Tic* t) {
  if (!NamesTaken(t)) return false;
  // The file comes under its long name, or under the 8.3 File name when the
  // mailer used that.
  t->incoming = inbound + "\\" + (t->long_name.empty() ? t->file.file : t->long_name);
  if (!t->long_name.empty()) {
    FindEntry fe;
    t->arrived_long = env().Stat(t->incoming, &fe);
    if (!t->arrived_long && IsDosName(t->file.file) && env().Stat(inbound + "\\" + t->file.file, &fe))
      t->incoming = inbound + "\\" + t->file.file;
    else
      t->arrived_long = true;  // or, found renamed, it is taken under the long name
  }
  if (!AreaKnown(t)) return false;
  if (t->run.settings_of != t->run.ini) {
    t->run.area_settings.clear();
    t->run.settings_of = t->run.ini;
  }
  auto known = t->run.area_settings.find(t->file.area);
  if (known == t->run.area_settings.end()) {
    TicRunState::AreaSettings a;
    ResolveTICSettings(*t->run.ini, t->file.area, &a.ts);
    a.hub = LoadHubArea(*t->run.ini, t->file.area);
    known = t->run.area_settings.emplace(t->file.area, std::move(a)).first;
  }
  t->TS = known->second.ts;
  if (t->area_made) t->TS.RAArea = t->record_area;
  DefaultTICSettings& TS = t->TS;
  t->hub_area = known->second.hub;
  // A link left out is said: a file that silently reaches nobody is lost to them.
  if (t->hub_area.too_long)
    ReportProblem("  Error - Links= of [" + t->file.area +
                  "] is longer than 65,535 characters and is not read; no link gets this file.\n");
  for (const std::string& w : t->hub_area.bad_links)
    ReportProblem("  Error - Links= of [" + t->file.area + "] holds " + w + ", which is no link; it is left out.\n");
  if (!CommandNamesPlain(t)) return false;
  t->resumed = t->run.queue.forwarded.count(t->key) != 0;
  if (!SenderChecks(t)) return false;
  if (!ReadArea(file_areas, t)) {
    Quarantine(t, "no usable file area");
    return false;
  }
  if (!t->long_name.empty() && !t->hub_area.passthrough && !ShortNameOf(t)) return false;
  // An interrupted run entered this TIC's file already: finish it from there.
  if (t->run.resume.step != TicStep::kNone && t->run.resume.key == t->key) {
    const TicProgress r = t->run.resume;
    t->run.resume = TicProgress();
    Report("  An interrupted run entered " + t->file_name + " already; its remaining steps follow.\n");
    t->in_place = !t->hub_area.passthrough && env().SameFile(t->incoming, t->destination);
    AddedEntry added;
    added.area = r.area;
    added.index = r.index;
    return Finish(t, added, true, r.step);
  }
  FindEntry fe;
  bool there = env().Stat(t->incoming, &fe);
  if (!there && TS.FindRenamedFiles == 1) {
    const std::string renamed = FindRenamed(inbound, *t);
    if (!renamed.empty()) {
      Report("  " + t->file_name + " arrived as " + BaseName(renamed) + "; it is taken under its announced name.\n");
      if (env().Rename(renamed, t->incoming) != 0) {
        ReportProblem("  Could not rename " + renamed + "; the TIC is kept.\n");
        return false;
      }
      if (t->run.dry_run) t->incoming = renamed;
      there = env().Stat(t->incoming, &fe);
    }
  }
  if (!there) {
    const int32_t days = t->run.hold_missing_days;
    const double age = difftime(static_cast<time_t>(env().Now()), DosToTimeT(t->file.entry.date, t->file.entry.time));
    if (days >= 0 && age > days * 86400.0) {
      ReportProblem("  " + t->file_name + " has not arrived in " + std::to_string(days) + " days.\n");
      Quarantine(t, "the file never arrived");
      return false;
    }
    Report("  " + t->file_name + " has not arrived yet; the TIC is kept for the next run.\n");
    return false;
  }
  // Only a regular file is an announced file: a FIFO or device would hang
  // the run, a link would publish whatever it points at.
  if (!env().IsPlainFile(t->incoming)) {
    Refuse(t, t->file_name + " is not a plain file (a link, a FIFO or a device)", "not a plain file");
    return false;
  }
  // Two TICs may announce one name while the mailer renamed one file on the
  // clash: when the file under the name is not this TIC's, the file that
  // is (by size and CRC) is taken, and another TIC's file is never touched.
  if (TS.FindRenamedFiles == 1 && t->file.crc != 0) {
    uint32_t crc = 0;
    const bool mine = (t->file.size < 0 || t->file.size == fe.size) && IncomingCrc(t, &crc) == 0 && crc == t->file.crc;
    if (!mine) {
      const std::string other = FindRenamed(inbound, *t);
      if (!other.empty()) {
        Report("  " + t->file_name + " in the inbound is another file; this TIC's arrived as " + BaseName(other) + ".\n");
        t->incoming = other;
        if (!env().Stat(t->incoming, &fe)) return false;
      } else if (IncomingCrc(t, &crc) == 0 && OtherTicsFile(*t, fe, crc)) {  // a size mismatch left it unread
        Report("  " + t->file_name + " in the inbound is another TIC's file; the TIC is kept for the next run.\n");
        return false;
      }
    }
  }
  if (fe.size > INT32_MAX) {
    ReportProblem("  " + t->file_name + " is 2 GiB or larger, more than the file data base can describe; the TIC and the file are kept.\n");
    return false;
  }
  if (TS.UseLDesc == 1 && !t->file.ldesc.empty()) {
    t->desc.clear();
    for (const std::string& l : t->file.ldesc) t->desc += l + "\n";
  }
  if (TS.CheckSizeInTIC == 1 && t->file.size != -1 && t->file.size != fe.size) {
    SetOutcome(t, TicOutcome::kBad);
    t->bad = true;
    if (Act(TS.WhatToDoWithBadCRCs, TS.BadCRCDirectory, TS.BadCRCArea, file_areas, t, "  Invalid size, ", true) ==
        Next::kEnd)
      return false;
  }
  if (TS.CheckCRCValueInTIC == 1) {
    Report("  Checking CRC...\n");
    uint32_t crc = 0;
    // When nothing runs between the check and the copy, the copy is made
    // beside the CRC's read (its bytes are the ones checked); a bad CRC or
    // a later refusal throws it away.
    if (t->crc_read != t->incoming && TS.RunULP != 1 && TS.DeleteIncoming != 1 && !t->run.dry_run) {
      t->staged = StageTICCopy(t->incoming, t->destination, &t->incoming_crc);
      if (t->staged) t->crc_read = t->incoming;
    }
    if (IncomingCrc(t, &crc) != 0 && env().Stat(t->incoming, &fe)) {
      ReportProblem("  Could not read " + t->incoming + " (" + ErrorText(errno) + "); the TIC and the file are kept.\n");
      return false;
    }
    Report("  Calculated CRC: " + std::to_string(static_cast<int32_t>(crc)) + "\n");
    if (crc != t->file.crc) {
      SetOutcome(t, TicOutcome::kBad);
      t->bad = true;
      if (Act(TS.WhatToDoWithBadCRCs, TS.BadCRCDirectory, TS.BadCRCArea, file_areas, t, "  Invalide CRC, ", true) ==
          Next::kEnd)
        return false;
    }
  }
  if (TS.RunULP == 1) {
    Report("  Running upload processor...\n");
    if (t->run.dry_run) Report("    (not run in a dry run)\n");
    int rc = env().System(UploadCommand(TS.ULPCommand, t->incoming));
    t->ulp_ran = true;
    if (TS.ULPFail != TS.ULPPass && (rc & 0xFF) == TS.ULPFail) {
      ReportProblem("  The upload processor failed the file; the TIC and the file are kept.\n");
      return false;
    }
  }
  if (t->run.history.loaded() && !t->resumed &&
      t->run.history.Has(HistoryKey(*t))) {
    SetOutcome(t, TicOutcome::kDuplicate);
    t->dupe = true;
    if (Act(TS.WhatToDoWithDupes, TS.DupeDirectory, TS.DupeArea, file_areas, t,
            "  Found a duplicate in " + t->run.hub.dupe_history + ", ", false) == Next::kEnd)
      return false;
  }
  // The local file base says nothing of a passthrough echo's files: the
  // duplicate history is its authority.
  if (TS.DupeSearch == 1 && !t->hub_area.passthrough) {
    Report("  Checking for Duplicates...\n");
    bool incomplete = false;
    int areas = 0;
    int r = dupe_check(*t->run.ra_ini, t->destination, 0, TS.UseExcludeList, &incomplete, &t->run.names, &areas);
    // An index that is there but cannot be read is no "no duplicate".
    if (r != kDuplicate && incomplete) {
      ReportProblem("  Not every file index could be searched; the TIC and the file are kept.\n");
      return false;
    }
    // A weekly info pack comes as the same name with "Replaces" itself: the
    // entry of that name is last week's unless it is this very file again.
    if (r == kDuplicate && TS.AllowReplaces == 1 &&
        (EqualNoCase(t->file.replaces, t->file_name) || (!t->long_name.empty() && t->file.replaces == t->long_name)) &&
        !ListedWithCrc(t->file_name, t->file.crc, areas, &t->run.names)) {
      Report("  The entry of that name is an older " + UpperAscii(t->file_name) + "; this one replaces it.\n");
      r = 0;
    }
    if (r == kDuplicate) {
      SetOutcome(t, TicOutcome::kDuplicate);
      t->dupe = true;
      if (Act(TS.WhatToDoWithDupes, TS.DupeDirectory, TS.DupeArea, file_areas, t, "  Found a duplicate,", false) ==
          Next::kEnd)
        return false;
    }
  }
  MovedFile moved;
  if (!t->hub_area.passthrough) {
    Report("  Copying file to " + t->destination + "...\n");
    // A file that is to leave the inbound anyway is moved, not copied.
    Placed placed = TS.DeleteIncoming == 1
                        ? MoveTICFile(t->incoming, t->destination, TS, t->run.dry_run, t->key, t->path,
                                      &t->run.journal, &moved)
                        : CopyTICFile(t->incoming, t->destination, TS, t->run.dry_run, t->staged.get());
    if (placed == Placed::kFailed) return false;
    t->in_place = placed == Placed::kInPlace;
    t->moved_in = moved.set();
  }
  AddedEntry added;
  const bool enter = TS.AddFileToDataBase == 1 && !t->hub_area.passthrough;
  if (enter) {
    Report("  Adding description to RA file data base...\n");
    // A BBS user sees the long name the file came with first.
    if (!t->long_name.empty() && TS.LongNameInDescription != 0) t->desc = t->long_name + "\n" + t->desc;
    if (!AddTICFileDesc(TS, *t->run.ra_ini, t->destination, t->file_name, t->file.crc, t->file.area, t->desc, t->key, &added,
                        &t->run.journal, moved.set() ? &moved : nullptr, &t->run)) {
      // Nothing was entered: the file goes back to wait with its TIC.
      if (moved.set() && TakeBackMove(moved) && t->run.journal.step() == TicStep::kPlaced) t->run.journal.Clear();
      return false;
    }
    {
      AddedFile a;
      a.area = TS.RAArea;
      a.area_name = t->record.Name.str();
      a.name = UpperAscii(t->file_name);
      FindEntry placed;
      a.size = env().Stat(t->destination, &placed) ? placed.size : fe.size;
      // The first DESC line: LDESC is often CP437 art.
      a.first_line = !t->first_desc.empty() || t->file.ldesc.empty() ? t->first_desc : t->file.ldesc[0];
      t->run.added.push_back(a);
    }
  }
  return Finish(t, added, enter || moved.set(), TicStep::kEntered);
}

}  // namespace

void ProcessTIC(TicRunState& run, const std::string& inbound, const TicFile& tic, File* file_areas) {
  // A name just looked at (found or missing) is not looked at again (a
  // check and its open, a move's checks of both names) until the TIC's own
  // steps change something.
  LooksHold hold;
  run.log.Open(*run.ini);
  const FindEntry& ff = tic.entry;
  Tic t(run, tic);
  t.key = TicKey(ff);
  if (run.done_before.count(t.key)) {
    const std::string tic_path = t.path;
    const int e = t.run.dry_run ? 0 : env().Remove(tic_path);
    if (e != 0 && e != ENOENT) {
      t.run.done_now.insert(t.key);
      ReportProblem("\n" + Bullet(ff.name + " was entered already; it still could not be deleted: " + ErrorText(e) + ".\n"));
    } else {
      Report("\n" + Bullet(ff.name + " was entered already; it is deleted now.\n"));
    }
    run.log.End(false);
    return;
  }
  const std::string heading = "\n" + Bullet("Processing: ") + ff.name + "...\n";
  Report(heading);
  console().SetContext(heading);  // with -q, the TIC's problems say whose they are
  SetOutcome(&t, TicOutcome::kKept);
  bool read = false;
  if (HasControlByte(ff.name)) {
    // A line end or tab in a name is no mailer's doing: no such TIC is read.
    Refuse(&t, "The TIC's name holds a control character", "control character in the name");
  } else {
    read = ReadTic(tic, &t);
  }
  const bool done = read && Process(inbound, file_areas, &t);
  // A bad or duplicate file its action filed somewhere counts as what it was.
  if (done && !t.bad && !t.dupe) SetOutcome(&t, TicOutcome::kAdded);
  ++run.counts[static_cast<int>(run.outcome)];
  if (!done) {
    run.log.End(false);
    console().SetContext("");
    return;
  }
  Report("  finished processing " + ff.name + ".\n");
  run.log.End(true);
  console().SetContext("");
}

}  // namespace mr
