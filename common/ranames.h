// Where the RemoteAccess files are: the system files beside CONFIG.RA in
// config.RAPath, the FDBn.HDR/IDX/TXT files under config.FileBasePath in the
// spellings the commands use, and the JAM and RDX names.
#ifndef MOSSRAKE_COMMON_RANAMES_H
#define MOSSRAKE_COMMON_RANAMES_H

#include <cstdint>
#include <string>

namespace mr {

std::string ConfigRaPath();    // RAPath + "\config.ra"
std::string FilesRaPath();     // RAPath + "\files.ra"
std::string MessagesRaPath();  // RAPath + "\messages.ra"
std::string UseronPath();      // RAPath + "\useron.bbs"
std::string FilesRdxPath();    // RAPath + "\files.rdx" (RA 2.50)
std::string MessagesRdxPath(); // RAPath + "\messages.rdx" (RA 2.50)

enum class Fdb { kHdr, kIdx, kTxt };
// "%s\HDR\FDB%i.HDR" (FSET, GIF)
std::string FdbUpper(Fdb kind, uint32_t area);
// "%s\hdr\fdb%i.hdr" (FMOVE, DUPESEARCH)
std::string FdbLower(Fdb kind, uint32_t area);
// "%sHDR\FDB%i.HDR", joined to the base with no separator (TIC processor)
std::string FdbDirect(Fdb kind, uint32_t area);

// The four files of a JAM base, in deletion order.
extern const char* const kJamExtensions[4];

}  // namespace mr

#endif
