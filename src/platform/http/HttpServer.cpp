#include "HttpServer.h"

#include "HttpServerImpl.h"
#include "HttpSession.h"
#include "HttpTransport.h"

#include <boost/asio/ip/address.hpp>

#include <charconv>
#include <csignal>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

namespace tarvo {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

unsigned short ParsePort(const std::string& Text) {
  unsigned Value = 0;
  auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Text.empty() || Ec != std::errc() || End != Text.data() + Text.size() || Value > 65535)
    throw std::runtime_error("HTTP server: bad port \"" + Text + "\"");
  return static_cast<unsigned short>(Value);
}

void RefreshClock(THttpServer::TImpl& S) {
  S.Now = std::chrono::steady_clock::now();
  S.Date.clear();
  detail::AppendHttpDate(S.Date, std::time(nullptr));
}

// Best effort: a fresh socket takes this small write at once.
void RefuseAtOnce(tcp::socket& Socket) {
  static const std::string Busy = [] {
    std::string_view Page = detail::StatusPage("503");
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(Page.size()) + "\r\nConnection: close\r\n\r\n" + std::string(Page);
  }();
  error_code Ec;
  Socket.non_blocking(true, Ec);
  Socket.write_some(asio::buffer(Busy), Ec);
  Socket.close(Ec);
}

} // namespace

std::string THttpServer::TImpl::AddressText(asio::ip::address Address) {
  if (Address.is_v6() && Address.to_v6().is_v4_mapped())
    Address = Address.to_v6().to_v4();
  return Address.to_string();
}

std::size_t RaiseOpenFileLimit() {
  struct rlimit Limit {};
  if (::getrlimit(RLIMIT_NOFILE, &Limit) != 0)
    return 1024;
  if (Limit.rlim_cur < Limit.rlim_max) {
    struct rlimit Raised = Limit;
    Raised.rlim_cur = Limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &Raised) == 0)
      Limit = Raised;
  }
  return Limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20
                                         : static_cast<std::size_t>(Limit.rlim_cur);
}

std::size_t ClientCapForFileLimit(std::size_t ALimit) {
  // A quarter plus a fixed reserve: a client may hold a second descriptor while a large file
  // goes out, and the rest of the server must still open what it needs when every slot is in
  // use, or accepting stalls on EMFILE.
  const std::size_t Reserve = 128 + ALimit / 4;
  return ALimit > Reserve + 16 ? ALimit - Reserve : 16;
}

void THttpServer::TImpl::Accept() {
  Acceptor.async_accept([Self = shared_from_this(), E = Epoch](error_code Ec, tcp::socket Socket) {
    if (E != Self->Epoch || !Self->Owner)
      return;
    if (Ec == asio::error::no_descriptors || Ec == asio::error::no_buffer_space ||
        Ec == asio::error::no_memory) {
      // Out of descriptors: retrying at once would spin; the sweep tries again.
      Self->AcceptPaused = true;
      return;
    }
    if (!Ec)
      Self->Admit(std::move(Socket));
    if (Self->Acceptor.is_open())
      Self->Accept();
  });
}

