// Temporary files beside the file they will replace, so the replacement is
// one rename on the same file system: "temp0", "temp1", ... created
// exclusively, never over an existing file.
#ifndef MOSSRAKE_COMMON_TEMPFILE_H
#define MOSSRAKE_COMMON_TEMPFILE_H

#include <memory>
#include <string>

#include "platform/env.h"

namespace mr {

std::unique_ptr<File> CreateTempBeside(const std::string& dos_path, std::string* temp_name,
                                       bool text = false);

}  // namespace mr

#endif
