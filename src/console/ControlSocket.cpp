#include "ControlSocket.h"
#include "ControlActions.h"
#include "HostSettings.h"
#include "Main.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <istream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvo {

namespace {

using Local = boost::asio::local::stream_protocol;

// A command is a few words; anything longer is not from tarvo-ctl.
constexpr std::size_t MaxCommandBytes = 64 * 1024;
// A client that connects and says nothing does not keep its connection.
constexpr std::chrono::seconds CommandTimeout{10};

bool PeerIsOwner(int AFd) {
  ucred Cred{};
  socklen_t Len = sizeof Cred;
  if (::getsockopt(AFd, SOL_SOCKET, SO_PEERCRED, &Cred, &Len) != 0)
    return false;
  return Cred.uid == ::geteuid() || Cred.uid == 0;
}

std::vector<std::string> ParseWords(const std::string& ALine, std::string& AError) {
  std::vector<std::string> Words;
  auto J = nlohmann::json::parse(ALine, nullptr, false);
  if (!J.is_array()) {
    AError = "the command is not a JSON array of words";
    return {};
  }
  for (const auto& W : J) {
    if (!W.is_string()) {
      AError = "the command is not a JSON array of words";
      return {};
    }
    Words.push_back(W.get<std::string>());
  }
  return Words;
}

class TControlConnection : public std::enable_shared_from_this<TControlConnection> {
public:
  TControlConnection(Local::socket ASocket, TMainForm& AMain, std::shared_ptr<bool> AAlive,
                     std::function<void()> AOnQuit)
      : FSocket(std::move(ASocket)), FDeadline(FSocket.get_executor()), FMain(AMain),
        FAlive(std::move(AAlive)), FOnQuit(std::move(AOnQuit)) {}

  void Start() {
    if (!PeerIsOwner(FSocket.native_handle()))
      return; // dropped: the socket closes with this object
    FDeadline.expires_after(CommandTimeout);
    FDeadline.async_wait([Self = shared_from_this()](boost::system::error_code Ec) {
      if (!Ec)
        Self->FSocket.close();
    });
    boost::asio::async_read_until(FSocket, FBuffer, '\n',
                                  [Self = shared_from_this()](boost::system::error_code Ec,
                                                              std::size_t) { Self->OnRead(Ec); });
  }

private:
  void OnRead(boost::system::error_code Ec) {
    TControlResult R;
    if (Ec == boost::asio::error::not_found) {
      R = {false, "the command is too long"};
    } else if (Ec || !*FAlive) {
      return;
    } else {
      std::istream In(&FBuffer);
      std::string Line, Error;
      std::getline(In, Line);
      std::vector<std::string> Words = ParseWords(Line, Error);
      R = Error.empty() ? RunControlCommand(FMain, Words) : TControlResult{false, Error};
    }
    const bool Quit = R.Quit;
    FReply = nlohmann::ordered_json{{"ok", R.Ok}, {"text", R.Text}}.dump(
                 -1, ' ', false, nlohmann::json::error_handler_t::replace) +
             "\n";
    FDeadline.expires_after(CommandTimeout);
    boost::asio::async_write(
        FSocket, boost::asio::buffer(FReply),
        [Self = shared_from_this(), Quit](boost::system::error_code, std::size_t) {
          Self->FDeadline.cancel();
          boost::system::error_code Ignored;
          Self->FSocket.shutdown(Local::socket::shutdown_both, Ignored);
          Self->FSocket.close(Ignored);
          if (Quit && *Self->FAlive && Self->FOnQuit)
            Self->FOnQuit();
        });
  }

  Local::socket FSocket;
  boost::asio::steady_timer FDeadline;
  boost::asio::streambuf FBuffer{MaxCommandBytes};
  std::string FReply;
  TMainForm& FMain;
  std::shared_ptr<bool> FAlive;
  std::function<void()> FOnQuit;
};

// Whether a server answers on the socket file AName in the current folder.
bool SomeoneListens(const char* AName) {
  const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0)
    return false;
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  std::snprintf(Addr.sun_path, sizeof Addr.sun_path, "%s", AName);
  const bool Live = ::connect(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) == 0;
  ::close(Fd);
  return Live;
}

} // namespace

TControlSocket::TControlSocket(TMainForm& AMain, std::function<void()> AOnQuit)
    : FMain(AMain), FOnQuit(std::move(AOnQuit)), FAcceptor(AMain.Context()) {}

TControlSocket::~TControlSocket() {
  *FAlive = false;
  if (!FAcceptor.is_open())
    return;
  boost::system::error_code Ignored;
  FAcceptor.close(Ignored);
  // Only the file this server made: never one that replaced it.
  struct stat St {};
  if (::lstat(FPath.c_str(), &St) == 0 && St.st_dev == FDev && St.st_ino == FIno)
    ::unlink(FPath.c_str());
}

std::string TControlSocket::Open() {
  FPath = ExeDir + ControlSocketName;
  // Bound by its name in the home, which is the current folder: a socket address holds at
  // most 107 bytes, a home path may be longer.
  if (::chdir(ExeDir.c_str()) != 0)
    return "cannot enter " + ExeDir;
  struct stat St {};
  if (::lstat(ControlSocketName, &St) == 0) {
    if (!S_ISSOCK(St.st_mode))
      return FPath + " exists and is not a socket; it is left alone";
    if (SomeoneListens(ControlSocketName))
      return "another server is controlled through " + FPath;
    // Left by a server that ended without closing it.
    ::unlink(ControlSocketName);
  }
  boost::system::error_code Ec;
  bool Bound = false;
  FAcceptor.open(Local(), Ec);
  if (!Ec) {
    // Owner-only from the moment it exists: no window in which another user could connect.
    const mode_t Old = ::umask(0177);
    FAcceptor.bind(Local::endpoint(ControlSocketName), Ec);
    ::umask(Old);
    Bound = !Ec;
  }
  if (!Ec)
    FAcceptor.listen(16, Ec);
  if (Ec) {
    boost::system::error_code Ignored;
    FAcceptor.close(Ignored);
    if (Bound)
      ::unlink(ControlSocketName);
    return "cannot listen on " + FPath + ": " + Ec.message();
  }
  ::chmod(ControlSocketName, 0600);
  if (::lstat(ControlSocketName, &St) == 0) {
    FDev = St.st_dev;
    FIno = St.st_ino;
  }
  Accept();
  return {};
}

void TControlSocket::Accept() {
  FAcceptor.async_accept([this, Alive = FAlive](boost::system::error_code Ec, Local::socket S) {
    if (!*Alive || Ec == boost::asio::error::operation_aborted)
      return;
    if (!Ec) {
      std::make_shared<TControlConnection>(std::move(S), FMain, FAlive, FOnQuit)->Start();
      Accept();
      return;
    }
    // Out of descriptors, say: try again a little later instead of spinning the core thread.
    auto Retry = std::make_shared<boost::asio::steady_timer>(FAcceptor.get_executor());
    Retry->expires_after(std::chrono::milliseconds(100));
    Retry->async_wait([this, Alive, Retry](boost::system::error_code E) {
      if (!E && *Alive)
        Accept();
    });
  });
}

} // namespace tarvo
