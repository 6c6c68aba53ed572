// tarvo-monitor: binds the monitor socket tarvo.mon in a server's home and prints every message
// that arrives, one per line (as UTF-8), until interrupted. The socket file is owner-only, so
// no other user can listen in or send to it; TARVO_MONITOR names another socket file, as for
// the server.
#include "Monitor.h"
#include "TextCodings.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const Usage = R"(Usage: tarvo-monitor [--home DIR]

Prints the failures and warnings the Tarvo Server whose home is DIR (default: the folder of
this program, the server's default home) sends to its monitor socket DIR/tarvo.mon, one line
each, until interrupted. The socket is owner-only: run it as the server's user (or root).
TARVO_MONITOR names another socket file instead. Exits 1 when the socket cannot be made, for
instance because another monitor listens on it.
)";

volatile std::sig_atomic_t Stopping = 0;
void OnStop(int) {
  Stopping = 1;
}

// The payload is UTF-16LE units and one terminating zero byte; an odd trailing byte is that
// zero. Lone surrogates print as U+FFFD.
std::string DecodePayload(const unsigned char* P, size_t N) {
  std::string Out = tarvo::qxUtf16BytesToUtf8(
      std::string_view(reinterpret_cast<const char*>(P), N & ~size_t{1}), false);
  // A zero unit ends the text, and only a zero unit decodes to a zero byte.
  if (size_t Zero = Out.find('\0'); Zero != std::string::npos)
    Out.resize(Zero);
  return Out;
}

sockaddr_un AddressOf(const std::string& AName, socklen_t& ALen) {
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  std::memcpy(Addr.sun_path, AName.data(), AName.size());
  ALen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + AName.size() + 1);
  return Addr;
}

// Whether a monitor is bound to the socket file AName: a datagram to nobody is refused.
bool SomeoneListens(const std::string& AName) {
  const int Fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  socklen_t Len = 0;
  const sockaddr_un Addr = AddressOf(AName, Len);
  const bool Live = Fd >= 0 && ::connect(Fd, reinterpret_cast<const sockaddr*>(&Addr), Len) == 0;
  if (Fd >= 0)
    ::close(Fd);
  return Live;
}

std::string ProgramFolder() {
  std::error_code Ec;
  const auto Exe = std::filesystem::read_symlink("/proc/self/exe", Ec);
  return (Ec ? std::filesystem::current_path() : Exe.parent_path()).string() + "/";
}

} // namespace

int main(int argc, char** argv) {
  std::string Home;
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    if (A == "--help" || A == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (A == "--home" && I + 1 < argc) {
      Home = argv[++I];
      continue;
    }
    std::fprintf(stderr, "tarvo-monitor: %s\n\n%s",
                 A == "--home" ? "--home needs a value" : ("unexpected argument " + A).c_str(),
                 Usage);
    return 2;
  }
  namespace fs = std::filesystem;
  tarvo::SetMonitorHome(Home.empty() ? ProgramFolder()
                                     : fs::absolute(Home).lexically_normal().string() + "/");
  const std::string Path = tarvo::MonitorSocketPath();
  // Bound by its name in its folder: a socket address holds at most 107 bytes, a path may be
  // longer.
  const fs::path Folder = fs::path(Path).has_parent_path() ? fs::path(Path).parent_path() : ".";
  const std::string Name = fs::path(Path).filename().string();
  if (Name.empty() || Name.size() >= sizeof(sockaddr_un::sun_path)) {
    std::fprintf(stderr, "tarvo-monitor: %s is no usable socket file name\n", Path.c_str());
    return 1;
  }
  if (::chdir(Folder.c_str()) != 0) {
    std::fprintf(stderr, "tarvo-monitor: cannot enter %s: %s\n", Folder.c_str(),
                 std::strerror(errno));
    return 1;
  }
  struct stat St {};
  if (::lstat(Name.c_str(), &St) == 0) {
    if (!S_ISSOCK(St.st_mode)) {
      std::fprintf(stderr, "tarvo-monitor: %s exists and is not a socket; it is left alone\n",
                   Path.c_str());
      return 1;
    }
    if (SomeoneListens(Name)) {
      std::fprintf(stderr, "tarvo-monitor: another monitor listens on %s\n", Path.c_str());
      return 1;
    }
    ::unlink(Name.c_str()); // left by a monitor that was killed
  }
  const int Fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  socklen_t Len = 0;
  const sockaddr_un Addr = AddressOf(Name, Len);
  // Owner-only from the moment it exists: no window in which another user could send.
  const mode_t Old = ::umask(0177);
  const bool Bound = Fd >= 0 && ::bind(Fd, reinterpret_cast<const sockaddr*>(&Addr), Len) == 0;
  ::umask(Old);
  if (!Bound) {
    std::fprintf(stderr, "tarvo-monitor: cannot listen on %s: %s\n", Path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  ::lstat(Name.c_str(), &St);
  // Interrupted, it removes its socket (only the one it made) and ends.
  struct sigaction Stop {};
  Stop.sa_handler = OnStop;
  for (int Signal : {SIGINT, SIGTERM, SIGHUP})
    ::sigaction(Signal, &Stop, nullptr);
  std::fprintf(stderr, "listening on %s\n", Path.c_str());
  std::vector<unsigned char> Buf(1 << 20);
  int Code = 0;
  while (!Stopping) {
    ssize_t N = ::recv(Fd, Buf.data(), Buf.size(), 0);
    if (N < 0) {
      if (errno == EINTR)
        continue;
      std::fprintf(stderr, "tarvo-monitor: receive: %s\n", std::strerror(errno));
      Code = 1;
      break;
    }
    std::string Text = DecodePayload(Buf.data(), static_cast<size_t>(N));
    std::printf("%s\n", Text.c_str());
    std::fflush(stdout);
  }
  struct stat Now {};
  if (::lstat(Name.c_str(), &Now) == 0 && Now.st_dev == St.st_dev && Now.st_ino == St.st_ino)
    ::unlink(Name.c_str());
  ::close(Fd);
  return Code;
}
