// The tests' own reading of a JAM base, from the tables of the format (not
// through the module under test): every offset spelled out.
#ifndef MOSSRAKE_TESTS_JAMDECODE_H
#define MOSSRAKE_TESTS_JAMDECODE_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/testutil.h"

namespace mr {

inline uint32_t JamU32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
inline uint16_t JamU16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

struct JamDecoded {
  uint32_t mod = 0, active = 0, base_num = 0;
  struct Msg {
    uint32_t to_crc = 0, offset = 0, number = 0, attribute = 0, txt_offset = 0, txt_len = 0, msgid_crc = 0,
             date_received = 0, subfield_len = 0;
    std::vector<std::pair<uint16_t, std::string>> fields;
    std::string text;
  };
  std::vector<Msg> msgs;
  size_t header_end = 0, text_end = 0;  // where the last message's header and text end
};

// Empty when the base reads whole; else what is wrong.
inline std::string DecodeJam(const std::string& base, JamDecoded* d) {
  const std::string hdr = ReadFile(base + ".jhr"), idx = ReadFile(base + ".jdx"), txt = ReadFile(base + ".jdt");
  if (hdr.size() < 1024 || hdr.compare(0, 4, std::string("JAM\0", 4)) != 0) return "no base header";
  d->mod = JamU32(hdr, 8);
  d->active = JamU32(hdr, 12);
  d->base_num = JamU32(hdr, 20);
  if (idx.size() % 8) return "a torn index";
  d->header_end = 1024;
  for (size_t i = 0; i < idx.size(); i += 8) {
    JamDecoded::Msg m;
    m.to_crc = JamU32(idx, i);
    m.offset = JamU32(idx, i + 4);
    if (m.offset + 76 > hdr.size() || hdr.compare(m.offset, 4, std::string("JAM\0", 4)) != 0)
      return "index record " + std::to_string(i / 8) + " points at no header";
    if (JamU16(hdr, m.offset + 4) != 1) return "revision is not 1";
    m.subfield_len = JamU32(hdr, m.offset + 8);
    m.msgid_crc = JamU32(hdr, m.offset + 16);
    m.date_received = JamU32(hdr, m.offset + 40);
    m.number = JamU32(hdr, m.offset + 48);
    m.attribute = JamU32(hdr, m.offset + 52);
    m.txt_offset = JamU32(hdr, m.offset + 60);
    m.txt_len = JamU32(hdr, m.offset + 64);
    for (size_t at = m.offset + 76; at < m.offset + 76 + m.subfield_len;) {
      const uint16_t id = JamU16(hdr, at);
      const uint32_t len = JamU32(hdr, at + 4);
      m.fields.push_back({id, hdr.substr(at + 8, len)});
      at += 8 + len;
    }
    if (m.txt_offset + m.txt_len > txt.size()) return "text past the end";
    m.text = txt.substr(m.txt_offset, m.txt_len);
    d->header_end = std::max<size_t>(d->header_end, m.offset + 76 + m.subfield_len);
    d->text_end = std::max<size_t>(d->text_end, m.txt_offset + m.txt_len);
    d->msgs.push_back(m);
  }
  return "";
}

inline std::string MsgField(const JamDecoded::Msg& m, uint16_t id) {
  for (const auto& f : m.fields)
    if (f.first == id) return f.second;
  return "";
}

// A tree's CONFIG.RA (MsgBasePath MSG\, a sysop, AKA 2:5020/2) and a
// MESSAGES.RA of one JAM area of the type (0 local, 1 netmail, 2 echomail)
// at MSG\<name>, its base made empty when asked (else the first post
// makes it).
inline void WriteJamTree(const std::string& name, uint8_t typ, bool make_base) {
  MakeDirs("MSG");
  CONFIGrecord cfg;
  cfg.SetMsgBasePath("MSG\\");
  cfg.SetSysop("The Sysop");
  cfg.SetAddress(0, {2, 5020, 2, 0});
  std::string raw(CONFIGrecord::kSize, '\0');
  Encode(cfg, reinterpret_cast<uint8_t*>(&raw[0]));
  WriteFile("config.ra", raw);
  MESSAGErecord area = MsgArea(name, "MSG\\" + name);
  area.Typ = typ;
  area.Attribute = static_cast<uint8_t>(0x80 | (typ == 2 ? 0x01 : 0));
  WriteFile("messages.ra", Bytes(area));
  if (!make_base) return;
  std::string header(1024, '\0');
  header.replace(0, 4, std::string("JAM\0", 4));
  header[16] = header[17] = header[18] = header[19] = '\xFF';  // no password
  header[20] = 1;                                               // BaseMsgNum
  WriteFile("MSG/" + name + ".jhr", header);
  for (const char* e : {".jdt", ".jdx", ".jlr"}) WriteFile("MSG/" + name + e, "");
}

// The tests' own JAM writer (a tosser importing a netmail, as the format
// lays it out): appends a message with these subfields and text (lines
// ended by CR) to a base whose .jhr holds its base header.
inline void PutJamU32(std::string* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
}
inline void AppendJamForTest(const std::string& base, const std::vector<std::pair<uint16_t, std::string>>& fields,
                             const std::string& text, uint32_t attribute) {
  std::string hdr = ReadFile(base + ".jhr"), idx = ReadFile(base + ".jdx"), txt = ReadFile(base + ".jdt");
  std::string subs;
  for (const auto& f : fields) {
    std::string head(8, '\0');
    head[0] = static_cast<char>(f.first);
    head[1] = static_cast<char>(f.first >> 8);
    PutJamU32(&head, 4, static_cast<uint32_t>(f.second.size()));
    subs += head + f.second;
  }
  std::string h(76, '\0');
  h.replace(0, 4, std::string("JAM\0", 4));
  h[4] = 1;
  PutJamU32(&h, 8, static_cast<uint32_t>(subs.size()));
  PutJamU32(&h, 16, 0xFFFFFFFFu);
  PutJamU32(&h, 20, 0xFFFFFFFFu);
  PutJamU32(&h, 36, 1798200000u);
  PutJamU32(&h, 44, 1798200000u);
  PutJamU32(&h, 48, JamU32(hdr, 20) + static_cast<uint32_t>(idx.size() / 8));
  PutJamU32(&h, 52, attribute);
  PutJamU32(&h, 60, static_cast<uint32_t>(txt.size()));
  PutJamU32(&h, 64, static_cast<uint32_t>(text.size()));
  PutJamU32(&h, 68, 0xFFFFFFFFu);
  std::string rec(8, '\0');
  PutJamU32(&rec, 0, 0xFFFFFFFFu);  // a ToCRC nobody should trust (jam.md: read RECEIVERNAME)
  PutJamU32(&rec, 4, static_cast<uint32_t>(hdr.size()));
  hdr += h + subs;
  PutJamU32(&hdr, 8, JamU32(hdr, 8) + 1);
  PutJamU32(&hdr, 12, JamU32(hdr, 12) + 1);
  WriteFile(base + ".jdt", txt + text);
  WriteFile(base + ".jhr", hdr);
  WriteFile(base + ".jdx", idx + rec);
}

}  // namespace mr

#endif
