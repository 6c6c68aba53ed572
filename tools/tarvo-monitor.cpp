// tarvo-monitor: binds the monitor socket and prints every message that arrives, one per line
// (as UTF-8), until interrupted. The socket name is TMsgMonitor, or TARVO_MONITOR when set, as
// for the server.
#include "Monitor.h"
#include "TextCodings.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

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

} // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr,
                 "Usage: %s\nPrints the messages a tarvo-server sends to the monitor "
                 "socket \"%s\" (TARVO_MONITOR overrides the name).\n",
                 argv[0], tarvo::MonitorSocketName().c_str());
    return 2;
  }
  int Fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  const std::string& Name = tarvo::MonitorSocketName();
  size_t Len = std::min(Name.size(), sizeof(Addr.sun_path) - 1);
  std::memcpy(Addr.sun_path + 1, Name.data(), Len);
  auto AddrLen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + Len);
  if (Fd < 0 || ::bind(Fd, reinterpret_cast<sockaddr*>(&Addr), AddrLen) != 0) {
    std::fprintf(stderr, "cannot listen on @%s: %s\n", Name.c_str(), std::strerror(errno));
    return 1;
  }
  std::fprintf(stderr, "listening on @%s\n", Name.c_str());
  std::vector<unsigned char> Buf(1 << 20);
  for (;;) {
    ssize_t N = ::recv(Fd, Buf.data(), Buf.size(), 0);
    if (N < 0) {
      if (errno == EINTR)
        continue;
      std::fprintf(stderr, "receive: %s\n", std::strerror(errno));
      return 1;
    }
    std::string Text = DecodePayload(Buf.data(), static_cast<size_t>(N));
    std::printf("%s\n", Text.c_str());
    std::fflush(stdout);
  }
}
