#include "tic/settings.h"

#include <vector>

#include "common/ini.h"
#include "common/records.h"
#include "platform/dospath.h"

namespace mr {

uint8_t AttributeBits(const std::string& text) {
  const std::string up = UpperAscii(text);
  uint8_t bits = 0;
  for (const AttributeWord& w : kAttributeWords)
    if (up.find(w.word) != std::string::npos) bits = static_cast<uint8_t>(bits | w.bit);
  return bits;
}

namespace {

using S = DefaultTICSettings;

// The keys read as numbers, and their value when absent or no number.
const struct {
  const char* key;
  int16_t S::*field;
  int16_t absent;
} kNumbers[] = {
    {"DupeSearch", &S::DupeSearch, 0},
    {"UseExcludeList", &S::UseExcludeList, 0},
    {"WhatToDoWithDupes", &S::WhatToDoWithDupes, 0},
    {"AddFileToDataBase", &S::AddFileToDataBase, 0},
    {"Cost", &S::Cost, 0},
    {"FindAndUseDescInArchive", &S::FindAndUseDescInArchive, 0},
    {"TouchIncoming", &S::TouchIncoming, 0},
    {"DeleteTIC", &S::DeleteTIC, 0},
    {"DeleteIncoming", &S::DeleteIncoming, 0},
    {"CheckCRCValueInTIC", &S::CheckCRCValueInTIC, 0},
    {"WhatToDoWithBadCRCs", &S::WhatToDoWithBadCRCs, 0},
    {"RunUploadProcessor", &S::RunULP, 0},
    {"AllowReplacesCommand", &S::AllowReplaces, 0},
    {"CheckSizeInTIC", &S::CheckSizeInTIC, 0},
    {"CheckPassword", &S::CheckPassword, 0},
    {"UseLDesc", &S::UseLDesc, 0},
    {"FindRenamedFiles", &S::FindRenamedFiles, 0},
    {"LongNameInDescription", &S::LongNameInDescription, 1},
};

// The keys read as text: a value longer than `read` is none, and what is
// read is kept to `keep` characters.
const struct {
  const char* key;
  std::string S::*field;
  int read;
  size_t keep;
} kTexts[] = {
    {"UploaderName", &S::UploaderName, 254, 254},
    {"UploadProcessorCommandString", &S::ULPCommand, 254, 254},
    {"ReplacesAreas", &S::ReplacesAreas, 254, 254},
    {"PassWord", &S::PassWord, 255, 15},
    {"KeyWord1", &S::KeyWord1, 255, 15},
    {"KeyWord2", &S::KeyWord2, 255, 15},
    {"KeyWord3", &S::KeyWord3, 255, 15},
    {"KeyWord4", &S::KeyWord4, 255, 15},
    {"KeyWord5", &S::KeyWord5, 255, 15},
};

// The section that answers a key: the tag's own when it has the key (even
// with a value that cannot be used), else [Default].
std::string Section(const IniFile& ini, const std::string& tag, const char* key) {
  char probe[2];
  int r = IniString(ini, tag, key, probe, 0);
  return (r == -5 || r == -4) ? std::string("Default") : tag;
}

// A number is an area; anything else, and anything that names a path
// (T:\DUPES would read as "true"), is a directory.
void AreaOrDirectory(const IniFile& ini, const std::string& tag, const char* key, int16_t* area,
                     std::string* dir) {
  const std::string sec = Section(ini, tag, key);
  std::string text;
  IniText(ini, sec, key, &text, 254);
  int32_t v = 0;
  bool path = text.find(':') != std::string::npos || text.find('\\') != std::string::npos;
  if (!path && IniLong(ini, sec, key, &v) == 1) {
    *area = static_cast<int16_t>(v);
    dir->clear();
  } else {
    *area = 0;
    *dir = text;
  }
}

}  // namespace

void ResolveTICSettings(const IniFile& ini, const std::string& tic_area, DefaultTICSettings* TS) {
  *TS = DefaultTICSettings();
  const std::string& t = tic_area;
  int32_t v = 0;
  TS->RAArea = IniLong(ini, Section(ini, t, "RAArea"), "RAArea", &v) == 1 ? v : 0;
  for (const auto& k : kNumbers) {
    v = 0;
    TS->*k.field = IniLong(ini, Section(ini, t, k.key), k.key, &v) == 1 ? static_cast<int16_t>(v) : k.absent;
  }
  for (const auto& k : kTexts) {
    std::string text;
    IniText(ini, Section(ini, t, k.key), k.key, &text, k.read);
    TS->*k.field = text.substr(0, k.keep);
  }
  std::string attributes;
  IniText(ini, Section(ini, t, "FileAttributes"), "FileAttributes", &attributes, 255);
  TS->FileAttributes = AttributeBits(attributes);
  AreaOrDirectory(ini, t, "DupeDirectory", &TS->DupeArea, &TS->DupeDirectory);
  AreaOrDirectory(ini, t, "BadCRCDirectory", &TS->BadCRCArea, &TS->BadCRCDirectory);
  v = 0;
  IniLong(ini, "ULPErrorlevels", "Pass", &v);
  TS->ULPPass = static_cast<uint8_t>(v);
  v = 0;
  IniLong(ini, "ULPErrorlevels", "Fail", &v);
  TS->ULPFail = static_cast<uint8_t>(v);
}

}  // namespace mr
