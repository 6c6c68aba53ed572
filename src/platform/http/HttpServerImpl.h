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
  // The client cap is full: closes a connection of the address that holds the most, if it holds
  // more than APeer would with one more. False: APeer is the one past its share.
  bool MakeRoomFor(const std::string& APeer);
  // One spelling per address, so that a v4 client on a dual-stack listener counts as itself.
  static std::string AddressText(boost::asio::ip::address Address);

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
  // Content-Length of the accepted bodies in progress, in all and per client address.
  uint64_t BodyBytes = 0;
  std::unordered_map<std::string, uint64_t> BodyBytesByAddress;
  // Open connections per client address, for those that count against the cap.
  std::unordered_map<std::string, std::size_t> PerAddress;
  std::unordered_set<std::string> Trusted; // TrustedProxies as the sessions spell addresses
  // Sessions refused by the per-address cap, still writing their 503 or lingering.
  std::size_t Refusing = 0;
  static constexpr std::size_t MaxRefusing = 256;
  TRateLimit ClientCapHit, AddressCapHit, BodyCapHit, SlowBodyHit, BadFramingHit;
  // Refreshed once a second by the sweep: the Date header and the clock of the deadlines.
  std::string Date;
  std::chrono::steady_clock::time_point Now;
};

} // namespace tarvo
