// Packed DOS dates and times: date = (year-1980)<<9 | month<<5 | day,
// time = hour<<11 | minute<<5 | second/2, in local time.
#ifndef MOSSRAKE_PLATFORM_DOSTIME_H
#define MOSSRAKE_PLATFORM_DOSTIME_H

#include <cstdint>
#include <ctime>
#include <string>

namespace mr {

uint16_t PackDosDate(const struct tm& t);
uint16_t PackDosTime(const struct tm& t);
// Local time_t of a packed date and time.
time_t DosToTimeT(uint16_t date, uint16_t time);
void TimeTToDos(time_t t, uint16_t* date, uint16_t* time);
// localtime_r of t, the last few answers kept.
void LocalTime(time_t t, struct tm* out);
// The 32-bit database value: date in the upper, time in the lower 16 bits.
inline uint32_t DosStamp(uint16_t date, uint16_t time) {
  return (static_cast<uint32_t>(date) << 16) | time;
}

// "Tue Nov 14 22:19:20 2023": asctime of the UTC time, day zero-padded,
// English names whatever the locale (FidoNet PATH lines).
std::string UtcAscTime(int64_t unix_time);

}  // namespace mr

#endif
