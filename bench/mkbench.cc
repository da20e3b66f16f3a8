// mkbench: data for bench/run.
//   mkbench tree DIR AREAS RECORDS TICS FILESIZE
//       a RemoteAccess tree in DIR (drive C: = DIR/c): FILES.RA with AREAS
//       areas, RECORDS index records spread over them, and TICS TIC files
//       each announcing a file of FILESIZE bytes in C:\IN.
//   mkbench hub DIR TICS LINKS
//       a tree of 10 areas whose echo BENCH is a hub echo: the TICS come
//       from the uplink 2:5020/1 and go on to LINKS downlinks (none: the
//       area has the uplink alone), with a duplicate history
//   mkbench messages DIR AREAS   MESSAGES.RA of a tree (made by "tree" first)
//       with AREAS message areas, every other one free
//   mkbench headers DIR AREAS RECORDS   FDBn.HDR files of a tree, RECORDS
//       header records spread over AREAS areas
//   mkbench log FILE SIZE     an RA.LOG of SIZE bytes
//   mkbench evict FILE        FILE written out and dropped from the page cache
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/records.h"
#include "tic/crc32.h"

using namespace mr;

namespace {

template <class R>
std::string Enc(const R& r) {
  std::string s(R::kSize, '\0');
  Encode(r, reinterpret_cast<uint8_t*>(&s[0]));
  return s;
}

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

int Messages(const std::string& dir, int areas) {
  std::string list;
  for (int a = 1; a <= areas; ++a) {
    MESSAGErecord r;
    r.Name.set("Echo " + std::to_string(a));
    r.JAMBase.set("C:\\RA\\MSG\\E" + std::to_string(a));
    if (a % 2 == 0) r.Name.len = 0;
    list += Enc(r);
  }
  Put(dir + "/c/RA/MESSAGES.RA", list);
  return 0;
}

// One file per area (prefix + number + ext), RECORDS records in all spread
// over them, named F<area><n>.ZIP; fill sets the rest of each record.
template <class R, class Fill>
void FdbFiles(const std::string& prefix, const char* ext, int areas, long records, Fill fill) {
  const long per = areas > 0 ? records / areas : 0;
  char name[16];
  for (int a = 1; a <= areas; ++a) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(per) * R::kSize);
    for (long i = 0; i < per; ++i) {
      R r;
      snprintf(name, sizeof name, "F%03d%04ld.ZIP", a % 1000, i % 10000);
      r.Name.set(name);
      fill(&r);
      bytes += Enc(r);
    }
    Put(prefix + std::to_string(a) + ext, bytes);
  }
}

int Tree(const std::string& dir, int areas, long records, int tics, long filesize,
         const std::string& tic_tail = "") {
  for (const char* d : {"", "/c", "/c/RA", "/c/RA/FDB", "/c/RA/FDB/HDR", "/c/RA/FDB/IDX", "/c/RA/FDB/TXT",
                        "/c/IN", "/c/FILES"})
    mkdir((dir + d).c_str(), 0755);
  Put(dir + "/mossrake.ini", "[Defaults]\r\nRAPath=C:\\RA\r\n[Drives]\r\nC=" + dir + "/c\r\n");
  Put(dir + "/MOSSFERN.INI",
      "[Options]\r\nIncomingDir=C:\\IN\r\nLogState=1\r\n[Default]\r\nRAArea=1\r\nUploaderName=TIC %s\r\n"
      "AddFileToDataBase=1\r\nCheckCRCValueInTIC=1\r\nWhatToDoWithBadCRCs=3\r\nDupeSearch=1\r\n"
      "WhatToDoWithDupes=3\r\nDeleteTIC=1\r\nDeleteIncoming=1\r\n");
  CONFIGrecord cfg;
  cfg.SetFileBasePath("C:\\RA\\FDB\\");
  cfg.SetMsgBasePath("C:\\RA\\MSG\\");
  Put(dir + "/c/RA/CONFIG.RA", Enc(cfg));
  std::string files;
  for (int a = 1; a <= areas; ++a) {
    FILESrecord r;
    r.Name.set("Area " + std::to_string(a));
    r.FilePath.set("C:\\FILES\\");
    files += Enc(r);
  }
  Put(dir + "/c/RA/FILES.RA", files);
  // The same names the header files get ("mkbench headers").
  FdbFiles<FILESIDXrecord>(dir + "/c/RA/FDB/IDX/FDB", ".IDX", areas, records, [](FILESIDXrecord*) {});
  char name[16];
  std::string data(static_cast<size_t>(filesize), '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  for (int t = 0; t < tics; ++t) {
    snprintf(name, sizeof name, "N%07d.ZIP", t);
    if (!data.empty()) data[0] = static_cast<char>(t);
    Put(dir + "/c/IN/" + name, data);
    char crc[16];
    snprintf(crc, sizeof crc, "%08x", ~Crc32Update(0xFFFFFFFFu, data.data(), data.size()));
    char tic[32];
    snprintf(tic, sizeof tic, "/c/IN/N%07d.TIC", t);
    Put(dir + tic, std::string("Area BENCH\r\nFile ") + name + "\r\nDesc A benchmark file\r\nCrc " + crc + "\r\n" + tic_tail);
  }
  return 0;
}

