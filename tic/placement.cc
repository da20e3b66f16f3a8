#include "tic/placement.h"

#include <cerrno>
#include <cstring>

#include "common/gopen.h"
#include "common/tempfile.h"
#include "platform/console.h"
#include "platform/dostime.h"
#include "platform/error.h"
#include "tic/crc32.h"
#include "tic/ticlog.h"
#include "tic/ticrun_state.h"
#include "platform/dospath.h"

namespace mr {

namespace {

// A temporary file in the destination's own directory: a link there is
// replaced itself, never its target elsewhere.
std::unique_ptr<File> CreateTempNextTo(const std::string& destination, std::string* temp) {
  const SplitPath sp = FnSplit(destination);
  return CreateTempIn(sp.drive + sp.dir, temp);
}

// The date the placed file takes: the incoming one's, or now with
// TouchIncoming (SayTouched says so where the log has it).
void PlacedDate(const DefaultTICSettings& TS, uint16_t* date, uint16_t* time) {
  if (TS.TouchIncoming == 0) return;
  struct tm now;
  env().LocalNow(&now);
  *date = PackDosDate(now);
  *time = PackDosTime(now);
}

void SayTouched(const DefaultTICSettings& TS) {
  if (TS.TouchIncoming != 0) Report("    Touching file date on incoming file.\n");
}

}  // namespace

StagedCopy::~StagedCopy() {
  if (out) out->Close();
  if (!temp.empty()) env().Remove(temp);
}

std::unique_ptr<StagedCopy> StageTICCopy(const std::string& source, const std::string& destination,
                                         uint32_t* crc) {
  if (env().SameFile(source, destination)) return nullptr;
  std::unique_ptr<StagedCopy> s(new StagedCopy);
  std::unique_ptr<File> in = OpenShared(source, "rbn");
  if (!in || !env().Stat(source, &s->source_entry)) return nullptr;
  s->out = CreateTempNextTo(destination, &s->temp);
  if (!s->out) return nullptr;
  uint32_t reg = 0xFFFFFFFFu;
  bool summed = false;
  if (!s->out->CopyFromSummed(in.get(), Crc32Update, &reg, &summed)) {
    s->error = errno;
    s->out->Close();
    s->out.reset();
    env().Remove(s->temp);
    s->temp.clear();
  }
  if (!summed) return nullptr;
  s->source = source;
  s->destination = destination;
  *crc = ~reg;
  return s;
}

Placed CopyTICFile(const std::string& source, const std::string& destination,
                   const DefaultTICSettings& TS, bool dry_run, StagedCopy* staged) {
  if (env().SameFile(source, destination)) {
    Report("    The file is already in place.\n");
    return Placed::kInPlace;
  }
  if (dry_run) {
    SplitPath sp = FnSplit(destination);
    const std::string where = sp.drive + sp.dir;
    if (!where.empty() && !IsDirectory(where)) {
      ReportProblem("    Would fail: the directory of " + destination + " is not there.\n");
      return Placed::kFailed;
    }
    Report("    Would copy " + source + " to " + destination + ".\n");
    return Placed::kCopied;
  }
  FindEntry src_entry;
  std::string temp;
  std::unique_ptr<File> out;
  bool ok = true;
  const bool take = staged && staged->source == source && staged->destination == destination;
  if (take && staged->error != 0) {
    ReportProblem("  Could not copy the file to " + destination + " (" + ErrorText(staged->error) +
           "); the TIC and the file are kept.\n");
    return Placed::kFailed;
  }
  if (take && staged->out) {
    src_entry = staged->source_entry;
    out = std::move(staged->out);
    temp = staged->temp;
    staged->temp.clear();
  } else {
    std::unique_ptr<File> in = OpenShared(source, "rbn");
    if (!in || !env().Stat(source, &src_entry)) {
      ReportProblem("  Could not open " + source + "; the TIC and the file are kept.\n");
      return Placed::kFailed;
    }
    out = CreateTempNextTo(destination, &temp);
    if (!out) {
      ReportProblem("  Could not write to the directory of " + destination + " (" + ErrorText(errno) +
             "); the TIC and the file are kept.\n");
      return Placed::kFailed;
    }
    ok = out->CopyFrom(in.get());
  }
  uint16_t date = src_entry.date, time = src_entry.time;
  if (ok) {
    SayTouched(TS);
    PlacedDate(TS, &date, &time);
  }
  int err = 0;
  if (ok && !out->SetDosDateTime(date, time)) ok = false;
  if (!ok) err = errno;
  if (!out->Close() && ok) {
    ok = false;
    err = errno;
  }
  if (ok && (err = ReplaceFile(temp, destination, false)) != 0) ok = false;
  if (!ok) {
    env().Remove(temp);
    ReportProblem("  Could not copy the file to " + destination + " (" + ErrorText(err) +
           "); the TIC and the file are kept.\n");
    return Placed::kFailed;
  }
  return Placed::kCopied;
}

Placed MoveTICFile(const std::string& source, const std::string& destination, const DefaultTICSettings& TS,
                   bool dry_run, const std::string& tic_key, const std::string& tic_path, TicJournal* journal,
                   MovedFile* moved) {
  *moved = MovedFile();
  FindEntry src;
  // A file with another name somewhere (a hard link a sender made to a file
  // of the tree) is copied: renamed, its shared inode would be published
  // and given our owner and mode.
  if (dry_run || env().SameFile(source, destination) || !env().IsPlainFile(source) ||
      (env().Stat(source, &src) && src.links > 1))
    return CopyTICFile(source, destination, TS, dry_run);
  const SplitPath dp = FnSplit(destination);
  FindEntry there;
  if (!env().Stat(destination, &there) && src.name.size() > 0) {
    // Nothing at the destination: one rename that never replaces puts the
    // file there, its mode, owner and date given before (under the name it
    // came with, which the journal's take-back restores). A file that
    // appears there meanwhile sends it the way below.
    const SplitPath sp = FnSplit(source);
    const MovedFile move{tic_path, sp.drive + sp.dir + src.name, "", destination};
    uint16_t date = src.date, time = src.time;
    PlacedDate(TS, &date, &time);
    if (journal->Placing(tic_key, move)) {
      if (env().MakeOwn(move.incoming, destination) == 0 && env().SetFileDate(move.incoming, date, time) == 0 &&
          env().RenameNew(move.incoming, destination) == 0) {
        SayTouched(TS);
        *moved = move;
        return Placed::kCopied;
      }
      if (!journal->Clear()) return CopyTICFile(source, destination, TS, dry_run);
    }
  }
  // Else a name of this run's own beside the destination that is not there: a
  // rename over an existing file makes the file system write the moved
  // file's data out first (hundreds of milliseconds for a large one). Its
  // extension "Mnn" keeps the sweep of dead runs' temporary files off it:
  // after a kill it is the incoming file itself, which the journal puts back.
  std::string temp;
  for (int n = 0; n < 1000 && temp.empty(); ++n) {
    char ext[8];
    snprintf(ext, sizeof ext, "M%02d", n);
    const std::string t = dp.drive + dp.dir + OwnTempName(ext);
    if (!env().Stat(t, &there)) temp = t;
  }
  SweepOnce(dp.drive + dp.dir);
  if (temp.empty() || !env().Stat(source, &src)) return CopyTICFile(source, destination, TS, dry_run);
  // The name as it stands on disk, so a take-back restores it exactly.
  const SplitPath sp = FnSplit(source);
  const std::string incoming = src.name.empty() ? source : sp.drive + sp.dir + src.name;
  const MovedFile move{tic_path, incoming, temp, destination};
  if (!journal->Placing(tic_key, move)) {
    env().Remove(temp);
    return CopyTICFile(source, destination, TS, dry_run);
  }
  // Another file system (EXDEV) or any refusal: the copy does it.
  if (env().Rename(incoming, temp) != 0) {
    env().Remove(temp);
    journal->Clear();
    return CopyTICFile(source, destination, TS, dry_run);
  }
  uint16_t date = src.date, time = src.time;
  SayTouched(TS);
  PlacedDate(TS, &date, &time);
  std::unique_ptr<File> f = env().MakeOwn(temp, destination) == 0 ? env().Open(temp, "rb") : nullptr;
  const bool dated = f && f->SetDosDateTime(date, time) && f->Close();
  f.reset();
  // Not ReplaceFile: on a failure it removes the temporary file, which is
  // the incoming file itself here.
  bool owner_kept = true;
  int err = dated ? env().Replace(temp, destination, &owner_kept, false) : EIO;
  if (err == 0 && !owner_kept)
    console().Out(Bullet("Note - the owner of ") + destination + " could not be kept; it now belongs to this run's user.\n");
  if (err != 0) {
    // Back where it came from, as if nothing had happened.
    ExactNames exact;
    if (env().Rename(temp, incoming) == 0) journal->Clear();
    if (err == EIO) return CopyTICFile(source, destination, TS, dry_run);
    ReportProblem("  Could not copy the file to " + destination + " (" + ErrorText(err) +
           "); the TIC and the file are kept.\n");
    return Placed::kFailed;
  }
  *moved = move;
  return Placed::kCopied;
}

}  // namespace mr