void THttpServer::TImpl::Admit(tcp::socket Socket) {
  error_code Ec;
  auto Remote = Socket.remote_endpoint(Ec);
  std::string Peer = Ec ? std::string() : AddressText(Remote.address());
  if (Sessions.size() >= Owner->MaxClients && !MakeRoomFor(Peer)) {
    Report(ClientCapHit, "HTTP: " + std::to_string(Owner->MaxClients) +
                             " connections open, the client cap: " + Peer +
                             ", which holds its share, gets 503");
    RefuseAtOnce(Socket);
    return;
  }
  const std::size_t PerAddressCap = Owner->MaxConnectionsPerAddress;
  bool Counted = PerAddressCap > 0 && !Peer.empty() && !Trusted.count(Peer);
  bool Refused = false;
  if (Counted) {
    auto It = PerAddress.find(Peer);
    if (It != PerAddress.end() && It->second >= PerAddressCap) {
      Report(AddressCapHit, "HTTP: " + Peer + " has " + std::to_string(PerAddressCap) +
                                " connections open, the cap per address: new ones get 503");
      Refused = true;
      Counted = false;
      // Refusals that linger hold slots of the client cap: under a flood from one address
      // they must not crowd out everyone else.
      if (Refusing >= MaxRefusing) {
        RefuseAtOnce(Socket);
        return;
      }
    }
  }
  std::unique_ptr<THttpConnection> Conn;
  if (Owner->ClientClass && !Refused) {
    try {
      Conn = Owner->ClientClass();
    } catch (...) {
      // The app cannot make a connection object: this client is turned away, the server goes on.
      Socket.close(Ec);
      return;
    }
  }
  if (!Conn)
    Conn = std::make_unique<THttpConnection>();
  auto Session = std::make_shared<detail::THttpSession>(shared_from_this(), std::move(Socket),
                                                        std::move(Conn), Peer, Counted);
  Sessions.emplace(Session.get(), Session);
  if (Counted)
    ++PerAddress[Peer];
  // A refused client still gets its answer through a session: written at once and followed by
  // the lingering close, so that the request it sends meanwhile does not reset the connection
  // before the 503 is read.
  if (Refused) {
    ++Refusing;
    Session->Refuse("503 Service Unavailable");
  } else {
    Session->Start();
  }
}

void THttpServer::TImpl::Release(const std::string& Peer) {
  auto It = PerAddress.find(Peer);
  if (It != PerAddress.end() && --It->second == 0)
    PerAddress.erase(It);
}

bool THttpServer::TImpl::MakeRoomFor(const std::string& APeer) {
  if (Trusted.count(APeer))
    return false;
  const std::string* Most = nullptr;
  std::size_t MostCount = 0;
  for (const auto& [Address, Count] : PerAddress)
    if (Count > MostCount) {
      Most = &Address;
      MostCount = Count;
    }
  auto Own = PerAddress.find(APeer);
  const std::size_t OwnCount = Own == PerAddress.end() ? 0 : Own->second;
  if (!Most || MostCount <= OwnCount + 1)
    return false;
  // An idle connection of that address goes first, one in the middle of a request last.
  detail::THttpSession* Victim = nullptr;
  for (auto& [Key, Session] : Sessions) {
    if (!Session->CountsFor(*Most))
      continue;
    Victim = Key;
    if (Session->Idle())
      break;
  }
  if (!Victim)
    return false;
  Report(ClientCapHit, "HTTP: " + std::to_string(Owner->MaxClients) +
                           " connections open, the client cap: one of the " +
                           std::to_string(MostCount) + " of " + *Most +
                           " is closed for a newcomer");
  Sessions.at(Victim)->Close();
  return true;
}

void THttpServer::TImpl::Report(TRateLimit& Kind, std::string_view Line) {
  // Counted before the rate limit: the metrics see every hit, the log one line per period.
  if (&Kind == &ClientCapHit)
    Metrics.Cap(ckClients);
  else if (&Kind == &AddressCapHit)
    Metrics.Cap(ckConnectionsPerAddress);
  else if (&Kind == &BodyCapHit)
    Metrics.Cap(ckBodyBytes);
  else if (&Kind == &SlowBodyHit)
    Metrics.Cap(ckBodyRate);
  if (!Owner || !Owner->OnLimit)
    return;
  std::string Text = Kind.Report(Line);
  if (!Text.empty())
    Owner->OnLimit(Text);
}

void THttpServer::TImpl::StartSweep() {
  if (Sweeping)
    return;
  Sweeping = true;
  Sweep.expires_after(std::chrono::seconds(1));
  Sweep.async_wait([Self = shared_from_this()](error_code Ec) {
    if (!Ec && Self->Sweeping)
      Self->Tick();
  });
}

