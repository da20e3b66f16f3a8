/*
 * Makes new areas from a template area and a text list, one area for each accepted tag. Import
 * reads a line, takes its tag, has the MakeArea overload for the record type build the record, and
 * puts it at the next number. Lines that are refused are reported and use up no number. A failed
 * write ends the import, and the areas written before it stay.
 */
#include "areas/import.h"

#include <cerrno>
#include <cstring>

#include "areas/arealist.h"
#include "platform/console.h"
#include "platform/error.h"

namespace mr {

std::string ListTag(const char* line) {
  std::string tag;
  // With "NEWS\r\n" the copy stops at the line feed and leaves "NEWS\r"; the loop below takes off
  // the carriage return.
  for (const char* p = line; *p && *p != ' ' && *p != '\t' && *p != '\n'; ++p) tag.push_back(*p);
  while (!tag.empty() && (tag.back() == '\r' || tag.back() == '\n')) tag.pop_back();
  return tag;
}

bool ListTagSafe(const std::string& tag) {
  // The bytes are taken as unsigned, since a signed char of 0x80 or more would be negative and
  // fail the test against 0x20.
  for (unsigned char c : tag)
    if (c == '\\' || c == '/' || c == ':' || c < 0x20 || c == 0x7F) return false;
  return true;
}

namespace {

void Refused(const std::string& tag, const std::string& why) {
  Say("\n" + Bullet("Line with tag ") + tag + " passed over: " + why + ".");
}

// Builds the new record of one tag; false (with a message) when a text does
// not fit its field.
bool MakeArea(const MESSAGErecord& tpl, const std::string& tag, uint16_t, MESSAGErecord* out) {
  std::string name = tpl.Name.str() + tag;
  // Only the first eight characters of the tag go into the base's file name: NETMAIL_TEST gives
  // NETMAIL_. The area name keeps the whole tag.
  std::string jam = tpl.JAMBase.str() + "\\" + tag.substr(0, 8);
  if (name.size() > 40) return Refused(tag, "the name would be longer than 40 characters"), false;
  if (jam.size() > 60) return Refused(tag, "the JAM base would be longer than 60 characters"), false;
  *out = tpl;
  out->Name.set(name);
  out->JAMBase.set(jam);
  return true;
}

bool MakeArea(const FILESrecord& tpl, const std::string& tag, uint16_t add_name, FILESrecord* out) {
  std::string name = tpl.Name.str() + tag;
  std::string path = add_name == 1 ? tpl.FilePath.str() + tag : tpl.FilePath.str();
  if (name.size() > 40) return Refused(tag, "the name would be longer than 40 characters"), false;
  if (path.size() > 40) return Refused(tag, "the path would be longer than 40 characters"), false;
  *out = tpl;
  out->Name.set(name);
  out->FilePath.set(path);
  return true;
}

template <class R>
void Import(const std::string& file_name, uint16_t source, uint16_t destination, uint16_t add_name) {
  if (source < 1 || destination < 1) {
    Say("\n");
    return NoAreaZero();
  }
  std::unique_ptr<File> list = OpenShared(file_name, "rt");
  if (!list) {
    // A missing list is no import done: said, on a line of its own.
    SayProblem("\n" + Bullet("Error - could not open ") + file_name + " (" + ErrorText(errno) + "); nothing was changed.\n");
    return;
  }
  AreaList<R> areas;
  if (!areas.Open()) return;
  R tpl;
  if (!areas.Read(source, &tpl)) {
    Say("\n");
    return NoArea(source);
  }
  // Held in 32 bits so that counting past 65535 reaches 65536 and is caught below, where 16 bits
  // would wrap to 0.
  uint32_t area = destination;
  char line[255];
  while (list->ReadLine(line, sizeof line)) {
    std::string tag = ListTag(line);
    if (tag.empty()) continue;  // empty line, or a leading blank or tab
    if (!ListTagSafe(tag)) {
      Refused(tag, "a tag may not hold \\, /, : or control characters");
      continue;
    }
    R rec;
    // A refused tag leaves no gap: from destination 10, with the second of three tags refused, the
    // others get 10 and 11.
    if (!MakeArea(tpl, tag, add_name, &rec)) continue;
    if (area > 65535) {
      SayProblem("\n" + Bullet("Error - no area numbers are left after 65535."));
      break;
    }
    if (!areas.Put(area, rec)) return;
    ++area;
  }
}

}  // namespace

void MessageImport(const std::string& file_name, uint16_t source, uint16_t destination) {
  Import<MESSAGErecord>(file_name, source, destination, 0);
}

void FileImport(const std::string& file_name, uint16_t source, uint16_t destination,
                uint16_t add_name) {
  Import<FILESrecord>(file_name, source, destination, add_name);
}

}  // namespace mr
