// File times in the legacy day-count format the app contract records.
#pragma once

#include <string>

namespace tarvo {

// A file's creation (AKind 0; the last-write time where the file system keeps none),
// last-write (1) or last-access (other) time as days since 1899-12-30 in local time,
// truncated to even seconds. 0 when the file cannot be found.
double GetFileDate(const std::string& APath, int AKind);

} // namespace tarvo
