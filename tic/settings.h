// DefaultTICSettings: what MOSSFERN.INI says for one area tag, each key from
// the tag's own section or else from [Default].
#ifndef MOSSRAKE_TIC_SETTINGS_H
#define MOSSRAKE_TIC_SETTINGS_H

#include <cstdint>
#include <string>

#include "common/ini.h"

namespace mr {

struct DefaultTICSettings {
  int32_t RAArea = 0;
  std::string UploaderName;        // at most 254 characters
  int16_t DupeSearch = 0;
  int16_t UseExcludeList = 0;
  int16_t WhatToDoWithDupes = 0;
  std::string DupeDirectory;
  int16_t DupeArea = 0;
  int16_t AddFileToDataBase = 0;
  uint8_t FileAttributes = 0;
  std::string PassWord;            // at most 15 characters
  std::string KeyWord1, KeyWord2, KeyWord3, KeyWord4, KeyWord5;
  int16_t Cost = 0;
  int16_t FindAndUseDescInArchive = 0;
  int16_t TouchIncoming = 0;
  int16_t DeleteTIC = 0;
  int16_t DeleteIncoming = 0;
  int16_t CheckCRCValueInTIC = 0;
  int16_t WhatToDoWithBadCRCs = 0;
  std::string BadCRCDirectory;
  int16_t BadCRCArea = 0;
  int16_t RunULP = 0;
  std::string ULPCommand;
  int16_t AllowReplaces = 0;
  std::string ReplacesAreas;
  uint8_t ULPPass = 0;
  uint8_t ULPFail = 0;
  // Today's file echoes; each is off while its key is absent.
  int16_t CheckSizeInTIC = 0;    // a SIZE line that differs is a damaged file
  int16_t CheckPassword = 0;     // PW must match [Links] for the FROM address
  int16_t UseLDesc = 0;          // LDESC lines are the long description
  int16_t FindRenamedFiles = 0;  // a missing file may have arrived renamed
  int16_t LongNameInDescription = 1;  // a long name opens the description (on unless set to 0)
};

// From MOSSFERN.INI.
void ResolveTICSettings(const IniFile& ini, const std::string& tic_area, DefaultTICSettings* TS);

// The sum of the attribute words found anywhere in a text.
uint8_t AttributeBits(const std::string& text);

}  // namespace mr

#endif
