// mksample DIR: writes a small but realistic RemoteAccess 2.x tree into DIR,
// with the same record encoders the commands use. Drive C: of the tree is
// DIR/c and drive D: (a CD-ROM) is DIR/d, mapped in DIR/mossrake.ini.
//   DIR/mossrake.ini, DIR/MOSSFERN.INI   the settings, commented
//   DIR/c/RA                             CONFIG.RA, FILES.RA, MESSAGES.RA, USERON.BBS,
//                                        FDB\HDR|IDX|TXT, NODE1 and NODE2 with RA.LOG
//   DIR/c/FILES/...                      the file areas' directories
//   DIR/c/INBOUND                        TIC files and the archives they announce
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/records.h"
#include "jam/jambase.h"
#include "platform/dostime.h"
#include "tic/crc32.h"

using namespace mr;

namespace {

// Set once in main, before any helper runs. Dir and Put take paths relative to it, written with
// forward slashes, so nothing is written outside the directory named on the command line.
std::string root;

// Makes every level of rel in turn: "c/RA/FDB" gives c, then c/RA, then c/RA/FDB. The result of
// mkdir is not looked at, so a level that is already there is simply passed over, and callers need
// to name only the deepest directories. The root itself must exist first, which main sees to.
void Dir(const std::string& rel) {
  std::string path = root;
  size_t i = 0;
  while (i <= rel.size()) {
    size_t j = rel.find('/', i);
    if (j == std::string::npos) j = rel.size();
    path += "/" + rel.substr(i, j - i);
    mkdir(path.c_str(), 0755);
    // Past the last component j is rel.size(), so i becomes rel.size() + 1 and the loop ends.
    i = j + 1;
  }
}

// Opened in binary mode so that the CR LF pairs and record bytes arrive on disk exactly as built;
// an earlier file of the same name is replaced. An ofstream makes no directories, so Dir must have
// run for the parent.
void Put(const std::string& rel, const std::string& bytes) {
  std::ofstream f(root + "/" + rel, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// Encodes one record into a string of exactly R::kSize bytes. Being a string, it can be appended
// to others, which is how the record files are built: encoded records one after another with
// nothing between them. R needs a kSize and an Encode overload.
template <class R>
std::string Enc(const R& r) {
  std::string s(R::kSize, '\0');
  Encode(r, reinterpret_cast<uint8_t*>(&s[0]));
  return s;
}

// Puts a CR before each LF, so "a\nb" becomes "a\r\nb". Text passed here must hold bare LFs only:
// a pair already written as CR LF would come out as CR CR LF. That is why the archive members
// below, which spell out their \r\n, do not go through it.
std::string Crlf(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

// The all-ones start value and the final complement are both applied here, as the CRC-32 of ZIP
// files requires; the update function does only the part between them. The same value serves the
// ZIP headers and the Crc lines of the TICs.
uint32_t Crc(const std::string& data) { return ~Crc32Update(0xFFFFFFFFu, data.data(), data.size()); }

// Low byte first, as DOS and ZIP structures store numbers. The braces build the string from a list
// of two characters, so zero bytes are kept: U16(0) is two NULs, not an empty string.
std::string U16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
// Low half first, so 0x12345678 becomes the bytes 78 56 34 12.
std::string U32(uint32_t v) { return U16(static_cast<uint16_t>(v)) + U16(static_cast<uint16_t>(v >> 16)); }

// A ZIP archive with its members stored (no compression), as unzip reads it.
std::string Zip(const std::vector<std::pair<std::string, std::string>>& members) {
  // One fixed stamp for every member, in the packed DOS form: 12:30:00 is 0x63C0 and 15 June 2024
  // is 0x58CF. With no clock involved, the same members give the same archive bytes, and so the
  // same CRCs, on every run.
  const uint16_t time = (12 << 11) | (30 << 5), date = ((2024 - 1980) << 9) | (6 << 5) | 15;
  std::string out, central;
  for (const auto& m : members) {
    // Where this member's local header is about to start. It has to be read before anything is
    // appended, because the central directory entry points back to it.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    // The run of fields that a local header and a central directory entry have in common: version
    // needed, flags, method 0 (stored), time, date, CRC-32, compressed size, full size, name
    // length and extra length. Stored data is not shrunk, so the same size is written twice.
    // Changing a field here changes both headers, which have to agree.
    const std::string common = U16(10) + U16(0) + U16(0) + U16(time) + U16(date) + U32(Crc(m.second)) +
                               U32(static_cast<uint32_t>(m.second.size())) +
                               U32(static_cast<uint32_t>(m.second.size())) +
                               U16(static_cast<uint16_t>(m.first.size())) + U16(0);
    out += "PK\x03\x04" + common + m.first + m.second;
    // The central entry puts the "made by" version before the common fields, and after them the
    // comment length, disk number, internal and external attributes, and the local header's
    // offset. Entries are gathered apart because they must follow the data of all members.
    central += "PK\x01\x02" + U16(20) + common + U16(0) + U16(0) + U16(0) + U32(0) + U32(offset) + m.first;
  }
  // The end record needs the offset of the central directory, so it is taken while out still holds
  // only the members.
  const uint32_t cd_at = static_cast<uint32_t>(out.size());
  out += central;
  // End of central directory: two disk numbers (0, as there is one volume), the entry count for
  // this disk and in total, the directory's size and offset, and an empty archive comment. A
  // reader starts from this record, so it must come last.
  out += "PK\x05\x06" + U16(0) + U16(0) + U16(static_cast<uint16_t>(members.size())) +
         U16(static_cast<uint16_t>(members.size())) + U32(static_cast<uint32_t>(central.size())) + U32(cd_at) +
         U16(0);
  return out;
}

// A one-pixel-deep GIF89a with a comment, of the given size.
std::string Gif(uint16_t w, uint16_t h, const std::string& comment) {
  // The 0xF7 flag byte announces a global colour table of 256 entries; the two zero bytes after it
  // are the background colour index and the aspect ratio.
  std::string s = "GIF89a" + U16(w) + U16(h) + "\xF7" + std::string(2, '\0');
  // The colour table has to match that flag byte: 256 entries of 3 bytes are 768.
  s += std::string(768, '\x10');
  // A comment extension is one length byte, the text and a closing zero block. The single length
  // byte limits the comment to 255 characters; "A sunset over the bay" gives 21. An empty comment
  // writes no extension at all, which gives LOGO.GIF its plain header.
  if (!comment.empty()) s += "!\xFE" + std::string(1, static_cast<char>(comment.size())) + comment + '\0';
  s += "," + U16(0) + U16(0) + U16(w) + U16(h) + '\0' + "\x08" + "\x02\x00\x01" + '\0' + ";";
  return s;
}

// Fills in the fields that matter to the sample and leaves the rest as the record type sets them
// up. path is a DOS path with its closing backslash, to be reached through the drive map of
// mossrake.ini.
FILESrecord FileArea(const std::string& name, const std::string& path, uint8_t attrib = 0) {
  FILESrecord r;
  r.Name.set(name);
  r.FilePath.set(path);
  r.Attrib = attrib;
  r.Security = 10;
  r.ListSecurity = 10;
  r.UploadSecurity = 20;
  r.Group = 1;
  return r;
}

// A JAM area (Attribute bit 7) of a type: 0 local, 1 netmail, 2 echomail
// (with EchoInfo, bit 0: the tear and Origin lines).
MESSAGErecord MsgArea(const std::string& name, const std::string& jam, uint8_t typ) {
  MESSAGErecord r;
  r.Name.set(name);
  r.JAMBase.set(jam);
  r.Typ = typ;
  // Type 2 gives 0x81, types 0 and 1 give 0x80.
  r.Attribute = static_cast<uint8_t>(0x80 | (typ == 2 ? 0x01 : 0));
  r.ReadSecurity = 10;
  r.WriteSecurity = 10;
  r.SysopSecurity = 100;
  r.OriginLine.set("Mossrake Sample BBS");
  r.Group = 1;
  return r;
}

// What Fdb needs to know of a file. The size is whatever the caller states: Fdb does not look at
// the file on disk.
struct Entry {
  std::string name, desc;
  int32_t size;
};

// FDBn.HDR/IDX/TXT of one area with the given entries.
void Fdb(int area, const std::vector<Entry>& entries) {
  // The three files are built side by side. Each entry adds one record to hdr and one to idx, in
  // the same order, and one NUL-ended description to txt, so record k of the header file and of
  // the index file speak of the same file.
  std::string hdr, idx, txt;
  // 2 November 2023, 09:15:00, as a packed DOS date and time. All entries share it, so no file
  // looks newer than another.
  const int32_t stamp = static_cast<int32_t>(DosStamp(((2023 - 1980) << 9) | (11 << 5) | 2, (9 << 11) | (15 << 5)));
  for (const Entry& e : entries) {
    FILESHDRrecord h;
    h.Name.set(e.name);
    h.Size = e.size;
    // Worked out from the entry's name, as Entry carries no file contents. It differs from one
    // entry to the next but is not the CRC-32 of the file on disk.
    h.CRC32 = static_cast<int32_t>(Crc(e.name));
    h.Uploader.set("Sysop");
    h.UploadDate = h.FileDate = h.LastDL = stamp;
    h.TimesDL = 3;
    // The description's offset in the TXT file is the length of txt before it is added. In area 1
    // the first entry gets 0; its text is 31 bytes and a NUL, so README.TXT gets 32. Moving the
    // append above this line would make each pointer name the end of its own text.
    h.LongDescPtr = static_cast<int32_t>(txt.size());
    FILESIDXrecord x;
    x.Name.set(e.name);
    x.UploadDate = stamp;
    x.LongDescPtr = h.LongDescPtr;
    // The NUL is what ends a description for a reader, since no length is stored anywhere; the
    // text itself may span lines.
    txt += e.desc + std::string(1, '\0');
    hdr += Enc(h);
    idx += Enc(x);
  }
  const std::string n = std::to_string(area);
  Put("c/RA/FDB/HDR/FDB" + n + ".HDR", hdr);
  Put("c/RA/FDB/IDX/FDB" + n + ".IDX", idx);
  Put("c/RA/FDB/TXT/FDB" + n + ".TXT", txt);
}

std::string RaLog(int node, int lines) {
  std::string s;
  char buf[160];
  for (int i = 0; i < lines; ++i) {
    snprintf(buf, sizeof buf, "%c %02d-Dec-26 %02d:%02d:%02d  %s\r\n", "+:#"[i % 3], 1 + i % 28, i / 60 % 24,
             i % 60, (i * 7) % 60,
             i % 5 == 0 ? "Carrier detected at 33600 bps" : i % 5 == 1 ? "Given access to file area 1" :
             i % 5 == 2 ? "Download: UTIL.ZIP" : i % 5 == 3 ? "User logged off" : "Node waiting for a caller");
    s += buf;
  }
  (void)node;
  return s;
}

// Each string is one line of the TIC, closed with CR LF here, so callers pass lines without an
// ending.
void Tic(const std::string& name, const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  Put("c/INBOUND/" + name, s);
}

}  // namespace

// Order matters: directories come first, since Put cannot make them, and each archive is built
// before the database entry or TIC that quotes its size or CRC.
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: mksample DIR\n");
    return 2;
  }
  root = argv[1];
  mkdir(root.c_str(), 0755);
  // Only the deepest directories are named; Dir makes the ones above them, so c/INBOUND comes from
  // c/INBOUND/BAD and c/RA from the entries under it.
  for (const char* d : {"c/RA/FDB/HDR", "c/RA/FDB/IDX", "c/RA/FDB/TXT", "c/RA/MSGBASE", "c/RA/NODE1",
                        "c/RA/NODE2", "c/RA/TEMP", "c/FILES/UTILS", "c/FILES/GAMES", "c/FILES/NODELIST",
                        "c/FILES/DOCS", "c/FILES/PICS", "c/FILES/FIDOUTIL", "c/FILES/INFO", "c/INBOUND/BAD",
                        "d/SHARE"})
    Dir(d);

  // The drive map needs the absolute directory ($PWD is not there under env -i).
  char* real = realpath(root.c_str(), nullptr);
  // realpath works only on a path that exists, hence after the mkdir of the root. Its result is
  // allocated by the library, so it is copied before being freed; when it is null the argument is
  // used as given, and freeing null does nothing.
  const std::string abs_root = real ? std::string(real) : root;
  free(real);
  // abs_root goes into [Drives], so C:\RA stands for the c/RA written below; a tree moved
  // elsewhere needs these two lines changed. The AS1 to AS4 values 80, 75, 3 and 4 are the bytes
  // "PK\x03\x04" that Zip puts at the start of an archive.
  Put("mossrake.ini", Crlf(
      "; mossrake.ini - settings of the MOSSRAKE commands (this directory must be current).\n"
      "[Defaults]\n"
      "; RemoteAccess system directory (the RA variable wins when it is set).\n"
      "RAPath=C:\\RA\n"
      "; Seconds to wait for a file the BBS holds read-only (0 waits without end).\n"
      "SharedFileTimeOut=10\n"
      "; Where archivers extract description files for TIC.\n"
      "TempDirectory=C:\\RA\\TEMP\n"
      "\n[Drives]\n"
      "; DOS drive letters of the BBS tree and the Linux directories they stand for.\n"
      "C=" + abs_root + "/c\n"
      "D=" + abs_root + "/d\n"
      "\n[Archivers]\n"
      "; Signatures are tried in this order; the first match wins.\n"
      "1=ZIP\n"
      "\n[ZIP]\n"
      "AS1=80\nAS2=75\nAS3=3\nAS4=4\n"
      "; ^d is the archive, ^s the comment file (ARCCOMMENT).\n"
      "Comment=zip -q -z ^d < ^s\n"
      "; ^s is the archive, ^d the name to extract into the current directory (TIC).\n"
      "uncompress=unzip -o -qq -C ^s ^d >/dev/null 2>&1\n"
      "\n[CommentFiles]\n"
      "; Description files looked for inside received archives, in this order.\n"
      "1=FILE_ID.DIZ\n2=DESC.SDI\n"
      "\n[DuplicateExcludeList]\n"
      "; Area=YES leaves an area out, SKIP n also the n after it, STOP ends the search.\n"
      "7=YES\n"
      "\n[FixOnlineDescription]\n"
      "; Program name = text shown for the node in the who-is-online list.\n"
      "LORD=Playing Legend of the Red Dragon\n"
      "TW2002=Trading in TradeWars\n"));

  // The RAArea numbers 1, 2, 3 and 5 are positions in the areas list further down, and
  // AnnounceArea=4 is the fourth record of MESSAGES.RA, so those lists and this text must change
  // together. Keys with a leading ";" are shown but not in force, Address= among them, so the hub
  // stays off.
  Put("MOSSFERN.INI", Crlf(
      "; MOSSFERN.INI - the TIC processor's settings (this directory must be current).\n"
      "[Options]\n"
      "IncomingDir=C:\\INBOUND\n"
      "; 1 keeps MOSSFERN.LOG in this directory.\n"
      "LogState=1\n"
      "; Refused TICs go here (numbered, never overwritten); without it they stay.\n"
      "BadTICDirectory=C:\\INBOUND\\BAD\n"
      "; A TIC whose file has not come is kept this many days, then quarantined.\n"
      "HoldMissingDays=14\n"
      "; The files a run added, listed per area for a message poster.\n"
      "AnnounceFile=NEWFILES.TXT\n"
      "; ...and posted into a JAM message area of MESSAGES.RA (4: FN: FIDOTEST,\n"
      "; echomail: the tosser sends it on), from the sysop of CONFIG.RA unless\n"
      "; AnnounceFrom= names another, to AnnounceTo= (All), with AnnounceSubject=\n"
      "; (New files); a long list goes in parts (\"New files #2\").\n"
      "AnnounceArea=4\n"
      ";AnnounceFrom=File Robot\n"
      ";AnnounceTo=All\n"
      ";AnnounceSubject=New files\n"
      "; File-echo hub (all off while Address= is absent; with it a tag without a\n"
      "; section is quarantined): our AKAs, the first the main one; the\n"
      "; Binkley-style outbound (a Linux path; other zones use Outbound.zzz, other\n"
      "; domains domain.zzz beside it); FlowPaths=DOS writes DOS paths into the\n"
      "; flow files; where each link's TIC and its own name of the file wait (a\n"
      "; run removes what no flow file names); the history of (area, file, CRC)\n"
      "; passed on; the template area for areas an uplink creates, and where\n"
      "; their directories go.\n"
      ";Address=2:280/1 2:280/1.1\n"
      ";Outbound=/var/spool/ftn/outbound\n"
      ";FlowPaths=Linux\n"
      ";TicOutDirectory=C:\\TICOUT\n"
      ";DupeHistory=C:\\RA\\TICDUPES.HIS\n"
      ";AutoCreate=1\n"
      ";AutoCreateDirectory=C:\\FILES\\\n"
      ";BusyStaleHours=6\n"
      "\n[Default]\n"
      "; Every area tag's section falls back to these keys one by one.\n"
      "RAArea=1\n"
      "UploaderName=TIC %s\n"
      "AddFileToDataBase=1\n"
      "FindAndUseDescInArchive=1\n"
      "CheckCRCValueInTIC=1\n"
      "; 0 delete file and TIC, 1 delete TIC, 2 move (directory) or change area (number), 3 skip.\n"
      "WhatToDoWithBadCRCs=2\n"
      "BadCRCDirectory=C:\\INBOUND\\BAD\n"
      "DupeSearch=1\n"
      "UseExcludeList=1\n"
      "WhatToDoWithDupes=1\n"
      "DeleteTIC=1\n"
      "DeleteIncoming=1\n"
      "TouchIncoming=0\n"
      "FileAttributes=\n"
      "Cost=0\n"
      "AllowReplacesCommand=1\n"
      "ReplacesAreas=ALL\n"
      "; SIZE lines checked; FROM/PW checked against [Links]; LDESC used;\n"
      "; a file the mailer renamed found by size and CRC.\n"
      "CheckSizeInTIC=1\n"
      "CheckPassword=0\n"
      "UseLDesc=1\n"
      "FindRenamedFiles=1\n"
      "; A long name is kept under an 8.3 name noted in FDBn.LFN; 1 starts the\n"
      "; description with it.\n"
      "LongNameInDescription=1\n"
      "\n[UTILS]\nRAArea=1\n"
      "\n[GAMES]\nRAArea=2\n"
      "\n[NODELIST]\nRAArea=3\nUploaderName=Nodelist robot\nReplacesAreas=3\n"
      "; A hub area names its links (,r: only receives; ,w: only sends); the\n"
      "; link and password checks then apply whatever CheckPassword says.\n"
      ";Links=2:280/464 2:280/500 2:280/1.7,r\n"
      ";Description=Nodelists and nodediffs\n"
      "; Passthrough=1: no file base entry; the file waits in the inbound until\n"
      "; each link has it.\n"
      ";Passthrough=0\n"
      "; FILEFIX: Group= offers the echo only to links of that group; Manual=1\n"
      "; the links' robot cannot link it, Mandatory=1 cannot unlink it.\n"
      ";Group=FIDO\n;Mandatory=1\n;Manual=0\n"
      "\n[DOCS]\nRAArea=5\nFindAndUseDescInArchive=0\n"
      "\n[Links]\n"
      "; Sending system's address = the TIC password agreed with it (\"-\" for\n"
      "; none), then optional words: hold, normal, crash, direct or immediate (the\n"
      "; flow file's flavour), create (may create areas), paused, our AKA\n"
      "; toward that link, and groups=A,B (the echoes FILEFIX offers it; without\n"
      "; it every echo).\n"
      "2:280/464=MOSSPW\n"
      ";2:280/500=DOWNPW hold\n"
      "\n[ULPErrorlevels]\n"
      "; Exit codes of the upload processor (RunUploadProcessor=1).\n"
      "Pass=0\nFail=1\n"));

  CONFIGrecord cfg;
  cfg.SetVersionID(0x0200);
  // These two paths must lead to the directories where the message bases and the FDB files are
  // written below, c/RA/MSGBASE and c/RA/FDB.
  cfg.SetMsgBasePath("C:\\RA\\MSGBASE\\");
  cfg.SetFileBasePath("C:\\RA\\FDB\\");
  cfg.SetSysop("Sample Sysop");
  cfg.SetOriginLine("Mossrake Sample BBS - files and echoes");
  // Zone, net, node, point: 2:280/1.
  cfg.SetAddress(0, {2, 280, 1, 0});
  std::string raw(CONFIGrecord::kSize, '\0');
  Encode(cfg, reinterpret_cast<uint8_t*>(&raw[0]));
  Put("c/RA/CONFIG.RA", raw);

  // An unused slot: setting the length to 0 empties the name, while the record keeps its place in
  // the file.
  FILESrecord unused = FileArea("Old uploads", "C:\\FILES\\OLD\\");
  unused.Name.len = 0;
  // An area's number is its place in this list, counted from 1. The unused slots 4 and 8 keep the
  // later ones where they are: Documents is 5, as [DOCS] says, the GIF pictures are 6, as the Fdb
  // call says, and the CD-ROM is 7, which [DuplicateExcludeList] leaves out. Areas 1, 11 and 12
  // share one directory, and the spaces around "Sysop uploads" are part of that name.
  std::vector<FILESrecord> areas = {
      FileArea("Utilities", "C:\\FILES\\UTILS\\"),
      FileArea("Games", "C:\\FILES\\GAMES\\"),
      FileArea("Nodelists", "C:\\FILES\\NODELIST\\"),
      unused,
      FileArea("Documents", "C:\\FILES\\DOCS\\"),
      FileArea("GIF pictures", "C:\\FILES\\PICS\\"),
      FileArea("CD-ROM: Shareware disc", "D:\\SHARE\\", 0x01),
      unused,
      FileArea("FidoNet utilities", "C:\\FILES\\FIDOUTIL\\"),
      FileArea("Infopacks", "C:\\FILES\\INFO\\"),
      FileArea("  Sysop uploads ", "C:\\FILES\\UTILS\\"),
      FileArea("New arrivals", "C:\\FILES\\UTILS\\"),
  };
  std::string files;
  for (const FILESrecord& a : areas) files += Enc(a);
  Put("c/RA/FILES.RA", files);

  // Third of five, with an emptied name: it holds the place that makes FN: FIDOTEST number 4, the
  // area AnnounceArea= names.
  MESSAGErecord gone = MsgArea("FN: OLDECHO", "C:\\RA\\MSGBASE\\OLDECHO", 2);
  gone.Name.len = 0;
  std::string msgs;
  for (const MESSAGErecord& m :
       {MsgArea("Local: Sysop", "C:\\RA\\MSGBASE\\SYSOP", 0), MsgArea("FN: NETMAIL", "C:\\RA\\MSGBASE\\NETMAIL", 1),
        gone, MsgArea("FN: FIDOTEST", "C:\\RA\\MSGBASE\\FIDOTEST", 2),
        MsgArea("FN: BBS_ADS", "C:\\RA\\MSGBASE\\BBS_ADS", 2)})
    msgs += Enc(m);
  Put("c/RA/MESSAGES.RA", msgs);
  // The names are those in the JAMBase paths above. OLDECHO is left out, so the emptied record
  // points to a base with no files.
  for (const char* base : {"SYSOP", "NETMAIL", "FIDOTEST", "BBS_ADS"})
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
      // Empty JAM bases: a base header of 1,024 bytes, the other files empty.
      JamBaseHeader h;
      h.date_created = 1798156800;  // 2026-12-25 00:00, local time as JAM counts it
      Put(std::string("c/RA/MSGBASE/") + base + ext, std::string(ext) == ".jhr" ? EncodeJamBaseHeader(h) : "");
    }