int Log(const std::string& path, long size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  std::string block;
  long written = 0;
  for (long i = 0; written < size; ++i) {
    char line[128];
    int n = snprintf(line, sizeof line, "+ 22-Dec-26 18:%02ld:%02ld  Line %ld of a long activity log\r\n", i / 60 % 60,
                     i % 60, i);
    block.append(line, static_cast<size_t>(n));
    if (block.size() > (1 << 20) || written + static_cast<long>(block.size()) >= size) {
      if (written + static_cast<long>(block.size()) > size) block.resize(static_cast<size_t>(size - written));
      f << block;
      written += static_cast<long>(block.size());
      block.clear();
    }
  }
  return 0;
}

int Hub(const std::string& dir, int tics, int links) {
  Tree(dir, 10, 0, tics, 1024,
       "Origin 2:5020/1\r\nFrom 2:5020/1\r\nPath 2:5020/1 1700000000\r\nSeenby 2:5020/1\r\n"
       "Seenby 2:5020/2\r\nPw UP\r\n");
  for (const char* d : {"/c/OUT", "/c/TICOUT"}) mkdir((dir + d).c_str(), 0755);
  std::string area_links = "2:5020/1", link_lines = "2:5020/1=UP\r\n";
  for (int l = 0; l < links; ++l) {
    const std::string a = "2:5020/" + std::to_string(100 + l);
    area_links += " " + a;
    link_lines += a + "=PW" + std::to_string(l) + "\r\n";
  }
  std::ifstream in(dir + "/MOSSFERN.INI", std::ios::binary);
  std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string options = "[Options]\r\n";
  ini.insert(options.size(), "Address=2:5020/2\r\nOutbound=" + dir +
                                 "/c/OUT\r\nTicOutDirectory=C:\\TICOUT\r\nDupeHistory=DUPES.HIS\r\n");
  ini += "[BENCH]\r\nRAArea=1\r\nLinks=" + area_links + "\r\n[Links]\r\n" + link_lines;
  Put(dir + "/MOSSFERN.INI", ini);
  return 0;
}

// FDBn.HDR for areas 1..AREAS of a tree, RECORDS header records in all.
int Headers(const std::string& dir, int areas, long records) {
  FdbFiles<FILESHDRrecord>(dir + "/c/RA/FDB/HDR/FDB", ".HDR", areas, records,
                           [](FILESHDRrecord* h) { h->Size = 1024; });
  return 0;
}

// Writes a file's pages out and drops them from the page cache, as an old
// log that nobody has read for a while would be.
int Evict(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return 1;
  fsync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 6 && a[0] == "tree")
    return Tree(a[1], atoi(a[2].c_str()), atol(a[3].c_str()), atoi(a[4].c_str()), atol(a[5].c_str()));
  if (a.size() == 4 && a[0] == "hub") return Hub(a[1], atoi(a[2].c_str()), atoi(a[3].c_str()));
  if (a.size() == 3 && a[0] == "messages") return Messages(a[1], atoi(a[2].c_str()));
  if (a.size() == 4 && a[0] == "headers") return Headers(a[1], atoi(a[2].c_str()), atol(a[3].c_str()));
  if (a.size() == 3 && a[0] == "log") return Log(a[1], atol(a[2].c_str()));
  if (a.size() == 2 && a[0] == "evict") return Evict(a[1]);
  fprintf(stderr, "usage: mkbench tree DIR AREAS RECORDS TICS FILESIZE | mkbench hub DIR TICS LINKS | mkbench messages DIR AREAS | mkbench headers DIR AREAS RECORDS | mkbench log FILE SIZE | mkbench evict FILE\n");
  return 2;
}