void THttpServer::TImpl::Tick() {
  Sweeping = false;
  RefreshClock(*this);
  std::vector<std::shared_ptr<detail::THttpSession>> Expired;
  for (auto& [Key, Session] : Sessions)
    if (Session->Expired(Now, true))
      Expired.push_back(Session);
  for (auto& Session : Expired)
    Session->Expire();
  if (AcceptPaused && Acceptor.is_open()) {
    AcceptPaused = false;
    Accept();
  }
  StartSweep();
}

void THttpServer::TImpl::CloseAll() {
  std::vector<std::shared_ptr<detail::THttpSession>> All;
  All.reserve(Sessions.size());
  for (auto& [Key, Session] : Sessions)
    All.push_back(Session);
  for (auto& Session : All)
    Session->Close();
}

THttpServer::THttpServer(asio::io_context& Ctx) : FImpl(std::make_shared<TImpl>(Ctx)) {
  FImpl->Owner = this;
  RefreshClock(*FImpl);
}

THttpServer::~THttpServer() {
  Stop();
  FImpl->Owner = nullptr;
}

void THttpServer::Start() {
  unsigned short PortNumber = ParsePort(Port);
  error_code Ec;
  auto Address = asio::ip::make_address(Addr, Ec);
  if (Ec)
    throw std::runtime_error("HTTP server: bad address \"" + Addr + "\"");
  tcp::endpoint Endpoint(Address, PortNumber);

  // sendfile has no MSG_NOSIGNAL: a write into a connection the client has reset must fail with
  // EPIPE rather than end the process. A disposition the app chose itself is left alone.
  struct sigaction Pipe {};
  if (::sigaction(SIGPIPE, nullptr, &Pipe) == 0 && Pipe.sa_handler == SIG_DFL)
    std::signal(SIGPIPE, SIG_IGN);

  TImpl& S = *FImpl;
  S.Acceptor.close(Ec);
  ++S.Epoch;
  tcp::acceptor Acceptor(S.Ctx);
  try {
    Acceptor.open(Endpoint.protocol());
    // Lets a restart bind while old connections sit in TIME_WAIT. On Linux it does not let two
    // sockets listen on one port, so a port taken by another process still fails here.
    Acceptor.set_option(tcp::acceptor::reuse_address(true));
    Acceptor.bind(Endpoint);
    // The kernel's maximum rather than a small backlog: under a burst of new connections a
    // short queue drops SYNs and clients stall for a second before retrying.
    Acceptor.listen(asio::socket_base::max_listen_connections);
  } catch (const boost::system::system_error& E) {
    throw std::system_error(E.code().value(), std::system_category(),
                            "HTTP server: cannot listen on " + Addr + ":" + Port);
  }
  S.Trusted.clear();
  for (const std::string& Text : TrustedProxies) {
    auto Proxy = asio::ip::make_address(Text, Ec);
    if (!Ec)
      S.Trusted.insert(TImpl::AddressText(Proxy));
  }
  S.Port = Acceptor.local_endpoint().port();
  S.Acceptor = std::move(Acceptor);
  S.AcceptPaused = false;
  RefreshClock(S);
  S.Accept();
  S.StartSweep();
}

void THttpServer::Stop() {
  TImpl& S = *FImpl;
  ++S.Epoch;
  error_code Ec;
  S.Acceptor.close(Ec);
  S.Sweeping = false;
  S.Sweep.cancel();
  S.CloseAll();
  S.Static.Clear();
}

bool THttpServer::Listening() const {
  return FImpl->Acceptor.is_open();
}

unsigned short THttpServer::BoundPort() const {
  return Listening() ? FImpl->Port : 0;
}

std::size_t THttpServer::ClientCount() const {
  return FImpl->Sessions.size();
}

uint64_t THttpServer::BodyBytesHeld() const {
  return FImpl->BodyBytes;
}

} // namespace tarvo
