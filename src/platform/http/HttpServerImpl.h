// State of a THttpServer shared with its sessions. Sessions hold it by shared_ptr, so a handler
// that completes after the server object is gone finds Owner empty instead of freed memory.
#pragma once

#include "HttpServer.h"
#include "RateLimit.h"
#include "StaticFiles.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tarvo {

namespace detail {
class THttpSession;
}

struct THttpServer::TImpl : std::enable_shared_from_this<THttpServer::TImpl> {
  explicit TImpl(boost::asio::io_context& C) : Ctx(C), Acceptor(C), Sweep(C) {}

  void Accept();
  void Tick();
  void StartSweep();
  void Admit(boost::asio::ip::tcp::socket Socket);
  void CloseAll();
  // Gives Line to the owner's OnLimit unless this kind of limit has been reported lately.
  void Report(TRateLimit& Kind, std::string_view Line);
  // A session of Peer that counted against the per-address cap has closed.
  void Release(const std::string& Peer);

  boost::asio::io_context& Ctx;
  THttpServer* Owner = nullptr;
  boost::asio::ip::tcp::acceptor Acceptor;
  boost::asio::steady_timer Sweep;
  bool Sweeping = false;
  bool AcceptPaused = false;
  unsigned short Port = 0;
  unsigned Epoch = 0; // bumped by every Start and Stop, so stale accepts are ignored
  // The server owns its sessions; a session leaves the table when it closes.
  std::unordered_map<detail::THttpSession*, std::shared_ptr<detail::THttpSession>> Sessions;
  detail::TStaticFiles Static;
  std::string Scratch; // decoded path of the entry-flag check
  // Content-Length of the accepted bodies in progress.
  uint64_t BodyBytes = 0;
  // Open connections per client address, for those that count against the cap.
  std::unordered_map<std::string, std::size_t> PerAddress;
  std::unordered_set<std::string> Trusted; // TrustedProxies as the sessions spell addresses
  // Sessions refused by the per-address cap, still writing their 503 or lingering.
  std::size_t Refusing = 0;
  static constexpr std::size_t MaxRefusing = 256;
  TRateLimit ClientCapHit, AddressCapHit, BodyCapHit, SlowBodyHit;
  // Refreshed once a second by the sweep: the Date header and the clock of the deadlines.
  std::string Date;
  std::chrono::steady_clock::time_point Now;
};

} // namespace tarvo
