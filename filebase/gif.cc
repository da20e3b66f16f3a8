/*
 * Describes the GIF pictures of a range of file areas by walking their blocks, without decoding
 * pixels. For each area gif opens the header, text and index files and places them in one
 * GIFRoutineInfo, which also carries the current header record and its position; these must be set
 * before unpackgif runs. unpackgif collects size and colors and hands extensions to putextension.
 * Either of them may end in WriteDescription, and the comment flag keeps the plain description
 * from following one made from a picture's comment.
 */
#include "filebase/gif.h"

#include <cerrno>
#include <cstring>

#include "common/config.h"
#include "common/coding.h"
#include "common/gopen.h"
#include "common/ranames.h"
#include "common/record_io.h"
#include "platform/console.h"
#include "platform/dospath.h"
#include "platform/error.h"

namespace mr {

namespace {

// The next byte, or -1 at the end of the file.
int Byte(File* fp) {
  uint8_t c;
  return fp->Read(&c, 1) == 1 ? c : -1;
}

// Reads rather than seeks, so a file that ends too early is noticed.
bool Skip(File* fp, size_t n) {
  uint8_t buf[256];
  while (n > 0) {
    size_t k = n > sizeof buf ? sizeof buf : n;
    if (fp->Read(buf, k) != k) return false;
    n -= k;
  }
  return true;
}

// Data sub-blocks through the zero-size block or the end of the file.
void SkipSubBlocks(File* fp) {
  for (;;) {
    int n = Byte(fp);
    if (n <= 0 || !Skip(fp, static_cast<size_t>(n))) return;
  }
}

// With 320 by 200 and 8 bits the text is "GIF89a 320x200 in 256 colors.", and two spaces follow
// when a comment is to be joined on.
std::string Prefix(const GIFRoutineInfo& g, bool with_comment) {
  std::string s(reinterpret_cast<const char*>(g.gh.sig), 6);
  s = s.c_str();  // the signature is copied as the text it is
  s += " " + std::to_string(g.fi.width) + "x" + std::to_string(g.fi.depth) + " in " +
       std::to_string(1L << g.fi.bits) + " colors.";
  if (with_comment) s += "  ";
  return s;
}

// 1 replaces any description, 0 fills in only a missing one (pointer -1), and other values write
// nothing. Since WriteDescription updates hdr_record, under 0 a second comment in the same picture
// finds the pointer set and is passed over; under 1 it is appended too and the pointer moves to
// it.
bool Wanted(const GIFRoutineInfo& g) {
  return g.replace_desc == 1 || (g.replace_desc == 0 && g.hdr_record.LongDescPtr == -1);
}

// Appends the text and its zero to FDBn.TXT and points the header record at
// it; a failed append leaves the record as it was.
void WriteDescription(GIFRoutineInfo* g, const std::string& text) {
  File* txt = g->txt_file;
  // The size before the append is both the new text's offset and the length to cut back to if the
  // append fails.
  const int64_t at = txt->Size();
  if (at < 0) return;
  std::string bytes = text;
  bytes.push_back('\0');
  if (txt->Write(bytes) != bytes.size() || !txt->Flush()) {
    txt->Truncate(at);
    return;
  }
  // Changed in a copy, so hdr_record takes the new pointer only once the header file has it.
  FILESHDRrecord r = g->hdr_record;
  r.LongDescPtr = static_cast<int32_t>(at);
  File* hdr = g->hdr_file;
  if (hdr->Seek(g->hdr_pos) && WriteRecord(hdr, r) && hdr->Flush()) {
    g->hdr_record = r;
    // The index record says where the description is too: kept in step.
    const int64_t idx_pos = g->hdr_pos / static_cast<int64_t>(FILESHDRrecord::kSize) *
                            static_cast<int64_t>(FILESIDXrecord::kSize);
    FILESIDXrecord x;
    File* idx = g->idx_file;
    // The name must match as well, or an index out of step would have another file's record
    // changed. A null index is simply passed over.
    if (idx && idx->Seek(idx_pos) && ReadRecord(idx, &x) && EqualNoCase(x.Name.str(), r.Name.str())) {
      x.LongDescPtr = r.LongDescPtr;
      if (!idx->Seek(idx_pos) || !WriteRecord(idx, x) || !idx->Flush())
        console().Problem("\n" + Bullet("Could not write the index record of ") + r.Name.str() + " (" + ErrorText(errno) + ").\n");
    }
  }
  hdr->Seek(g->hdr_pos + static_cast<int64_t>(FILESHDRrecord::kSize));
}

}  // namespace

int unpackimage(File* fp) {
  SkipSubBlocks(fp);
  return 1;
}

// Called with the '!' already read. Every path reads through the closing zero-size block unless
// the file ends first, so that unpackgif finds the next block's introducer.
void putextension(File* fp, GIFRoutineInfo* gri) {
  int label = Byte(fp);
  if (label == 0xFE && gri->include_comment == 1) {
    // Set even if the comment turns out empty or is not wanted, which stops unpackgif from writing
    // a second description.
    gri->comment = 1;
    std::string text = Prefix(*gri, true);
    bool ended = false;  // a zero byte ends the text
    for (;;) {
      int n = Byte(fp);
      if (n <= 0) break;
      uint8_t buf[255];
      size_t got = fp->Read(buf, static_cast<size_t>(n));
      for (size_t i = 0; i < got; ++i) {
        uint8_t c = buf[i];
        if (c == 13 || c == 10) continue;
        // Reading goes on after the zero byte, only the text stops growing; the remaining
        // sub-blocks still have to be consumed.
        if (c == 0) ended = true;
        // The limit covers the prefix too and keeps one byte for the closing zero.
        if (!ended && text.size() < kGifCommentBuffer - 1) text.push_back(static_cast<char>(c));
      }
      if (got < static_cast<size_t>(n)) break;
    }
    if (Wanted(*gri)) WriteDescription(gri, text);
    return;
  }
  if (label < 0) return;
  SkipSubBlocks(fp);
}

// Returns -1 when the header, a color table or an image descriptor is cut short, and then adds no
// plain description; a comment met earlier may already have been written.
int unpackgif(File* fp, GIFRoutineInfo* gri) {
  uint8_t h[13];
  if (fp->Read(h, 13) != 13 || memcmp(h, "GIF", 3) != 0) return -1;
  GIFHEADER& gh = gri->gh;
  memcpy(gh.sig, h, 6);
  gh.screenwidth = GetU16(h + 6);
  gh.screendepth = GetU16(h + 8);
  gh.flags = h[10];
  gh.background = h[11];
  gh.aspect = h[12];
  FILEINFO& fi = gri->fi;
  fi.width = static_cast<int16_t>(gh.screenwidth);
  fi.depth = static_cast<int16_t>(gh.screendepth);
  // The low three bits hold the depth less one: 7 gives 8 bits, or 256 colors.
  fi.bits = static_cast<int16_t>((gh.flags & 7) + 1);
  fi.background = gh.background;
  if (gh.flags & 0x80) {
    // Three bytes per color: 8 bits make 3 << 8 = 768 bytes.
    size_t n = 3u << fi.bits;
    if (fp->Read(fi.palette.data(), n) != n) return -1;
  }
  gri->comment = 0;
  for (int c = Byte(fp);; c = Byte(fp)) {
    if (c == ',') {
      uint8_t b[9];
      if (fp->Read(b, 9) != 9) return -1;
      IMAGEBLOCK& ib = gri->iblk;
      ib.left = GetU16(b);
      ib.top = GetU16(b + 2);
      ib.width = GetU16(b + 4);
      ib.depth = GetU16(b + 6);
      ib.flags = b[8];
      // The image's size replaces the screen's, so the last image decides the plain description,
      // while a comment ahead of the first image is prefixed with the screen size.
      fi.width = static_cast<int16_t>(ib.width);
      fi.depth = static_cast<int16_t>(ib.depth);
      if (ib.flags & 0x80) {
        int bits = (ib.flags & 7) + 1;
        size_t n = 3u << bits;
        if (fp->Read(fi.palette.data(), n) != n) return -1;
        // A local color table also replaces the color count; without one the earlier count stands.
        fi.bits = static_cast<int16_t>(bits);
      }
      // The LZW minimum code size stands before the data sub-blocks and must be taken first, or it
      // would be read as a block length.
      if (Byte(fp) < 0) return -1;
      fi.flags = ib.flags;
      unpackimage(fp);
    } else if (c == '!') {
      putextension(fp, gri);
    } else if (c == 0) {
      continue;
    } else {
      // The trailer, the end of the file and an unknown byte all end the walk normally, so what
      // was gathered so far is still described.
      break;
    }
  }
  if (gri->comment == 0 && Wanted(*gri)) WriteDescription(gri, Prefix(*gri, false));
  return 1;
}

void gif(uint16_t range_start, uint16_t range_end, uint16_t comment, uint16_t all) {
  if (!NeedFileBase()) return;
  GIFRoutineInfo g;
  g.replace_desc = all;
  g.include_comment = comment;
  if (range_start < 1) {
    console().Problem(Bullet("Error - there is no area 0; nothing was changed.\n"));
    return;
  }
  // A 32-bit counter, so GIF 1 65535 ends.
  for (uint32_t n = range_start; n <= range_end; ++n) {
    if (n < 1) continue;
    {
      // Opened anew for each area and closed by the inner scope before the area's own files are
      // worked on.
      std::unique_ptr<File> fr = OpenShared(FilesRaPath(), "rb");
      if (!fr) continue;
      if (!ReadRecordAt(fr.get(), n, &g.file_record)) continue;  // no such area
    }
    console().Out("\nUpdating file area " + std::to_string(n) + " - " +
              std::string(g.file_record.Name.str().c_str()) + "...");
    const std::string dir = g.file_record.FilePath.str();
    std::unique_ptr<File> hdr = OpenShared(FdbUpper(Fdb::kHdr, n), "r+b");
    if (!hdr) {
      console().Out("done.");
      continue;
    }
    std::unique_ptr<File> txt = OpenShared(FdbUpper(Fdb::kTxt, n), "a+b");
    if (!txt) {
      console().Out("done.");
      continue;
    }
    // May be null: the descriptions are then written without touching an index.
    std::unique_ptr<File> idx = OpenShared(FdbUpper(Fdb::kIdx, n), "r+b");
    g.hdr_file = hdr.get();
    g.txt_file = txt.get();
    g.idx_file = idx.get();
    for (int64_t pos = 0;; pos += FILESHDRrecord::kSize) {
      // Seeks to each record afresh, because WriteDescription moves the file position. The first
      // failed read ends the area.
      if (!hdr->Seek(pos) || !ReadRecord(hdr.get(), &g.hdr_record)) break;
      g.hdr_pos = pos;
      const std::string name = g.hdr_record.Name.str();
      if (name.find(".GIF") == std::string::npos) continue;
      if (g.hdr_record.Attrib & (kFileDeleted | kFileMissing)) continue;
      std::unique_ptr<File> pic = OpenShared(dir + "\\" + name, "rb");
      if (!pic) continue;
      // The result is not needed: a damaged picture does not stop the rest of the area.
      unpackgif(pic.get(), &g);
    }
    console().Out("done.");
  }
  console().Out("\n\n");
}

}  // namespace mr
