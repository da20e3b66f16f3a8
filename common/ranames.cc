/*
 * Builds the names of RemoteAccess files from the global config, read at each call, so config must
 * be filled first and a changed path shows in the next name. The names are only put together; no
 * file is looked for.
 */
#include "common/ranames.h"

#include "common/config.h"

namespace mr {

const char* const kJamExtensions[4] = {".JHR", ".JDT", ".JDX", ".JLR"};

std::string ConfigRaPath() { return std::string(config.RAPath) + "\\config.ra"; }
std::string FilesRaPath() { return std::string(config.RAPath) + "\\files.ra"; }
std::string MessagesRaPath() { return std::string(config.RAPath) + "\\messages.ra"; }
std::string UseronPath() { return std::string(config.RAPath) + "\\useron.bbs"; }
std::string FilesRdxPath() { return std::string(config.RAPath) + "\\files.rdx"; }
std::string MessagesRdxPath() { return std::string(config.RAPath) + "\\messages.rdx"; }

static const char* Kind(Fdb k, bool upper) {
  switch (k) {
    case Fdb::kHdr: return upper ? "HDR" : "hdr";
    case Fdb::kIdx: return upper ? "IDX" : "idx";
    case Fdb::kTxt: return upper ? "TXT" : "txt";
  }
  // Reached only by a value outside the enum.
  return "";
}

std::string FdbUpper(Fdb kind, uint32_t area) {
  return std::string(config.FileBasePath) + "\\" + Kind(kind, true) + "\\FDB" +
         std::to_string(area) + "." + Kind(kind, true);
}

std::string FdbLower(Fdb kind, uint32_t area) {
  return std::string(config.FileBasePath) + "\\" + Kind(kind, false) + "\\fdb" +
         std::to_string(area) + "." + Kind(kind, false);
}

// The base must bring its own backslash: for area 5, "C:\FB\" gives C:\FB\HDR\FDB5.HDR, but
// "C:\FB" gives C:\FBHDR\FDB5.HDR.
std::string FdbDirect(Fdb kind, uint32_t area) {
  return std::string(config.FileBasePath) + Kind(kind, true) + "\\FDB" + std::to_string(area) +
         "." + Kind(kind, true);
}

}  // namespace mr
