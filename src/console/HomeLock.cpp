#include "HomeLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace tarvo {

std::string ResolveHome(const std::string& AHomeOption) {
  namespace fs = std::filesystem;
  std::string Home;
  if (AHomeOption.empty()) {
    std::error_code Ec;
    const fs::path Exe = fs::read_symlink("/proc/self/exe", Ec);
    Home = Ec ? fs::current_path().string() : Exe.parent_path().string();
  } else {
    Home = fs::absolute(AHomeOption).lexically_normal().string();
  }
  if (Home.empty() || Home.back() != '/')
    Home += '/';
  return Home;
}

THomeLock::~THomeLock() {
  // The file stays: removing it would let a third server lock a new file while a second one
  // still waits on the old.
  if (FFd >= 0)
    ::close(FFd);
}

std::string THomeLock::Take(const std::string& AHome) {
  std::error_code Ec;
  std::filesystem::create_directories(AHome, Ec);
  const std::string Path = AHome + FileName;
  const int Fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (Fd < 0)
    return "cannot open the lock file " + Path + ": " + std::strerror(errno);
  if (::flock(Fd, LOCK_EX | LOCK_NB) != 0) {
    const int Why = errno;
    char Buf[32] = {};
    const ssize_t N = ::pread(Fd, Buf, sizeof Buf - 1, 0);
    ::close(Fd);
    if (Why != EWOULDBLOCK)
      return "cannot lock " + Path + ": " + std::strerror(Why);
    std::string Pid(Buf, N > 0 ? static_cast<size_t>(N) : 0);
    Pid.erase(Pid.find_last_not_of(" \n") + 1);
    // A holder that has not written its pid yet is a server starting this very moment.
    return "the home " + AHome + " is taken by " +
           (Pid.empty() ? std::string("a server starting") : "pid " + Pid) + " (lock file " + Path +
           ")";
  }
  const std::string Pid = std::to_string(::getpid()) + "\n";
  // Without the pid the lock holds all the same; only a second server's message is poorer.
  [[maybe_unused]] const bool Written =
      ::ftruncate(Fd, 0) == 0 &&
      ::pwrite(Fd, Pid.data(), Pid.size(), 0) == static_cast<ssize_t>(Pid.size());
  FFd = Fd;
  return {};
}

} // namespace tarvo
