// MIMPORT, FIMPORT: new areas made from a template area and a text list of
// tags (an echomail area list), written at consecutive area numbers.
#ifndef MOSSRAKE_AREAS_IMPORT_H
#define MOSSRAKE_AREAS_IMPORT_H

#include <cstdint>
#include <string>

namespace mr {

void MessageImport(const std::string& file_name, uint16_t source, uint16_t destination);
void FileImport(const std::string& file_name, uint16_t source, uint16_t destination,
                uint16_t add_name);

// The tag of a list line: the text before the first blank or tab, without
// the line end. ListTagSafe: false for tags that could name another place.
std::string ListTag(const char* line);
bool ListTagSafe(const std::string& tag);

}  // namespace mr

#endif
