// ticfloor DIR TICS [bare]: the system calls a crash-safe TIC import beside live
// nodes makes at least, with no work between them, over a tree of
// `mkbench hub DIR TICS 0`: what the kernel alone charges a TIC on this
// machine, the floor under "CPU a hub TIC without links". Per TIC: the TIC
// read, the file read (its CRC), the look at the log's name, the
// destination looked at, the journal's four steps, the rename into the
// area, the looks at the three FDB files' names, the appends to them, to
// the dupe history and to the log (all held open), the look at the TIC and
// its delete. Names, sizes and offsets are those a run uses. "bare": only
// what any import does (the reads, the rename, the appends, the delete),
// no journal and no looks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool Append(int fd, const char* buf, size_t n) { return write(fd, buf, n) == static_cast<ssize_t>(n); }

bool ReadAll(const std::string& path, char* buf, size_t n) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool ok = read(fd, buf, n) >= 0;
  close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "bare")) {
    fprintf(stderr, "usage: ticfloor DIR TICS [bare]\n");
    return 2;
  }
  const std::string d = argv[1];
  const int tics = atoi(argv[2]);
  const bool safe = argc == 3;
  static char buf[65536];
  const std::string fdb[3] = {d + "/c/RA/FDB/IDX/FDB1.IDX", d + "/c/RA/FDB/HDR/FDB1.HDR",
                              d + "/c/RA/FDB/TXT/FDB1.TXT"};
  const std::string log = d + "/MOSSFERN.LOG";
  int out[5];
  for (int i = 0; i < 3; ++i) out[i] = open(fdb[i].c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  out[3] = open((d + "/DUPES.HIS").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  out[4] = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  const int journal = open((d + "/MOSSFERN.JNL").c_str(), O_RDWR | O_CREAT, 0644);
  if (journal < 0) return 1;
  for (int fd : out)
    if (fd < 0) return 1;
  struct stat st;
  for (int t = 0; t < tics; ++t) {
    char name[32];
    snprintf(name, sizeof name, "N%07d", t);
    const std::string tic = d + "/c/IN/" + name + ".TIC", file = d + "/c/IN/" + name + ".ZIP";
    const std::string dest = d + "/c/FILES/" + name + ".ZIP";
    if (!ReadAll(tic, buf, sizeof buf) || !ReadAll(file, buf, sizeof buf)) return 1;
    if (safe) {
      stat(log.c_str(), &st);
      stat(dest.c_str(), &st);
      if (pwrite(journal, buf, 135, 0) < 0) return 1;
    }
    if (rename(file.c_str(), dest.c_str()) != 0) return 1;
    if (safe) {
      for (const std::string& f : fdb) stat(f.c_str(), &st);
      if (pwrite(journal, buf, 700, 4096) < 0) return 1;
    }
    if (!Append(out[2], buf, 19) || !Append(out[1], buf, 194) || !Append(out[0], buf, 41)) return 1;
    if ((safe && pwrite(journal, buf, 70, 0) < 0) || !Append(out[3], buf, 28)) return 1;
    if (safe) stat(tic.c_str(), &st);
    if (unlink(tic.c_str()) != 0 || (safe && pwrite(journal, buf, 18, 4096) < 0) || !Append(out[4], buf, 660))
      return 1;
  }
  return 0;
}