  // Two callers that differ in what is filled in: the second has no handle, and its status stays
  // as the record type sets it.
  USERONrecord n1, n2;
  n1.Name.set("Ann Caller");
  n1.Handle.set("annie");
  n1.Line = 1;
  n1.Baud = 33600;
  n1.City.set("Springfield");
  n1.Status = 1;
  n1.NoCalls = 12;
  n2.Name.set("Bob Browser");
  n2.Line = 2;
  n2.Baud = 14400;
  n2.City.set("Shelbyville");
  n2.NoCalls = 3;
  Put("c/RA/USERON.BBS", Enc(n1) + Enc(n2));

  Put("c/RA/NODE1/RA.LOG", RaLog(1, 4000));
  Put("c/RA/NODE2/RA.LOG", RaLog(2, 2500));

  const std::string oldutil = Zip({{"OLDUTIL.EXE", "MZ old utility"}});
  Put("c/FILES/UTILS/OLDUTIL.ZIP", oldutil);
  Put("c/FILES/UTILS/README.TXT", Crlf("Welcome to the utilities area.\n"));
  // README.TXT is 32 bytes on disk: 30 characters plus the CR LF that Crlf makes of the newline.
  // The figure is typed in, so it has to follow any change of that text.
  Fdb(1, {{"OLDUTIL.ZIP", "An old utility\r\nsuperseded soon", static_cast<int32_t>(oldutil.size())},
          {"README.TXT", "Read me first", 32}});
  const std::string game = Zip({{"GAME.EXE", "MZ game"}});
  Put("c/FILES/GAMES/GAME.ZIP", game);
  Fdb(2, {{"GAME.ZIP", "A fine game", static_cast<int32_t>(game.size())}});
  Put("c/FILES/NODELIST/NODELIST.Z45", Zip({{"NODELIST.345", ";A FidoNet nodelist\r\n"}}));
  Fdb(3, {{"NODELIST.Z45", "FidoNet nodelist, day 345", 200}});
  const std::string pic1 = Gif(640, 480, "A sunset over the bay"), pic2 = Gif(320, 200, "");
  Put("c/FILES/PICS/SUNSET.GIF", pic1);
  Put("c/FILES/PICS/LOGO.GIF", pic2);
  Fdb(6, {{"SUNSET.GIF", "Sunset", static_cast<int32_t>(pic1.size())},
          {"LOGO.GIF", "Logo", static_cast<int32_t>(pic2.size())}});
  // The lines vary on purpose of layout: tags are followed by spaces or by a tab, and one line is
  // blank.
  Put("c/RA/ECHOLIST.NA", Crlf("FIDOUTIL  FidoNet utilities\nINFOPACK  Infopacks of the net\n\nNEWFILES\tNew files\n"));
  Put("c/RA/DROPPED.NA", Crlf("FIDOTEST The test echo is gone\n"));
  Put("GREETING.TXT", Crlf("Downloaded from the Mossrake Sample BBS, +1-555-0100.\n"));

