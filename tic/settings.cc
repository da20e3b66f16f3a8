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

// The section that answers a key: the tag's own when it has the key (even
// with a value that cannot be used), else [Default].
std::string Section(const std::string& tag, const char* key) {
  char probe[2];
  int r = GetConfigString(tag.c_str(), key, probe, 0);
  return (r == -5 || r == -4) ? std::string("Default") : tag;
}

int32_t Number(const std::string& tag, const char* key) {
  int32_t v = 0;
  GetConfigLong(Section(tag, key).c_str(), key, &v);
  return v;
}

int16_t Short(const std::string& tag, const char* key) {
  return static_cast<int16_t>(Number(tag, key));
}

std::string Text(const std::string& tag, const char* key, size_t keep) {
  std::string v;
  GetConfigText(Section(tag, key), key, &v, 254);
  return v.size() > keep ? v.substr(0, keep) : v;
}

std::string ShortText(const std::string& tag, const char* key) {
  std::string v;
  GetConfigText(Section(tag, key), key, &v, 255);
  return v.substr(0, 15);
}

// A number is an area; anything else, and anything that names a path
// (T:\DUPES would read as "true"), is a directory.
void AreaOrDirectory(const std::string& tag, const char* key, int16_t* area, std::string* dir) {
  const std::string sec = Section(tag, key);
  std::string text;
  GetConfigText(sec, key, &text, 254);
  int32_t v = 0;
  bool path = text.find(':') != std::string::npos || text.find('\\') != std::string::npos;
  if (!path && GetConfigLong(sec.c_str(), key, &v) == 1) {
    *area = static_cast<int16_t>(v);
    dir->clear();
  } else {
    *area = 0;
    *dir = text;
  }
}

}  // namespace

void ResolveTICSettings(const std::string& tic_area, DefaultTICSettings* TS) {
  *TS = DefaultTICSettings();
  const std::string& t = tic_area;
  TS->RAArea = Number(t, "RAArea");
  TS->UploaderName = Text(t, "UploaderName", 254);
  TS->DupeSearch = Short(t, "DupeSearch");
  TS->UseExcludeList = Short(t, "UseExcludeList");
  TS->WhatToDoWithDupes = Short(t, "WhatToDoWithDupes");
  AreaOrDirectory(t, "DupeDirectory", &TS->DupeArea, &TS->DupeDirectory);
  TS->AddFileToDataBase = Short(t, "AddFileToDataBase");
  {
    std::string v;
    GetConfigText(Section(t, "FileAttributes"), "FileAttributes", &v, 255);
    TS->FileAttributes = AttributeBits(v);
  }
  TS->PassWord = ShortText(t, "PassWord");
  TS->KeyWord1 = ShortText(t, "KeyWord1");
  TS->KeyWord2 = ShortText(t, "KeyWord2");
  TS->KeyWord3 = ShortText(t, "KeyWord3");
  TS->KeyWord4 = ShortText(t, "KeyWord4");
  TS->KeyWord5 = ShortText(t, "KeyWord5");
  TS->Cost = Short(t, "Cost");
  TS->FindAndUseDescInArchive = Short(t, "FindAndUseDescInArchive");
  TS->TouchIncoming = Short(t, "TouchIncoming");
  TS->DeleteTIC = Short(t, "DeleteTIC");
  TS->DeleteIncoming = Short(t, "DeleteIncoming");
  TS->CheckCRCValueInTIC = Short(t, "CheckCRCValueInTIC");
  TS->WhatToDoWithBadCRCs = Short(t, "WhatToDoWithBadCRCs");
  AreaOrDirectory(t, "BadCRCDirectory", &TS->BadCRCArea, &TS->BadCRCDirectory);
  TS->RunULP = Short(t, "RunUploadProcessor");
  TS->ULPCommand = Text(t, "UploadProcessorCommandString", 254);
  TS->AllowReplaces = Short(t, "AllowReplacesCommand");
  int32_t v = 0;
  GetConfigLong("ULPErrorlevels", "Pass", &v);
  TS->ULPPass = static_cast<uint8_t>(v);
  v = 0;
  GetConfigLong("ULPErrorlevels", "Fail", &v);
  TS->ULPFail = static_cast<uint8_t>(v);
  TS->ReplacesAreas = Text(t, "ReplacesAreas", 254);
  TS->CheckSizeInTIC = Short(t, "CheckSizeInTIC");
  TS->CheckPassword = Short(t, "CheckPassword");
  TS->UseLDesc = Short(t, "UseLDesc");
  TS->FindRenamedFiles = Short(t, "FindRenamedFiles");
  v = 1;
  if (GetConfigLong(Section(t, "LongNameInDescription").c_str(), "LongNameInDescription", &v) == 1)
    TS->LongNameInDescription = static_cast<int16_t>(v);
}

}  // namespace mr
