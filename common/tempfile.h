// Temporary files beside the file they will replace, so the replacement is
// one rename on the same file system. Each is created exclusively under a
// name of this run's own, "M+pppppp.nnn" (the pid in hex, a counter; no DOS
// name holds a "+", so no file of the sysop's is ever taken for one), so two
// processes never share one and a leftover tells whose it was.
#ifndef MOSSRAKE_COMMON_TEMPFILE_H
#define MOSSRAKE_COMMON_TEMPFILE_H

#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace mr {

// Beside dos_path (beside the file a link names, when it is one).
std::unique_ptr<File> CreateTempBeside(const std::string& dos_path, std::string* temp_name,
                                       bool text = false);
// The same in a directory ("" for the current one, else ending in \ or :).
std::unique_ptr<File> CreateTempIn(const std::string& dir, std::string* temp_name, bool text = false);
// Renames temp over target, keeping target's owner, group and mode and
// following a link (a note is printed when the owner could not be kept).
// 0 or errno (EACCES: target is read-only); on failure temp is removed.
// follow_links false: a link at target is replaced itself (Env::Replace).
int ReplaceFile(const std::string& temp, const std::string& target, bool follow_links = true);
// Removes a file this run made for a step that failed, errno left as that
// failure set it (not as the removal, which may fail too, would).
void RemoveAfterFailure(const std::string& path);
// Writes target whole: the bytes go to a temporary file beside it, which is
// then renamed over it (ReplaceFile). false (target as it was) on a failure.
bool WriteWhole(const std::string& target, const std::string& bytes, bool text = false);
// WriteWhole for a file that is rewritten often and briefly (a journal):
// the names are exchanged and the old file removed (Env::Exchange), not a
// rename over it, or the rename where names cannot be exchanged. A run
// killed between the two leaves the old file under a temporary name of its
// own, for the next run's sweep.
bool WriteWholeOften(const std::string& target, const std::string& bytes);
// The whole of a file, read in binary. An absent file reads as empty when
// missing_ok; false (errno set) when it cannot be read.
bool ReadWhole(const std::string& path, std::string* bytes, bool missing_ok = false);
// The lines of a text: LF or CR LF end a line.
std::vector<std::string> TextLines(const std::string& bytes);
// Removes the temporary files in dir whose process is gone; the count.
int RemoveStaleTemps(const std::string& dir);
// RemoveStaleTemps the first time this process writes in dir.
void SweepOnce(const std::string& dir);
// This run's temporary name with the given three-character extension:
// "M+pppppp.ext".
std::string OwnTempName(const std::string& ext);
// The pid a temporary file name carries, or 0 when it is none of ours.
int TempOwner(const std::string& name);

}  // namespace mr

#endif
