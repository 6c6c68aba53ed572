/*
 * Converts a file's birth, write or access time into a day count from 1899-12-30 in local time,
 * with the time of day as a fraction. statx is tried first. Where the kernel lacks it (ENOSYS),
 * stat is used, which has no birth time, so kind 0 falls back to the write time.
 */
#include "FileDate.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace tarvo {

double GetFileDate(const std::string& APath, int AKind) {
  struct statx St {};
  time_t Secs;
  if (statx(AT_FDCWD, APath.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &St) == 0) {
    // The birth time is used only when statx reports it in stx_mask.
    bool Birth = AKind == 0 && (St.stx_mask & STATX_BTIME);
    Secs = Birth                      ? St.stx_btime.tv_sec
           : AKind == 0 || AKind == 1 ? St.stx_mtime.tv_sec
                                      : St.stx_atime.tv_sec;
  } else if (errno == ENOSYS) {
    struct stat Old {};
    if (stat(APath.c_str(), &Old) != 0)
      return 0;
    Secs = AKind == 0 || AKind == 1 ? Old.st_mtime : Old.st_atime;
  } else {
    return 0;
  }
  std::tm L{};
  if (!localtime_r(&Secs, &L))
    return 0;
  using namespace std::chrono;
  constexpr sys_days Epoch = year{1899} / December / 30;
  sys_days Day = year{L.tm_year + 1900} / (L.tm_mon + 1) / L.tm_mday;
  // The legacy file date format keeps seconds in steps of two; a leap second stays in range.
  int Seconds = L.tm_hour * 3600 + L.tm_min * 60 + (std::min(L.tm_sec, 59) & ~1);
  // 1900-01-01 00:00:02 gives Day - Epoch = 2, plus 2/86400.
  return static_cast<double>((Day - Epoch).count()) + Seconds / 86400.0;
}

} // namespace tarvo
