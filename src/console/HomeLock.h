// One server per home: a lock file held for the server's life, so that a second server on the
// same home refuses to start before it touches anything there.
#pragma once

#include <string>

namespace tarvo {

// The home folder as the server uses it: AHomeOption made absolute, or the folder of this
// program when empty; ends in '/'.
std::string ResolveHome(const std::string& AHomeOption);

class THomeLock {
public:
  static constexpr const char* FileName = "tarvo.lock";

  THomeLock() = default;
  ~THomeLock();
  THomeLock(const THomeLock&) = delete;
  THomeLock& operator=(const THomeLock&) = delete;

  // Takes the lock of AHome (made when missing) and writes this process's pid into it. Empty
  // when taken, else why not ("the home … is taken by pid N"). The descriptor is closed on
  // exec, so workers neither hold nor release it.
  std::string Take(const std::string& AHome);

private:
  int FFd = -1;
};

} // namespace tarvo
