// The settings-file library. A loaded file is a value (LoadIni): shared,
// never changed once loaded, looked up by group and key without regard to
// case, and parsed once per process while it stays unchanged on disk. The
// older calls (OpenConfigFile, GetConfigString, ...) keep "the" loaded file
// of the DOS library, reached from hiddenBKWMCI, as thin wrappers over it.
// Result codes: 1 success; -1 empty name; -2 cannot open; -3 out of memory;
// -4 no such key; -5 no such group or nothing loaded; -6 no value; -7 value
// longer than the caller's limit; -8 not a number (or too long for one);
// -9 no temporary name free; -10 settings file cannot be replaced;
// -11 the rewritten copy could not be written (the file stays as it was);
// -12 a value that would not read back as given.
#ifndef MOSSRAKE_COMMON_INI_H
#define MOSSRAKE_COMMON_INI_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace mr {

struct ConfigItem {
  std::string key;
  std::string value;
  bool has_value = true;
};

struct ConfigGroup {
  std::string name;
  std::vector<ConfigItem> items;
};

struct ConfigRoot {
  std::string file_name;
  std::vector<ConfigGroup> groups;
  // Upper-case name -> the first group of that name: a file of thousands of
  // sections is looked up dozens of times a TIC.
  std::unordered_map<std::string, size_t> by_name;
  void Add(ConfigGroup g);
};

// A loaded settings file.
using IniFile = ConfigRoot;
using IniRef = std::shared_ptr<const IniFile>;

// The file as it stands on disk; null (*result -1, -2 or -3) when it
// cannot be loaded.
IniRef LoadIni(const std::string& file_name, int* result = nullptr);

// Lookups in a loaded file, with the result codes above.
int IniString(const IniFile& ini, const std::string& group, const std::string& key, char* buffer, int length);
int IniLong(const IniFile& ini, const std::string& group, const std::string& key, int32_t* value);
// IniString into a std::string (left as it was on failure).
int IniText(const IniFile& ini, const std::string& group, const std::string& key, std::string* out, int length);
// The keys and values of a group, in file order; empty when there is none.
std::vector<ConfigItem> IniItems(const IniFile& ini, const std::string& group);
bool IniHasGroup(const IniFile& ini, const std::string& group);

// Appends a new group with its items to the end of the file (CR LF lines),
// on disk through a temporary file and a rename; *ini becomes the file with
// the group. Unlike SaveConfigString it never touches an existing group
// whose header merely contains the name. 1, -5 (the group is there), or
// -11 (the file stays as it was).
int AppendIniGroup(IniRef* ini, const std::string& group, const std::vector<ConfigItem>& items);

// Sets keys of existing groups: each edit's key in the first group of that
// name (the one lookups find), its line kept but for the value (a comment
// after it stays), or a new "key=value" line after the group's last item
// when the key is not there. Every other byte of the file stays as it was;
// it is written whole through a temporary file and a rename (owner and mode
// kept), all edits or none; *ini becomes the file as written. 1, -5 (a group
// is not there), -11 (the file stays as it was) or -12 (a value holds a
// line end, a control character or a ';').
struct IniEdit {
  std::string group, key, value;
};
int SetIniValues(IniRef* ini, const std::vector<IniEdit>& edits);

// ---- the DOS library's calls, on the one file OpenConfigFile loaded
extern const ConfigRoot* hiddenBKWMCI;

int OpenConfigFile(const char* file_name);
int CloseConfigFile();
int GetConfigString(const char* group, const char* key, char* buffer, int length);
int GetConfigLong(const char* group, const char* key, int32_t* value);
int SaveConfigString(const char* group, const char* key, const char* value);
int SaveConfigLong(const char* group, const char* key, int32_t value);
void BKWConfigAllTrim(char* text);

// The keys and values of a group, in file order; empty when there is none.
std::vector<ConfigItem> GetConfigItems(const std::string& group);

// Whether the loaded file has a group of that name (case aside).
bool HasConfigGroup(const std::string& group);

// AppendIniGroup on the loaded file (-5 also when nothing is loaded).
int AppendConfigGroup(const std::string& group, const std::vector<ConfigItem>& items);

// Convenience: GetConfigString into a std::string (left as it was on failure).
int GetConfigText(const std::string& group, const std::string& key, std::string* out, int length);

}  // namespace mr

#endif
