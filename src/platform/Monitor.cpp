#include "Monitor.h"

#include <utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvo {

const std::string& MonitorSocketName() {
  static const std::string Name = [] {
    const char* Env = std::getenv("TARVO_MONITOR");
    return std::string(Env && *Env ? Env : "TMsgMonitor");
  }();
  return Name;
}

std::string MonitorPayload(std::string_view AText) {
  // Every bootstrap page is copied here, and pages are ASCII but for the odd caption: that
  // common case is widened byte by byte into a buffer sized once.
  if (std::all_of(AText.begin(), AText.end(),
                  [](char C) { return static_cast<unsigned char>(C) < 0x80; })) {
    std::string Out(AText.size() * 2 + 1, '\0');
    for (size_t I = 0; I < AText.size(); ++I)
      Out[2 * I] = AText[I];
    return Out;
  }
  // A byte that is not part of well-formed UTF-8 stands for its Latin-1 character, as the
  // host's codings read such text everywhere else.
  std::u16string Units;
  Units.reserve(AText.size());
  for (auto P = AText.begin(); P != AText.end();) {
    const auto Bad = utf8::find_invalid(P, AText.end());
    utf8::unchecked::utf8to16(P, Bad, std::back_inserter(Units));
    if (Bad == AText.end())
      break;
    Units.push_back(static_cast<unsigned char>(*Bad));
    P = Bad + 1;
  }
  std::string Out;
  Out.reserve(Units.size() * 2 + 1);
  for (char16_t U : Units) {
    Out.push_back(static_cast<char>(U & 0xFF));
    Out.push_back(static_cast<char>(U >> 8));
  }
  Out.push_back('\0'); // one byte of the terminator, not two: receivers count on 2n+1
  return Out;
}

void SendMonitorMessage(std::string_view AText) {
  // One socket for the process: the sender runs for every failed request.
  static const int Fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (Fd < 0)
    return;
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  const std::string& Name = MonitorSocketName();
  size_t Len = std::min(Name.size(), sizeof(Addr.sun_path) - 1);
  std::memcpy(Addr.sun_path + 1, Name.data(), Len); // sun_path[0] == 0: abstract namespace
  auto AddrLen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + Len);
  std::string Payload = MonitorPayload(AText);
  // ECONNREFUSED (no monitor), EAGAIN (its queue is full) and EMSGSIZE are all "not sent".
  (void)::sendto(Fd, Payload.data(), Payload.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&Addr), AddrLen);
}

} // namespace tarvo
