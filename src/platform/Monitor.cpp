#include "Monitor.h"

#include <utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvo {

namespace {

// The socket file as a folder descriptor and a name in it, so that a path longer than a socket
// address holds is still reached (through /proc/self/fd).
struct TTarget {
  std::string Path, Name, Address;
  int Dir = -1;
};

std::mutex TargetLock;
std::shared_ptr<const TTarget> Target;
bool TargetSet = false;

std::shared_ptr<const TTarget> MakeTarget(std::string APath) {
  auto T = std::make_shared<TTarget>();
  if (APath.empty())
    return T;
  const size_t Slash = APath.rfind('/');
  const std::string Dir = Slash == std::string::npos ? "." : APath.substr(0, Slash + 1);
  T->Name = APath.substr(Slash == std::string::npos ? 0 : Slash + 1);
  T->Dir = ::open(Dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  T->Address = APath.size() < sizeof(sockaddr_un::sun_path)
                   ? APath
                   : "/proc/self/fd/" + std::to_string(T->Dir) + "/" + T->Name;
  T->Path = std::move(APath);
  return T;
}

std::string FromEnvironment() {
  const char* Env = std::getenv("TARVO_MONITOR");
  return Env && *Env ? Env : "";
}

std::shared_ptr<const TTarget> CurrentTarget() {
  std::lock_guard<std::mutex> Lock(TargetLock);
  if (!TargetSet) {
    Target = MakeTarget(FromEnvironment());
    TargetSet = true;
  }
  return Target;
}

} // namespace

void SetMonitorHome(const std::string& AHome) {
  std::string Env = FromEnvironment();
  auto T = MakeTarget(Env.empty() ? AHome + MonitorSocketFile : std::move(Env));
  std::lock_guard<std::mutex> Lock(TargetLock);
  // The previous folder descriptor stays open: a sender may still hold the old target.
  Target = std::move(T);
  TargetSet = true;
}

std::string MonitorSocketPath() {
  return CurrentTarget()->Path;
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
  const std::shared_ptr<const TTarget> T = CurrentTarget();
  if (T->Dir < 0 || T->Address.size() >= sizeof(sockaddr_un::sun_path))
    return;
  // Only a monitor of this server's user (or root) hears it: a socket another user made would
  // hand them what the server reports.
  struct stat St {};
  if (::fstatat(T->Dir, T->Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(St.st_mode) ||
      (St.st_uid != ::geteuid() && St.st_uid != 0))
    return;
  // One socket for the process: the sender runs for every failed request.
  static const int Fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (Fd < 0)
    return;
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  std::memcpy(Addr.sun_path, T->Address.data(), T->Address.size());
  auto AddrLen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + T->Address.size() + 1);
  std::string Payload = MonitorPayload(AText);
  // ECONNREFUSED (no monitor), EAGAIN (its queue is full) and EMSGSIZE are all "not sent".
  (void)::sendto(Fd, Payload.data(), Payload.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&Addr), AddrLen);
}

} // namespace tarvo
