// The control socket: `tarvo.ctl` in the home, a Unix stream socket only its owner may use,
// through which tarvo-ctl runs the console's commands on a server without a window.
//
// One command per connection: a line holding a JSON array of strings (["port","9090"]), and
// one line back, {"ok":true,"text":"..."}, after which the server closes the connection.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include <functional>
#include <memory>
#include <string>

namespace tarvo {

class TMainForm;

inline constexpr const char* ControlSocketName = "tarvo.ctl";

class TControlSocket {
public:
  // AOnQuit runs on the core thread once the answer to "quit" has been sent (or could not be).
  TControlSocket(TMainForm& AMain, std::function<void()> AOnQuit);
  // Closes the socket and removes its file, if this server made it.
  ~TControlSocket();
  TControlSocket(const TControlSocket&) = delete;
  TControlSocket& operator=(const TControlSocket&) = delete;

  // Listens on ExeDir + "tarvo.ctl". A file left there by a server that ended is replaced;
  // a live server on the same home, or a file that is not a socket, is left alone and the
  // reason returned. Empty: listening.
  std::string Open();
  const std::string& Path() const { return FPath; }

private:
  void Accept();

  TMainForm& FMain;
  std::function<void()> FOnQuit;
  std::string FPath;
  unsigned long FDev = 0, FIno = 0; // the file bound, to remove only that one
  boost::asio::local::stream_protocol::acceptor FAcceptor;
  // Connections check it before they touch the console: the socket may go first.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

} // namespace tarvo
