#include "filebase/members.h"

#include <cstring>
#include <memory>

#include "platform/dospath.h"
#include "platform/env.h"

#ifdef MOSSRAKE_HAVE_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

namespace mr {

#ifndef MOSSRAKE_HAVE_LIBARCHIVE

bool InProcessArchives() { return false; }

Member ReadMember(File*, const std::string&, const std::string&, size_t, std::string*, bool*, std::string*) {
  return Member::kCannot;
}

#else

bool InProcessArchives() { return true; }

namespace {

// libarchive reads the archive through these, from a File of the Env, by
// offset (one pread a block, no seek of a stream).
struct Source {
  File* file;
  int64_t at = 0;
  int64_t size = -1;
  char buf[64 * 1024];
};

la_ssize_t ReadCb(struct archive* a, void* data, const void** out) {
  Source* s = static_cast<Source*>(data);
  *out = s->buf;
  const size_t n = s->file->ReadAt(s->at, s->buf, sizeof s->buf);
  if (n == 0 && s->file->error()) {
    archive_set_error(a, EIO, "read failed");
    return -1;
  }
  s->at += static_cast<int64_t>(n);
  return static_cast<la_ssize_t>(n);
}

la_int64_t SeekCb(struct archive*, void* data, la_int64_t offset, int whence) {
  Source* s = static_cast<Source*>(data);
  if (whence == SEEK_END && s->size < 0 && (s->size = s->file->Size()) < 0) return ARCHIVE_FATAL;
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->at : s->size;
  if (base + offset < 0) return ARCHIVE_FATAL;
  s->at = base + offset;
  return s->at;
}

la_int64_t SkipCb(struct archive*, void* data, la_int64_t request) {
  Source* s = static_cast<Source*>(data);
  s->at += request;
  return request;
}

struct ArchiveDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// The one format (and compression) the archive's first bytes say, so that
// libarchive sets up no reader it does not need; false: none read here.
bool SupportFormatOf(struct archive* a, const unsigned char* b, size_t n) {
  auto is = [&](size_t at, const char* magic, size_t len) { return n >= at + len && memcmp(b + at, magic, len) == 0; };
  if (is(0, "PK\x03\x04", 4) || is(0, "PK\x05\x06", 4)) return archive_read_support_format_zip(a) == ARCHIVE_OK;
  if (is(0, "7z\xBC\xAF\x27\x1C", 6)) return archive_read_support_format_7zip(a) == ARCHIVE_OK;
  if (is(0, "Rar!\x1A\x07\x00", 7)) return archive_read_support_format_rar(a) == ARCHIVE_OK;
  if (is(0, "Rar!\x1A\x07\x01", 7)) return archive_read_support_format_rar5(a) == ARCHIVE_OK;
  if (is(0, "MSCF", 4)) return archive_read_support_format_cab(a) == ARCHIVE_OK;
  if (is(2, "-lh", 3) || is(2, "-lz", 3)) return archive_read_support_format_lha(a) == ARCHIVE_OK;
  // tar, plain or compressed: the compression is found by its own bytes.
  const bool compressed = is(0, "\x1F\x8B", 2) || is(0, "BZh", 3) || is(0, "\xFD" "7zXZ", 6) ||
                          is(0, "\x28\xB5\x2F\xFD", 4) || is(0, "\x5D\x00\x00", 3);
  if (!compressed && !is(257, "ustar", 5)) return false;
  if (archive_read_support_format_tar(a) != ARCHIVE_OK) return false;
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_bzip2(a);
  archive_read_support_filter_xz(a);
  archive_read_support_filter_lzma(a);
  archive_read_support_filter_zstd(a);
  return true;
}

}  // namespace

Member ReadMember(File* file, const std::string& head, const std::string& name, size_t max, std::string* bytes,
                  bool* more, std::string* stored) {
  bytes->clear();
  *more = false;
  auto src = std::make_unique<Source>();
  src->file = file;
  // The formats named, no "raw" or "empty" one: anything else (ARJ, a
  // format the sysop's archiver knows) is not read here.
  std::unique_ptr<struct archive, ArchiveDeleter> a(archive_read_new());
  if (!a || !SupportFormatOf(a.get(), reinterpret_cast<const unsigned char*>(head.data()), head.size()))
    return Member::kCannot;
  archive_read_set_read_callback(a.get(), ReadCb);
  archive_read_set_seek_callback(a.get(), SeekCb);
  archive_read_set_skip_callback(a.get(), SkipCb);
  archive_read_set_callback_data(a.get(), src.get());
  if (archive_read_open1(a.get()) != ARCHIVE_OK) return Member::kCannot;
  struct archive_entry* e = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) return Member::kNotThere;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return Member::kCannot;
    const char* path = archive_entry_pathname(e);
    if (!path || archive_entry_filetype(e) != AE_IFREG || !EqualNoCase(path, name)) continue;
    // One byte past max tells whether there is more.
    bytes->resize(max + 1);
    size_t got = 0;
    while (got < bytes->size()) {
      const la_ssize_t n = archive_read_data(a.get(), &(*bytes)[got], bytes->size() - got);
      if (n < 0) {
        bytes->clear();
        return Member::kCannot;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    *more = got > max;
    bytes->resize(got > max ? max : got);
    *stored = path;
    return Member::kFound;
  }
}

#endif

}  // namespace mr
