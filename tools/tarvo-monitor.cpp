// tarvo-monitor: binds the monitor socket and prints every message that arrives, one per line
// (as UTF-8), until interrupted. The socket name is TMsgMonitor, or TARVO_MONITOR when set, as
// for the server.
#include "Monitor.h"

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

void AppendUtf8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out.push_back(static_cast<char>(C));
  } else if (C < 0x800) {
    Out.push_back(static_cast<char>(0xC0 | (C >> 6)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else if (C < 0x10000) {
    Out.push_back(static_cast<char>(0xE0 | (C >> 12)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xF0 | (C >> 18)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  }
}

// The payload is UTF-16LE units and one terminating zero byte; an odd trailing byte is that
// zero. Lone surrogates print as U+FFFD.
std::string DecodePayload(const unsigned char* P, size_t N) {
  std::string Out;
  size_t Units = N / 2;
  for (size_t I = 0; I < Units; ++I) {
    char32_t U = P[2 * I] | (P[2 * I + 1] << 8);
    if (U == 0)
      break;
    if (U >= 0xD800 && U <= 0xDBFF && I + 1 < Units) {
      char32_t L = P[2 * I + 2] | (P[2 * I + 3] << 8);
      if (L >= 0xDC00 && L <= 0xDFFF) {
        AppendUtf8(Out, 0x10000 + ((U - 0xD800) << 10) + (L - 0xDC00));
        ++I;
        continue;
      }
    }
    AppendUtf8(Out, (U >= 0xD800 && U <= 0xDFFF) ? 0xFFFD : U);
  }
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
