#include "filebase/logtrim.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/gopen.h"
#include "common/tempfile.h"
#include "platform/dospath.h"

namespace mr {

int64_t KeptTailStart(File* f, int64_t file_size, int64_t size) {
  const int64_t threshold = file_size - size;  // pieces ending after it are kept
  if (threshold <= 0) return 0;
  const int64_t now = f->Size();
  if (threshold >= now) return now;  // nothing ends after it
  // The line holding the threshold starts after the last line feed before it.
  int64_t line_start = 0;
  std::vector<char> buf(64 * 1024);
  for (int64_t end = threshold; end > 0;) {
    int64_t begin = end > static_cast<int64_t>(buf.size()) ? end - static_cast<int64_t>(buf.size()) : 0;
    size_t want = static_cast<size_t>(end - begin);
    if (!f->Seek(begin) || f->Read(buf.data(), want) != want) return 0;
    const void* nl = nullptr;
    for (size_t i = want; i > 0; --i) {
      if (buf[i - 1] == '\n') {
        nl = &buf[i - 1];
        line_start = begin + static_cast<int64_t>(i);
        break;
      }
    }
    if (nl) break;
    end = begin;
  }
  // Cut that line into its 254-byte pieces from its start.
  if (!f->Seek(line_start)) return 0;
  int64_t pos = line_start;
  for (;;) {
    size_t want = 254;
    std::vector<char> piece(want);
    size_t got = f->Read(piece.data(), want);
    const void* nl = memchr(piece.data(), '\n', got);
    size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - piece.data()) + 1 : got;
    if (len == 0) return pos;
    if (pos + static_cast<int64_t>(len) > threshold) return pos;
    pos += static_cast<int64_t>(len);
    if (!f->Seek(pos)) return pos;
    if (nl) return pos;  // the next line ends after the threshold
  }
}

// Copies from the current position to the end of src; false on a failure.
static bool CopyRest(File* src, File* dst) {
  std::vector<char> buf(256 * 1024);
  for (;;) {
    size_t got = src->Read(buf.data(), buf.size());
    if (got == 0) return !src->error();
    if (dst->Write(buf.data(), got) != got) return false;
  }
}

void trim_file(const std::string& file_name, int64_t file_size, int32_t size) {
  if (file_size < static_cast<int64_t>(size) + 255) return;
  env().Out("\nTriming log " + file_name + "...");
  // A read-only log stays as it is.
  if (env().Access(file_name, kAccessWrite) == EACCES) {
    env().Out("done.");
    return;
  }
  std::unique_ptr<File> in;
  for (int attempt = 0; attempt < 20 && !in; ++attempt) {
    in = OpenShared(file_name, "rb");
    if (!in) env().SleepMs(kPollMs);
  }
  if (!in) {
    env().Out(std::string("could not open it (") + strerror(errno) + "); the log is unchanged.");
    return;
  }
  std::string temp;
  std::unique_ptr<File> out = CreateTempBeside(file_name, &temp);
  if (!out) {
    env().Out("could not create a temporary file beside it; the log is unchanged.");
    return;
  }
  bool ok = in->Seek(KeptTailStart(in.get(), file_size, size)) && CopyRest(in.get(), out.get());
  // Lines a node appended while the copy was made are carried over too.
  for (int round = 0; ok && round < 100; ++round) {
    int64_t now = in->Size();
    int64_t done = in->Tell();
    if (now <= done) break;
    ok = in->Seek(done) && CopyRest(in.get(), out.get());
  }
  ok = ok && out->Flush();
  ok = out->Close() && ok;
  int64_t copied = in->Tell();
  if (!ok || env().Rename(temp, file_name) != 0) {
    int e = errno;
    env().Remove(temp);
    env().Out(std::string("failed: ") + strerror(e) + "; the log is unchanged.");
    return;
  }
  // A node that opened the old log just before the rename may still write to
  // it; for a short while those bytes are read through our handle and go on.
  for (int look = 0; look < 5; ++look) {
    if (look > 0) env().SleepMs(2);
    if (in->Size() > copied) {
      std::unique_ptr<File> now = env().Open(file_name, "ab");
      if (now && in->Seek(copied) && CopyRest(in.get(), now.get())) copied = in->Tell();
    }
  }
  env().Out("done.");
}

void log(const std::string& path, const std::string& file_name, int32_t size) {
  for (const FindEntry& e : env().Find(path + "\\" + file_name, 0))
    trim_file(path + "\\" + e.name, e.size, size);
  for (const FindEntry& e : env().Find(path + "\\*.*", kAttrDirectory)) {
    if (e.name[0] == '.' || e.attrib != kAttrDirectory) continue;
    log(path + "\\" + e.name, file_name, size);
  }
  env().Out("\n");
}

}  // namespace mr
