// One client socket: reads request heads, runs them through the dispatch one at a time (so
// pipelined answers leave in request order), feeds accepted bodies to OnPostedData and writes
// the answers, batching those of pipelined requests into one write.
#pragma once

#include "HttpRequestParser.h"
#include "HttpServerImpl.h"
#include "HttpTransport.h"
#include "StaticFiles.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::detail {

class THttpSession final : public THttpTransport,
                           public std::enable_shared_from_this<THttpSession> {
public:
  using tcp = boost::asio::ip::tcp;

  // Counted: the session counts against its Peer's connection cap until it closes.
  THttpSession(std::shared_ptr<THttpServer::TImpl> Server, tcp::socket Socket,
               std::unique_ptr<THttpConnection> Conn, std::string Peer, bool Counted);
  ~THttpSession();

  void Start();
  // Answers Status before any request and closes.
  void Refuse(std::string_view Status);
  // At once, dropping whatever is still queued.
  void Close();
  // Past its deadline, or a body too slow to wait for. The sweep, once a second, has a body's
  // progress sampled for the rate window.
  bool Expired(std::chrono::steady_clock::time_point Now, bool ASample = false) {
    if (ASample && FBodyTimed)
      FBodySamples.emplace_back(Now, FBodyMoved);
    return Now >= FDeadline || BodyTooSlow(Now);
  }
  // Counts against AAddress's connection cap.
  bool CountsFor(const std::string& AAddress) const { return FPeerCounted && FCountedAs == AAddress; }
  // Between requests, with nothing of the next one read.
  bool Idle() const {
    return FState == TState::Head && !FHeadStarted && FOut.empty() && !FWriting;
  }
  // What the sweep does with an expired session: a slow body gets 408, the rest are closed.
  void Expire();

  void WriteAnswer(std::string_view Status, std::string_view ContType, std::string_view Header,
                   std::string_view Body) override;
  void WriteDocument(TStaticDoc& Doc, bool HeadOnly) override;
  int64_t ReadBody(void* Buffer, std::size_t Count) override;
  void EndBody() override;
  void CloseLater() override;

private:
  enum class TState { Head, Request, Draining };
  enum class TBody { None, Accept, Discard };

  void Pump();
  void PostPump();
  bool ParseHead();
  void Dispatch();
  bool Advance();
  bool PumpBody();
  bool PumpDiscard();
  void EndRequest();
  void ErrorAnswer(std::string_view Status);
  void AppendHead(std::string_view Status, std::string_view ContType, int64_t Length,
                  std::string_view LastModified, std::string_view Extra);

  void StartRead(std::size_t Chunk);
  void OnRead(boost::system::error_code Ec, std::size_t N);
  void WaitReadable();
  void Flush();
  void OnWritten(boost::system::error_code Ec);
  void SendFileSome();
  void CloseAfterWrite();
  void BeginDrain();
  void Touch(std::chrono::seconds Timeout);
  void StartBodyClock();
  bool BodyTooSlow(std::chrono::steady_clock::time_point Now);
  // The request's client: the peer, or behind a trusted proxy the address it forwards. False:
  // that client is past its connection cap (answered).
  bool TakeClient();
  bool ReserveBody();
  void ReleaseHeld();

  std::shared_ptr<THttpServer::TImpl> FServer;
  tcp::socket FSocket;
  std::unique_ptr<THttpConnection> FConn;
  boost::beast::flat_buffer FIn;
  // Output being filled and output being written. Cached file contents above a few KB are not
  // copied in: a piece names where in FOut they go, and the write gathers them by reference.
  struct TPiece {
    std::size_t At;
    std::shared_ptr<const TDocEntry> Entry;
  };
  std::string FOut, FOutBusy;
  std::vector<TPiece> FPieces, FPiecesBusy;
  std::vector<boost::asio::const_buffer> FGather;
  std::size_t FPieceBytes = 0;
  std::optional<TRequestParser> FParser;
  TRequestInfo FInfo;

  TState FState = TState::Head;
  TBody FBody = TBody::None;
  uint64_t FBodyLeft = 0;
  std::size_t FHeadBytes = 0;
  bool FHeadStarted = false;
  bool FHeadOnly = false;
  bool FKeepAlive = true;
  bool FBodyEnded = false;

  // One round of OnPostedData: what the handler took and whether the socket ran dry.
  std::size_t FTaken = 0;
  bool FRecvBlocked = false;
  bool FPeerGone = false;
  bool FReadable = false;
  int FRounds = 0;

  TFileHandle FFile;
  off_t FFileOffset = 0;
  uint64_t FFileLeft = 0;

  bool FInPump = false;
  bool FPumpPosted = false;
  bool FReading = false;
  bool FWaiting = false;
  bool FWriting = false;
  bool FOutBlocked = false;
  bool FCloseAfterWrite = false;
  bool FPeerEof = false;
  bool FClosed = false;
  std::chrono::steady_clock::time_point FDeadline;
  // For the event latency and the access log.
  std::chrono::steady_clock::time_point FRequestStart = std::chrono::steady_clock::now();

  std::string FPeer;
  bool FPeerCounted = false;
  std::string FCountedAs; // the address it counts for: the peer, or a trusted proxy's client
  bool FRefused = false; // counted in the server's Refusing
  // Content-Length of the accepted body, while it counts in the server's BodyBytes, and the
  // address whose share it counts in.
  uint64_t FBodyHeld = 0;
  std::string FBodyOwner;
  // The body being read or skipped, for the rate floor: bytes moved, and (time, bytes moved)
  // samples back to the start of the window.
  bool FBodyTimed = false;
  uint64_t FBodyMoved = 0;
  std::deque<std::pair<std::chrono::steady_clock::time_point, uint64_t>> FBodySamples;
  std::chrono::steady_clock::time_point FBodyStart, FBodyDeadline;
};

} // namespace tarvo::detail
