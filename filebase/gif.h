// GIF: long descriptions for the GIF pictures of a run of file areas, made
// from each picture's header (signature, size, colours, optional comment).
// The picture's blocks are walked, never decoded.
#ifndef MOSSRAKE_FILEBASE_GIF_H
#define MOSSRAKE_FILEBASE_GIF_H

#include <array>
#include <cstdint>
#include <string>

#include "common/records.h"
#include "platform/env.h"

namespace mr {

struct GIFHEADER {  // 13 bytes as in the file
  uint8_t sig[6];
  uint16_t screenwidth, screendepth;
  uint8_t flags, background, aspect;
};

struct IMAGEBLOCK {  // 9 bytes after ","
  uint16_t left, top, width, depth;
  uint8_t flags;
};

struct FILEINFO {
  int16_t width, depth, bits, flags, background;
  std::array<uint8_t, 768> palette;
};

struct GIFRoutineInfo {
  FILEINFO fi{};
  GIFHEADER gh{};
  IMAGEBLOCK iblk{};
  File* hdr_file = nullptr;
  File* txt_file = nullptr;
  File* idx_file = nullptr;  // FDBn.IDX, whose LongDescPtr follows the header's
  FILESHDRrecord hdr_record;
  int64_t hdr_pos = 0;  // where hdr_record lies in hdr_file
  FILESrecord file_record;
  int replace_desc = 1;
  int include_comment = 1;
  int comment = 0;
};

constexpr size_t kGifCommentBuffer = 10240;

void gif(uint16_t range_start, uint16_t range_end, uint16_t comment, uint16_t all);
int unpackgif(File* fp, GIFRoutineInfo* gri);
void putextension(File* fp, GIFRoutineInfo* gri);
int unpackimage(File* fp);

}  // namespace mr

#endif
