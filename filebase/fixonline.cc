/*
 * Rewrites one node's record in USERON.BBS: fix_online looks the description up in the ini, reads
 * the record, lets SetOnlineDescription change it in memory and writes it back to the same place.
 * The other fields survive because the whole record is read first.
 */
#include "filebase/fixonline.h"

#include <cstring>

#include "common/gopen.h"
#include "common/ini.h"
#include "common/ranames.h"
#include "common/record_io.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/error.h"

namespace mr {

void SetOnlineDescription(USERONrecord* r, const std::string& desc) {
  r->Status = 255;
  const size_t n = desc.size() > 108 ? 108 : desc.size();
  if (n <= 10) {
    // A short text leaves FreeSpace untouched.
    r->StatDesc.chars.fill(0);
    memcpy(r->StatDesc.chars.data(), desc.data(), n);
  } else {
    uint8_t run[108] = {};
    memcpy(run, desc.data(), n);
    memcpy(r->StatDesc.chars.data(), run, 10);
    memcpy(r->FreeSpace.data(), run + 10, 98);
  }
  // The length counts the whole text, beyond the 10 characters of StatDesc: 25 characters put 10
  // there, 15 in FreeSpace followed by 83 zeros, and store 25.
  r->StatDesc.len = static_cast<uint8_t>(n);
}

void fix_online(int16_t node, const std::string& prog_name) {
  char desc[109];
  // Without the ini file this stays empty, and the record still gets its status.
  memset(desc, 0, sizeof desc);
  if (const IniRef ra_ini = LoadIni("mossrake.ini")) IniString(*ra_ini, "FixOnlineDescription", prog_name, desc, 108);
  if (node < 1) {
    console().Problem(Bullet("Error - there is no node ") + std::to_string(node) + "; nothing was changed.\n");
    return;
  }
  std::unique_ptr<File> f = OpenShared(UseronPath(), "r+b");
  if (!f) return;
  USERONrecord r;
  if (!ReadRecordAt(f.get(), static_cast<uint32_t>(node), &r)) {
    console().Problem(Bullet("Error - node ") + std::to_string(node) +
              " has no record in USERON.BBS; nothing was changed.\n");
    return;
  }
  SetOnlineDescription(&r, desc);
  if (!WriteRecordAt(f.get(), static_cast<uint32_t>(node), r) || !f->Close())
    console().Problem(std::string(Bullet("Error - could not write USERON.BBS: ")) + ErrorText(errno) + ".\n");
}

}  // namespace mr
