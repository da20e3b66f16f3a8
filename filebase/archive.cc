/*
 * Recognises archives by their first four bytes and runs the matching archiver's comment command
 * on them throughout a directory tree. The settings are loaded once and handed down the walk,
 * which passes files one at a time to the step that identifies, fills the template and runs it. A
 * file that fails at any of these steps gets a line on the console, and the walk goes on with the
 * next one.
 */
#include "filebase/archive.h"

#include "common/command.h"

#include "common/gopen.h"
#include "common/ini.h"
#include "platform/console.h"
#include "platform/env.h"

namespace mr {

void check_file_type(const IniFile& ra_ini, const std::string& file_name, std::string* archiver_name) {
  archiver_name->clear();
  std::unique_ptr<File> f = OpenShared(file_name, "rb");
  if (!f) return;
  uint8_t sig[4] = {0, 0, 0, 0};
  const size_t have = f->Read(sig, 4);
  f.reset();
  // have goes along with the bytes: the zeros that pad a file shorter than four bytes must not
  // match a signature byte of 0.
  ArchiverOfBytes(ra_ini, sig, have, archiver_name);
}

void ArchiverOfBytes(const IniFile& ra_ini, const uint8_t* sig, size_t have, std::string* archiver_name) {
  archiver_name->clear();
  // The first number without an entry ends the list: with 1, 2, 3 and 5 set, 5 is never tried. The
  // lowest matching number wins, so order matters where signatures overlap.
  for (int k = 1;; ++k) {
    std::string name;
    if (IniText(ra_ini, "Archivers", std::to_string(k), &name, 255) != 1) return;
    bool match = true;
    for (size_t pos = 0; pos < 4 && match; ++pos) {
      int32_t v = 0;
      const std::string key = "AS" + std::to_string(pos + 1);
      // A missing key, or a byte the file does not have, never matches;
      // only -1 matches anything.
      if (IniLong(ra_ini, name, key, &v) != 1) {
        match = false;
      } else if (v != -1) {
        // Only the low byte of the setting counts: 336 is 256 + 80 and matches a byte of 80.
        match = pos < have && static_cast<uint8_t>(v & 0xFF) == sig[pos];
      }
    }
    if (match) {
      *archiver_name = name;
      return;
    }
  }
}

std::string ShellPath(const std::string& dos_path) {
  std::string linux_path;
  // A path that cannot be mapped is handed on as it was given.
  if (!env().MapAbsolute(dos_path, &linux_path)) linux_path = dos_path;
  return linux_path;
}

bool FillTemplate(const std::string& tpl, const std::string& d_value, const std::string& s_value,
                  std::string* out) {
  return FillCommand(tpl, {{"^d", d_value}, {"^s", s_value}}, out);
}

namespace {

void CommentFile(const IniFile& ra_ini, const std::string& comment_name, const std::string& file_name) {
  console().Out("\n" + Bullet("Checking ") + file_name + ": ");
  console().SetContext("\n" + Bullet("Checking ") + file_name + ": ");
  std::string archiver, tpl;
  check_file_type(ra_ini, file_name, &archiver);
  if (archiver.empty() || IniText(ra_ini, archiver, "Comment", &tpl, 255) != 1) {
    console().Out("Unknow file format or no comment in file format.");
    return;
  }
  console().Out("Changing Comment...");
  std::string command;
  // Filled before anything runs, so a template lacking a placeholder starts no command.
  if (!FillTemplate(tpl, ShellPath(file_name), ShellPath(comment_name), &command)) {
    console().Problem("failed: the Comment template of " + archiver + " lacks ^d or ^s; nothing was run.");
    return;
  }
  const int rc = env().System(command);
  if (rc != 0) {
    console().Problem("failed (the archiver's exit status was " + std::to_string(rc) + ").");
    return;
  }
  console().Out("done.");
}

// Names found in the tree go into the archiver's command: one a shell would
// read (a template may run a shell of its own) is skipped with a line.
bool Plain(const std::string& path, const std::string& name) {
  if (ShellPlainName(name)) return true;
  console().Problem("\n" + Bullet("Skipping ") + path + "\\" + name + ": its name holds a character a shell reads (" +
            kShellSpecial + ").");
  return false;
}

// Handles the files of a directory before going down into its subdirectories. The start is depth
// 0, so files down to depth 64 are still handled. The test for a leading dot leaves out "." and
// ".." and also directories such as ".hidden".
void Walk(const IniFile& ra_ini, const std::string& comment_name, const std::string& path, int depth) {
  for (const FindEntry& e : env().Find(path + "\\*.*", 0))
    if (Plain(path, e.name)) CommentFile(ra_ini, comment_name, path + "\\" + e.name);
  if (depth >= 64) return;  // a link loop must not walk for ever
  for (const FindEntry& e : env().Find(path + "\\*.*", kAttrDirectory)) {
    // DOS has no linked directories: the walk stays in its tree.
    if (!(e.attrib & kAttrDirectory) || e.name[0] == '.' || e.link) continue;
    if (Plain(path, e.name)) Walk(ra_ini, comment_name, path + "\\" + e.name, depth + 1);
  }
}

}  // namespace

void arc_comment(const std::string& comment_name, const std::string& path) {
  IniRef ra_ini = LoadIni("mossrake.ini");
  // Stands in when mossrake.ini cannot be loaded, so the walk has settings to refer to.
  const IniFile none;
  Walk(ra_ini ? *ra_ini : none, comment_name, path, 0);
}

}  // namespace mr
