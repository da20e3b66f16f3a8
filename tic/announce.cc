#include "tic/announce.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "common/gopen.h"
#include "platform/console.h"
#include "platform/error.h"
#include "tic/ticlog.h"

namespace mr {

std::string AnnouncementBlock(const std::vector<AddedFile>& added, const std::string& stamp) {
  std::map<int32_t, std::vector<const AddedFile*>> by_area;
  for (const AddedFile& a : added) by_area[a.area].push_back(&a);
  std::string s = "\nNew files received " + stamp + "\n";
  for (const auto& kv : by_area) {
    s += "\nArea " + std::to_string(kv.first) + " - " + kv.second.front()->area_name + "\n";
    s += std::string(79, '\xC4') + "\n";
    for (const AddedFile* a : kv.second) {
      char line[64];
      snprintf(line, sizeof line, "%-12s %10lld  ", a->name.c_str(), static_cast<long long>(a->size));
      s += line + a->first_line + "\n";
    }
  }
  return s;
}

bool Announce(const std::string& path, const std::vector<AddedFile>& added) {
  if (added.empty()) return true;
  std::unique_ptr<File> f = OpenShared(path, "a+t");
  // A sender's text never carries escape codes into the file.
  const std::string block = DropControls(AnnouncementBlock(added, LogStamp()));
  if (f && f->Write(block) == block.size() && f->Close()) return true;
  console().Problem(Bullet("Could not append the announcement to ") + path + " (" + ErrorText(errno) + ").\n");
  return false;
}

}  // namespace mr
