/*
 * Lists the files a run added, area by area, and puts the list in a text file or a message area.
 * Both ways share the layout of AnnouncementParts: AnnouncementBlock asks for it in one piece for
 * Announce to append, while PostAnnouncement posts each part as a message of its own. Having
 * nothing to announce counts as success, and failures are told on the console before false is
 * returned.
 */
#include "tic/announce.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "common/gopen.h"
#include "jam/post.h"
#include "platform/console.h"
#include "platform/error.h"
#include "tic/ticlog.h"

namespace mr {

// The same list as the message's, in one piece.
std::string AnnouncementBlock(const std::vector<AddedFile>& added, const std::string& stamp) {
  const std::vector<std::vector<std::string>> parts = AnnouncementParts(added, stamp, SIZE_MAX);
  // The empty first line sets this block apart from the one before it in the file.
  std::string s = "\n";
  for (const std::string& l : parts.front()) s += l + "\n";
  return s;
}

bool Announce(const std::string& path, const std::vector<AddedFile>& added) {
  if (added.empty()) return true;
  std::unique_ptr<File> f = OpenShared(path, "a+t");
  // A sender's text never carries escape codes into the file.
  const std::string block = DropControls(AnnouncementBlock(added, LogStamp()));
  // Closing is part of the test because buffered text may fail to reach the disk only then.
  if (f && f->Write(block) == block.size() && f->Close()) return true;
  console().Problem(Bullet("Could not append the announcement to ") + path + " (" + ErrorText(errno) + ").\n");
  return false;
}

}  // namespace mr

namespace mr {

std::vector<std::vector<std::string>> AnnouncementParts(const std::vector<AddedFile>& added, const std::string& stamp,
                                                        size_t part_bytes) {
  // The map puts areas in order of number, and files keep their order of arrival within an area.
  // The pointers lead into added.
  std::map<int32_t, std::vector<const AddedFile*>> by_area;
  for (const AddedFile& a : added) by_area[a.area].push_back(&a);
  std::vector<std::vector<std::string>> parts(1);
  size_t bytes = 0;
  // Counts the current part's bytes, with one more per line for its end.
  auto put = [&](const std::string& l) {
    parts.back().push_back(l);
    bytes += l.size() + 1;
  };
  put("New files received " + stamp);
  for (const auto& kv : by_area) {
    const std::string heading = "Area " + std::to_string(kv.first) + " - " + kv.second.front()->area_name;
    put("");
    put(heading);
    put(std::string(79, '\xC4'));
    for (const AddedFile* a : kv.second) {
      char head[64];
      snprintf(head, sizeof head, "%-12s %10lld  ", a->name.c_str(), static_cast<long long>(a->size));
      // A sender's text never carries control codes into the message.
      const std::string line = DropControls(head + a->first_line);
      // With a limit of 1024 and 1000 bytes used, a line of 40 needs 41 and opens a new part. The
      // count of lines keeps a continued part that holds little more than its heading and rule
      // from being closed at once.
      if (bytes + line.size() + 1 > part_bytes && parts.back().size() > 3) {
        parts.emplace_back();
        bytes = 0;
        put(heading + " (continued)");
        put(std::string(79, '\xC4'));
      }
      put(line);
    }
  }
  return parts;
}

bool PostAnnouncement(const IniFile& ini, const std::vector<AddedFile>& added, bool dry_run) {
  int32_t number = 0;
  if (IniLong(ini, "Options", "AnnounceArea", &number) != 1 || number == 0 || added.empty()) return true;
  if (number < 0 || number > 65535) {
    console().Problem(Bullet("Error - [Options] AnnounceArea=") + std::to_string(number) +
                      " is no message area; nothing was announced.\n");
    return false;
  }
  PostArea area;
  std::string why;
  if (!FindPostArea(static_cast<uint16_t>(number), &area, &why)) {
    console().Problem(Bullet("Error - ") + why + "; nothing was announced.\n");
    return false;
  }
  PostText text;
  IniText(ini, "Options", "AnnounceFrom", &text.from, 100);
  IniText(ini, "Options", "AnnounceTo", &text.to, 100);
  std::string subject = "New files";
  IniText(ini, "Options", "AnnounceSubject", &subject, 90);
  const std::vector<std::vector<std::string>> parts = AnnouncementParts(added, LogStamp());
  // Comes after the area lookup and the split, so a dry run also reports a bad area and gives the
  // true number of messages.
  if (dry_run) {
    console().Out(Bullet("Would post ") + std::to_string(added.size()) + " new file(s) in " +
                  std::to_string(parts.size()) + " message(s) to message area " + std::to_string(number) + " (" +
                  area.record.Name.str() + ").\n");
    return true;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    text.subject = i == 0 ? subject : subject + " #" + std::to_string(i + 1);
    text.lines = parts[i];
    uint32_t posted = 0;
    // A failure stops here, and parts posted before it stay posted.
    if (!Post(area, text, &posted, &why)) {
      console().Problem(Bullet("Error - could not post the announcement: ") + why + ".\n");
      return false;
    }
    console().Out(Bullet("Announced ") + (parts.size() > 1 ? "part " + std::to_string(i + 1) + " " : "") +
                  "in message " + std::to_string(posted) + " of " + area.record.Name.str() + ".\n");
    // Post can succeed and still leave a message in why; it is reported and the next part follows.
    if (!why.empty()) console().Problem(Bullet("Error - ") + why + ".\n");
  }
  return true;
}

}  // namespace mr