  // The inbound directory: a clean archive with FILE_ID.DIZ, a damaged one,
  // a duplicate, a nodelist that replaces last week's, and a plain text file.
  const std::string util = Zip({{"FILE_ID.DIZ", "NEWUTIL 2.0 - disk catalogue\r\nfor DOS and OS/2\r\n"},
                                {"NEWUTIL.EXE", "MZ new utility"}});
  // The FILE_ID.DIZ inside is the first name [CommentFiles] lists, and UTILS takes
  // FindAndUseDescInArchive=1 from [Default], so this archive carries a description besides the
  // Desc line of its TIC.
  Put("c/INBOUND/NEWUTIL.ZIP", util);
  // Eight hex digits and the NUL fit easily. The buffer is used again for later TICs, so each one
  // must format its own CRC before calling Tic.
  char crc[16];
  snprintf(crc, sizeof crc, "%08X", Crc(util));
  // Replaces names a file that area 1 holds both on disk and in its FDB files, and the From
  // address is the one entry in force under [Links].
  Tic("NEWUTIL.TIC", {"Created by a tosser", "Area UTILS", "Origin 2:280/464", "From 2:280/464",
                      "File NEWUTIL.ZIP", "Desc Disk catalogue, version 2.0", "Replaces OLDUTIL.ZIP",
                      std::string("Crc ") + crc, "Path 2:280/464 1734567890", "Seenby 2:280/464"});
  // The archive itself is well formed. The damage is played by the Crc line, a fixed figure not
  // worked out from these bytes, so the file and its TIC disagree.
  const std::string broken = Zip({{"BROKEN.EXE", "MZ this one was damaged on the way"}});
  Put("c/INBOUND/BROKEN.ZIP", broken);
  Tic("BROKEN.TIC", {"Area UTILS", "File BROKEN.ZIP", "Desc Damaged in transit", "Crc 12345678"});
  // Same name as the file in area 2 but other contents, so the two match by name and not by CRC.
  const std::string game2 = Zip({{"GAME.EXE", "MZ game again"}});
  Put("c/INBOUND/GAME.ZIP", game2);
  // Lower-case hex here, upper-case in the other TICs, so both spellings occur.
  snprintf(crc, sizeof crc, "%08x", Crc(game2));
  Tic("GAME.TIC", {"Area GAMES", "File GAME.ZIP", "Desc A fine game, sent again", std::string("Crc ") + crc});
  const std::string nl = Zip({{"NODELIST.352", ";A FidoNet nodelist, day 352\r\n"}});
  Put("c/INBOUND/NODELIST.Z52", nl);
  snprintf(crc, sizeof crc, "%08X", Crc(nl));
  // Replaces points to the entry that Fdb(3, ...) made, in the one area that ReplacesAreas=3 of
  // this section names.
  Tic("NODELIST.TIC", {"Area NODELIST", "File NODELIST.Z52", "Replaces NODELIST.Z45", "Desc FidoNet nodelist, day 352",
                       std::string("Crc ") + crc});
  const std::string doc = Crlf("How to use the file echoes.\n");
  Put("c/INBOUND/ECHOES.TXT", doc);
  // Taken over the text after Crlf, the same bytes Put wrote; a CRC of the text with bare LFs
  // would not match the file.
  snprintf(crc, sizeof crc, "%08X", Crc(doc));
  // Two Desc lines, giving a description of more than one line.
  Tic("ECHOES.TIC", {"Area DOCS", "File ECHOES.TXT", "Desc How to use the file echoes", "Desc (a short text)",
                     std::string("Crc ") + crc});
  printf("Sample BBS tree written to %s\n", root.c_str());
  return 0;
}
