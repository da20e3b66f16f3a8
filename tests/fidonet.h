// What the FidoNet end-to-end tests share: the worked example's TIC as an
// uplink writes it, the settings of the hub and of a downlink, and readers
// for TIC and flow-file lines.
#ifndef MOSSRAKE_TESTS_FIDONET_H
#define MOSSRAKE_TESTS_FIDONET_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/testutil.h"
#include "tic/crc32.h"

namespace mr {

constexpr char kData[] = "NODEDIFF for day 023 -- the bytes of the file\r\n";

inline std::vector<std::string> SplitLines(const std::string& text, bool* crlf = nullptr) {
  std::vector<std::string> out;
  if (crlf) *crlf = true;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    std::string l = text.substr(i, j - i);
    if (!l.empty() && l.back() == '\r')
      l.pop_back();
    else if (crlf && j < text.size())
      *crlf = false;
    out.push_back(l);
    i = j + 1;
  }
  return out;
}

inline std::vector<std::string> With(const std::vector<std::string>& lines, const char* keyword) {
  std::vector<std::string> out;
  const std::string k = std::string(keyword) + " ";
  for (const std::string& l : lines)
    if (l.compare(0, k.size(), k) == 0) out.push_back(l.substr(k.size()));
  return out;
}

inline std::string Shell(const std::string& cmd) { return RunProgram("/bin/sh", {"-c", cmd}, "/").out; }

// The hub 2:5020/2's MOSSFERN.INI: NODEDIFF (area 3) linked to the uplink
// 2:5020/1, the node 2:5020/3 and the point 2:5020/4.5 (hold). `area` adds
// keys to NODEDIFF (a Links= there replaces the example's).
inline std::string HubIni(const std::string& outbound, const std::string& options, const std::string& area,
                          const std::string& links_extra) {
  return "[Options]\r\nIncomingDir=C:\\INBOUND\r\nLogState=1\r\nBadTICDirectory=C:\\INBOUND\\BAD\r\n"
         "Address=2:5020/2\r\nOutbound=" + outbound + "\r\nTicOutDirectory=C:\\TICOUT\r\n"
         "PassthroughDirectory=C:\\PASS\r\nDupeHistory=C:\\DUPES.HIS\r\n" + options +
         "[Default]\r\nRAArea=1\r\nUploaderName=TIC %s\r\nAddFileToDataBase=1\r\nCheckCRCValueInTIC=1\r\n"
         "WhatToDoWithBadCRCs=3\r\nWhatToDoWithDupes=1\r\nDeleteTIC=1\r\nDeleteIncoming=1\r\n"
         "AllowReplacesCommand=1\r\nReplacesAreas=3\r\n"
         "[NODEDIFF]\r\nRAArea=3\r\nDescription=Nodelist difference files\r\n" +
         (area.find("Links=") == std::string::npos ? "Links=2:5020/1 2:5020/3 2:5020/4.5\r\n" : "") + area +
         "[Links]\r\n2:5020/1=UPPW\r\n2:5020/3=PW3\r\n2:5020/4.5=PW45 hold\r\n" + links_extra;
}

// A downlink's: the hub is its only link for NODEDIFF.
inline std::string DownlinkIni(const std::string& outbound, const std::string& address, const std::string& pw) {
  return "[Options]\r\nIncomingDir=C:\\INBOUND\r\nLogState=1\r\nBadTICDirectory=C:\\INBOUND\\BAD\r\n"
         "Address=" + address + "\r\nOutbound=" + outbound + "\r\nTicOutDirectory=C:\\TICOUT\r\n"
         "[Default]\r\nRAArea=1\r\nUploaderName=TIC %s\r\nAddFileToDataBase=1\r\nCheckCRCValueInTIC=1\r\n"
         "WhatToDoWithBadCRCs=3\r\nDeleteTIC=1\r\nDeleteIncoming=1\r\n"
         "[NODEDIFF]\r\nRAArea=3\r\nLinks=2:5020/2\r\n[Links]\r\n2:5020/2=" + pw + "\r\n";
}

// The uplink's processor: the worked example's TIC (its own Path line,
// Seenby itself and us). "Key value" replaces that keyword's lines, "-Key"
// drops them, "+line" adds one before Pw.
inline std::string UplinkTic(const std::string& file, const std::string& data, const std::vector<std::string>& change,
                             const std::string& area) {
  std::vector<std::string> lines = {"Area " + area,
                                    "Areadesc Nodelist difference files",
                                    "File " + file,
                                    "Desc Nodediff for day 023",
                                    "Replaces NODEDIFF.A*",
                                    "Origin 2:5020/1",
                                    "From 2:5020/1",
                                    "To 2:5020/2",
                                    "Size " + std::to_string(data.size()),
                                    "Date 1699999000",
                                    "Crc " + Crc(data),
                                    "Path 2:5020/1 1700000000 Tue Nov 14 22:13:20 2023 UTC",
                                    "Seenby 2:5020/1",
                                    "Seenby 2:5020/2",
                                    "Pw UPPW"};
  for (const std::string& c : change) {
    if (c[0] == '+') {
      lines.insert(lines.end() - 1, c.substr(1));
      continue;
    }
    const bool drop = c[0] == '-';
    const std::string key = drop ? c.substr(1) : c.substr(0, c.find(' '));
    auto same = [&](const std::string& l) { return l.compare(0, key.size() + 1, key + " ") == 0; };
    const size_t at = static_cast<size_t>(std::find_if(lines.begin(), lines.end(), same) - lines.begin());
    lines.erase(std::remove_if(lines.begin(), lines.end(), same), lines.end());
    if (!drop) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(std::min(at, lines.size())), c);
  }
  std::string tic;
  for (const std::string& l : lines) tic += l + "\r\n";
  return tic;
}

}  // namespace mr

#endif
