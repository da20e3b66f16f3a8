#include "platform/dostime.h"

#include "platform/syscalls.h"

#include <cstdio>

namespace mr {

uint16_t PackDosDate(const struct tm& t) {
  int year = t.tm_year + 1900 - 1980;
  if (year < 0) year = 0;
  if (year > 127) year = 127;
  return static_cast<uint16_t>((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

uint16_t PackDosTime(const struct tm& t) {
  return static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

time_t DosToTimeT(uint16_t date, uint16_t time) {
  // mktime reads the zone file again at every call; a run dates many files
  // with the same two-second stamp.
  static thread_local bool known = false;
  static thread_local uint32_t last_key = 0;
  static thread_local time_t last = 0;
  const uint32_t key = static_cast<uint32_t>(date) << 16 | time;
  if (known && key == last_key) return last;
  struct tm t = {};
  t.tm_year = ((date >> 9) & 0x7F) + 80;
  t.tm_mon = ((date >> 5) & 0x0F) - 1;
  t.tm_mday = date & 0x1F;
  t.tm_hour = (time >> 11) & 0x1F;
  t.tm_min = (time >> 5) & 0x3F;
  t.tm_sec = (time & 0x1F) * 2;
  t.tm_isdst = -1;
  last = Sys().mktime(&t);
  last_key = key;
  known = true;
  return last;
}

void LocalTime(time_t t, struct tm* out) {
  // localtime_r asks for the zone at every call, and a run dates many
  // files, and stamps many lines, with the same few seconds: the last ones
  // are kept.
  struct Known {
    bool set = false;
    time_t t = 0;
    struct tm tm {};
  };
  static thread_local Known known[4];
  static thread_local unsigned next = 0;
  for (const Known& k : known) {
    if (k.set && k.t == t) {
      *out = k.tm;
      return;
    }
  }
  Sys().localtime_r(&t, out);
  known[next] = Known{true, t, *out};
  next = (next + 1) % 4;
}

void TimeTToDos(time_t t, uint16_t* date, uint16_t* time) {
  struct tm lt;
  LocalTime(t, &lt);
  *date = PackDosDate(lt);
  *time = PackDosTime(lt);
}

std::string UtcAscTime(int64_t unix_time) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t t = static_cast<time_t>(unix_time);
  struct tm u;
  if (!gmtime_r(&t, &u)) return "";
  char buf[64];
  snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %d", kDays[u.tm_wday % 7], kMonths[u.tm_mon % 12],
           u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec, u.tm_year + 1900);
  return buf;
}

}  // namespace mr
