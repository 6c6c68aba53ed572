#include "HttpSession.h"

#include "HttpDispatch.h"

#include <utility>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <sys/sendfile.h>

namespace tarvo::detail {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {
constexpr std::size_t MaxHead = 1 << 20; // commands travel in the path and can be long
constexpr std::size_t HeadChunk = 16 * 1024;
constexpr std::size_t BodyChunk = 64 * 1024;
// Answers queued for a client that does not read them: stop taking its pipelined requests.
constexpr std::size_t MaxQueued = 1 << 20;
// Larger buffers, left by a long head, are given back between requests.
constexpr std::size_t KeepBuffer = 64 * 1024;
// How long a closing connection still reads what the client sends, so that closing with unread
// data does not reset the connection before the client has read our last answer.
constexpr std::chrono::seconds Linger{5};
// Rounds of OnPostedData (and bytes of sendfile) before other connections get their turn.
constexpr int MaxRounds = 16;
constexpr uint64_t MaxSendTurn = 4u << 20;
constexpr std::string_view Continue = "HTTP/1.1 100 Continue\r\n\r\n";
// Cached contents up to this size are copied into the output; larger ones are gathered.
constexpr int64_t InlineMax = 8 * 1024;

bool StatusHasNoBody(std::string_view Status) {
  return Status.substr(0, 1) == "1" || Status.substr(0, 3) == "204" || Status.substr(0, 3) == "304";
}

void ShrinkIfLarge(std::string& S) {
  if (S.capacity() > KeepBuffer)
    std::string().swap(S);
}
} // namespace

THttpSession::THttpSession(std::shared_ptr<THttpServer::TImpl> Server, tcp::socket Socket,
                           std::unique_ptr<THttpConnection> Conn, std::string Peer, bool Counted)
    : FServer(std::move(Server)), FSocket(std::move(Socket)), FConn(std::move(Conn)),
      FPeer(std::move(Peer)), FPeerCounted(Counted) {
  THttpConnectionAccess::Attach(*FConn, this, FServer->Owner);
  FConn->PeerAddr = FPeer;
  if (FPeerCounted)
    FCountedAs = FPeer;
}

THttpSession::~THttpSession() {
  THttpConnectionAccess::Detach(*FConn, this);
}

void THttpSession::Start() {
  error_code Ec;
  FSocket.set_option(tcp::no_delay(true), Ec);
  // Body reads and sendfile go straight to the socket and must never block the core thread.
  FSocket.non_blocking(true, Ec);
  Touch(FServer->Owner->IdleTimeout);
  Pump();
}

void THttpSession::Refuse(std::string_view Status) {
  FRefused = true;
  error_code Ec;
  FSocket.non_blocking(true, Ec);
  Touch(FServer->Owner->IdleTimeout);
  ErrorAnswer(Status);
  Flush();
}

void THttpSession::Close() {
  if (FClosed)
    return;
  auto Self = shared_from_this();
  FClosed = true;
  error_code Ec;
  FSocket.close(Ec);
  FFile.Reset();
  ReleaseHeld();
  if (FPeerCounted) {
    FPeerCounted = false;
    FServer->Release(FCountedAs);
  }
  if (FRefused) {
    FRefused = false;
    --FServer->Refusing;
  }
  FServer->Sessions.erase(this);
}

void THttpSession::Expire() {
  if (FClosed)
    return;
  if (!BodyTooSlow(FServer->Now)) {
    Close();
    return;
  }
  const THttpServer& Owner = *FServer->Owner;
  std::string Line = "HTTP: a request body from " + FConn->PeerAddr;
  if (Owner.BodyDeadlineRate > 0 && FServer->Now >= FBodyDeadline) {
    const auto Seconds =
        std::chrono::duration_cast<std::chrono::seconds>(FBodyDeadline - FBodyStart).count();
    Line += " was not whole " + std::to_string(Seconds) + " s after its head: closed";
  } else {
    Line += " moved slower than " + std::to_string(Owner.BodyMinRate) +
            " bytes/s over the last " + std::to_string(Owner.BodyGrace.count()) + " s: closed";
  }
  FServer->Report(FServer->SlowBodyHit, Line);
  // A body the handler is still waiting for gets an answer; one being skipped after its answer
  // only ends the connection.
  if (FBody == TBody::Accept && !THttpConnectionAccess::Done(*FConn)) {
    ErrorAnswer("408 Request Timeout");
  } else {
    FKeepAlive = false;
    CloseAfterWrite();
  }
  Flush();
}

void THttpSession::Touch(std::chrono::seconds Timeout) {
  FDeadline = FServer->Now + Timeout;
}

void THttpSession::StartBodyClock() {
  const THttpServer& Owner = *FServer->Owner;
  FBodyTimed = true;
  FBodyMoved = 0;
  FBodyStart = FServer->Now;
  FBodySamples.clear();
  FBodySamples.emplace_back(FBodyStart, 0);
  const uint64_t Rate = Owner.BodyDeadlineRate;
  const uint64_t Seconds = Rate > 0 ? std::min<uint64_t>(FBodyLeft / Rate + 1, uint64_t{1} << 32) : 0;
  FBodyDeadline = FBodyStart + Owner.BodyGrace + std::chrono::seconds(Seconds);
}

// The floor holds over a sliding window: what counts is what moved in the last BodyGrace
// seconds, so neither a pause at the start nor a burst that then dribbles keeps a body open.
bool THttpSession::BodyTooSlow(std::chrono::steady_clock::time_point Now) {
  if (!FBodyTimed || FClosed || !FServer->Owner)
    return false;
  const THttpServer& Owner = *FServer->Owner;
  // The newest sample at least a window old is the window's start; older ones go.
  const auto From = Now - Owner.BodyGrace;
  while (FBodySamples.size() > 1 && FBodySamples[1].first <= From)
    FBodySamples.pop_front();
  if (Owner.BodyDeadlineRate > 0 && Now >= FBodyDeadline)
    return true;
  if (Owner.BodyMinRate == 0 || FBodySamples.empty() || FBodySamples.front().first > From)
    return false;
  const auto Seconds = std::chrono::duration_cast<std::chrono::seconds>(Owner.BodyGrace).count();
  return FBodyMoved - FBodySamples.front().second <
         Owner.BodyMinRate * static_cast<uint64_t>(Seconds);
}

// The handler holds storage for the whole announced body from the start, so the announced
// length is what counts, in all and for the client's share.
bool THttpSession::ReserveBody() {
  const THttpServer& Owner = *FServer->Owner;
  const uint64_t Cap = Owner.MaxBodyBytesTotal;
  const std::string& Client = FConn->PeerAddr;
  if (Cap > 0 && (FBodyLeft > Cap || FServer->BodyBytes > Cap - FBodyLeft)) {
    FServer->Report(FServer->BodyCapHit,
                    "HTTP: request bodies in progress hold " + std::to_string(FServer->BodyBytes) +
                        " of " + std::to_string(Cap) + " bytes: a body of " +
                        std::to_string(FBodyLeft) + " from " + Client + " gets 503");
    return false;
  }
  const uint64_t Share = Owner.MaxBodyBytesPerAddress;
  auto Held = FServer->BodyBytesByAddress.find(Client);
  const uint64_t Own = Held == FServer->BodyBytesByAddress.end() ? 0 : Held->second;
  if (Share > 0 && (FBodyLeft > Share || Own > Share - FBodyLeft)) {
    FServer->Report(FServer->BodyCapHit,
                    "HTTP: request bodies of " + Client + " in progress hold " +
                        std::to_string(Own) + " of its share of " + std::to_string(Share) +
                        " bytes: its body of " + std::to_string(FBodyLeft) + " gets 503");
    return false;
  }
  FBodyHeld = FBodyLeft;
  FBodyOwner = Client;
  FServer->BodyBytes += FBodyHeld;
  FServer->BodyBytesByAddress[Client] += FBodyHeld;
  return true;
}

void THttpSession::ReleaseHeld() {
  if (FBodyHeld == 0)
    return;
  FServer->BodyBytes -= FBodyHeld;
  auto Held = FServer->BodyBytesByAddress.find(FBodyOwner);
  if (Held != FServer->BodyBytesByAddress.end() && (Held->second -= FBodyHeld) == 0)
    FServer->BodyBytesByAddress.erase(Held);
  FBodyHeld = 0;
}

bool THttpSession::TakeClient() {
  if (!FServer->Trusted.count(FPeer))
    return true;
  // Proxies append the address they saw: the nearest entry not of a trusted proxy is the
  // client. One that does not parse ends the walk; no entry leaves the proxy as the client.
  std::string Client;
  std::string_view List = FInfo.ForwardedFor;
  while (!List.empty()) {
    const std::size_t Comma = List.rfind(',');
    std::string_view Entry = Comma == List.npos ? List : List.substr(Comma + 1);
    List = Comma == List.npos ? std::string_view() : List.substr(0, Comma);
    while (!Entry.empty() && (Entry.front() == ' ' || Entry.front() == '\t'))
      Entry.remove_prefix(1);
    while (!Entry.empty() && (Entry.back() == ' ' || Entry.back() == '\t'))
      Entry.remove_suffix(1);
    boost::system::error_code Ec;
    const auto Address = asio::ip::make_address(std::string(Entry), Ec);
    if (Ec)
      break;
    Client = THttpServer::TImpl::AddressText(Address);
    if (!FServer->Trusted.count(Client))
      break;
  }
  FConn->PeerAddr = Client.empty() ? FPeer : Client;
  const std::size_t Cap = FServer->Owner->MaxConnectionsPerAddress;
  if (Client.empty() || Cap == 0 || FServer->Trusted.count(Client)) {
    if (FPeerCounted) {
      FPeerCounted = false;
      FServer->Release(FCountedAs);
    }
    return true;
  }
  if (FPeerCounted && FCountedAs == Client)
    return true;
  auto It = FServer->PerAddress.find(Client);
  if (It != FServer->PerAddress.end() && It->second >= Cap) {
    FServer->Report(FServer->AddressCapHit, "HTTP: " + Client + " has " + std::to_string(Cap) +
                                                " connections open through a proxy, the cap "
                                                "per address: its request gets 503");
    ErrorAnswer("503 Service Unavailable");
    return false;
  }
  if (FPeerCounted)
    FServer->Release(FCountedAs);
  FPeerCounted = true;
  FCountedAs = Client;
  ++FServer->PerAddress[Client];
  return true;
}

// The one loop that moves the connection on. Handlers run inside it; what they write only queues
// output, and the loop writes everything queued when it stops.
void THttpSession::Pump() {
  if (FInPump || FClosed)
    return;
  auto Self = shared_from_this();
  FInPump = true;
  bool Going = true;
  while (Going && !FClosed && !FCloseAfterWrite) {
    if (!FServer->Owner) {
      Close();
      break;
    }
    if (FState == TState::Head)
      Going = ParseHead();
    else if (FState == TState::Request)
      Going = Advance();
    else
      Going = false;
  }
  FInPump = false;
  Flush();
}

// Calls from the app outside the loop (an answer written later) must not run the loop on the
// app's stack: the connection could end under the caller's feet.
void THttpSession::PostPump() {
  if (FPumpPosted || FClosed)
    return;
  FPumpPosted = true;
  asio::post(FSocket.get_executor(), [Self = shared_from_this()] {
    Self->FPumpPosted = false;
    Self->Pump();
  });
}

bool THttpSession::ParseHead() {
  if (FOut.size() + FPieceBytes >= MaxQueued) {
    FOutBlocked = true;
    return false;
  }
  if (!FParser) {
    FParser.emplace(*FConn, FInfo);
    FHeadOnly = false;
    FHeadBytes = 0;
    FHeadStarted = false;
  }
  if (FIn.size() == 0) {
    if (!FHeadStarted)
      Touch(FServer->Owner->IdleTimeout);
    StartRead(HeadChunk);
    return false;
  }
  if (!FHeadStarted) {
    FHeadStarted = true;
    FRequestStart = std::chrono::steady_clock::now();
    Touch(FServer->Owner->HeaderTimeout);
  }
  // Beast applies its limit to the request line and the fields separately; counting what was
  // consumed makes it one limit for the whole head.
  FParser->header_limit(static_cast<std::uint32_t>(MaxHead - FHeadBytes));
  error_code Ec;
  std::size_t Used = FParser->put(FIn.data(), Ec);
  FIn.consume(Used);
  FHeadBytes += Used;
  if (Ec == http::error::need_more) {
    StartRead(HeadChunk);
    return false;
  }
  if (Ec == http::error::header_limit) {
    ErrorAnswer("431 Request Header Fields Too Large");
    return false;
  }
  if (Ec || !FParser->is_header_done()) {
    ErrorAnswer("400 Bad Request");
    return false;
  }
  Dispatch();
  return true;
}

void THttpSession::Dispatch() {
  THttpServer& Owner = *FServer->Owner;
  FKeepAlive = FParser->keep_alive();
  bool Chunked = FParser->chunked();
  auto Length = FParser->content_length();
  FBodyLeft = Length.value_or(0);
  FParser.reset();
  FState = TState::Request;
  FBody = TBody::None;
  FBodyEnded = false;
  FHeadOnly = FInfo.Verb == http::verb::head;
  THttpConnectionAccess::BeginRequest(*FConn);
  FRequestStart = std::chrono::steady_clock::now();
  Touch(Owner.IdleTimeout);
  if (FInfo.BadTarget)
    return ErrorAnswer("400 Bad Request");
  // A second Host or an odd Transfer-Encoding: a proxy in front may have read the request
  // otherwise than we would.
  if (FInfo.BadFraming) {
    FServer->Report(FServer->BadFramingHit, "HTTP: a request from " + FPeer +
                                                " with two Host headers or a bad "
                                                "Transfer-Encoding gets 400");
    return ErrorAnswer("400 Bad Request");
  }
  if (!TakeClient())
    return;
  // Without Host an HTTP/1.1 request is malformed, and a proxy could not have routed it.
  if (FInfo.Version >= 11 && !FInfo.HasHost)
    return ErrorAnswer("400 Bad Request");

  switch (FInfo.Verb) {
  case http::verb::get:
  case http::verb::head:
    // A chunked body cannot be skipped without decoding it; nobody sends one with a GET.
    if (Chunked)
      return ErrorAnswer("411 Length Required");
    RunGet(Owner, *FConn, FHeadOnly);
    break;
  case http::verb::post:
    if (Chunked || !Length)
      return ErrorAnswer("411 Length Required");
    if (RunPost(Owner, *FConn)) {
      if (!ReserveBody()) {
        THttpConnectionAccess::ReleaseBody(*FConn);
        return ErrorAnswer("503 Service Unavailable");
      }
      FBody = TBody::Accept;
      FRounds = 0;
      FReadable = false;
      FTaken = 0;
      StartBodyClock();
      if (FInfo.Expect100 && FInfo.Version >= 11)
        FOut += Continue;
      return;
    }
    break;
  default:
    if (Chunked)
      return ErrorAnswer("501 Not Implemented");
    THttpConnectionAccess::Answer(*FConn, "501 Not Implemented", StatusPage("501"));
  }
  if (FBodyLeft > 0 && FKeepAlive) {
    FBody = TBody::Discard;
    StartBodyClock();
  }
}

bool THttpSession::Advance() {
  if (FBody == TBody::Accept)
    return PumpBody();
  if (FBody == TBody::Discard)
    return PumpDiscard();
  // A document still going out, or an answer the app has promised and not yet written.
  if (FFile || !THttpConnectionAccess::Done(*FConn))
    return false;
  EndRequest();
  return true;
}

bool THttpSession::PumpBody() {
  // An accepted empty body still gets one call, so the handler can answer.
  if (FBodyEnded || (FBodyLeft == 0 && FRounds > 0)) {
    FBody = FBodyLeft > 0 ? TBody::Discard : TBody::None;
    FBodyTimed = FBody == TBody::Discard;
    ReleaseHeld();
    THttpConnectionAccess::ReleaseBody(*FConn);
    return true;
  }
  if (FBodyLeft > 0 && FIn.size() == 0 && !FReadable) {
    WaitReadable();
    return false;
  }
  FReadable = false;
  FTaken = 0;
  FRecvBlocked = false;
  ++FRounds;
  RunPostedData(*FServer->Owner, *FConn);
  if (FClosed || FCloseAfterWrite)
    return true;
  if (FPeerGone) {
    Close();
    return true;
  }
  if (FBodyEnded || FBodyLeft == 0)
    return true;
  if (FTaken == 0 && !FRecvBlocked) {
    // The handler does not take the body it accepted: waiting would never end.
    CloseAfterWrite();
    return true;
  }
  if (FRecvBlocked) {
    FRounds = 0;
    WaitReadable();
    return false;
  }
  FReadable = FIn.size() == 0; // the socket may well hold more
  if (FRounds >= MaxRounds) {
    // Other connections get their turn; what is buffered here would not wake a socket wait.
    FRounds = 0;
    FReadable = true;
    PostPump();
    return false;
  }
  return true;
}

bool THttpSession::PumpDiscard() {
  std::size_t Drop = static_cast<std::size_t>(std::min<uint64_t>(FIn.size(), FBodyLeft));
  FIn.consume(Drop);
  FBodyLeft -= Drop;
  FBodyMoved += Drop;
  if (FBodyLeft == 0) {
    FBody = TBody::None;
    FBodyTimed = false;
    return true;
  }
  StartRead(BodyChunk);
  return false;
}

void THttpSession::EndRequest() {
  ShrinkIfLarge(FConn->Path);
  ShrinkIfLarge(FConn->Params);
  if (FConn->RequestHeader.capacity() > 256)
    std::vector<std::string>().swap(FConn->RequestHeader);
  if (!FKeepAlive) {
    CloseAfterWrite();
    return;
  }
  FState = TState::Head;
  if (FIn.capacity() > KeepBuffer && FIn.size() < KeepBuffer)
    FIn.shrink_to_fit();
}

void THttpSession::ErrorAnswer(std::string_view Status) {
  FKeepAlive = false;
  std::string_view Page = StatusPage(Status);
  AppendHead(Status, "text/html", static_cast<int64_t>(Page.size()), {}, {});
  if (!FHeadOnly)
    FOut += Page;
  CloseAfterWrite();
}

void THttpSession::AppendHead(std::string_view Status, std::string_view ContType, int64_t Length,
                              std::string_view LastModified, std::string_view Extra) {
  Metrics.Answered(FConn->Kind, Status,
                   FHeadOnly || Length < 0 ? 0 : static_cast<uint64_t>(Length));
  if (FConn->Kind == rkEvent)
    Metrics.EventTook(std::chrono::steady_clock::now() - FRequestStart);
  FOut.append("HTTP/1.1 ").append(Status).append("\r\nDate: ").append(FServer->Date);
  if (!ContType.empty())
    FOut.append("\r\nContent-Type: ").append(ContType);
  if (Length >= 0) {
    char Digits[24];
    auto End = std::to_chars(Digits, Digits + sizeof Digits, Length).ptr;
    FOut.append("\r\nContent-Length: ").append(Digits, End);
  }
  if (!LastModified.empty())
    FOut.append("\r\nLast-Modified: ").append(LastModified);
  if (!FKeepAlive)
    FOut.append("\r\nConnection: close");
  else if (FInfo.Version < 11)
    FOut.append("\r\nConnection: keep-alive");
  FOut.append("\r\n").append(Extra).append("\r\n");
  if (FServer->Owner && FServer->Owner->OnAnswer)
    FServer->Owner->OnAnswer(*FConn, Status, Length,
                             std::chrono::steady_clock::now() - FRequestStart);
}

void THttpSession::WriteAnswer(std::string_view Status, std::string_view ContType,
                               std::string_view Header, std::string_view Body) {
  if (FClosed || FCloseAfterWrite)
    return;
  // Answered before the body was asked for: the client may or may not send it now, so the
  // connection cannot go on.
  if (FInfo.Expect100 && FInfo.Version >= 11 && FBody == TBody::None && FBodyLeft > 0)
    FKeepAlive = false;
  bool NoBody = StatusHasNoBody(Status);
  AppendHead(Status, ContType, NoBody ? -1 : static_cast<int64_t>(Body.size()), {}, Header);
  if (!FHeadOnly && !NoBody)
    FOut.append(Body);
  if (!FInPump)
    PostPump();
}

void THttpSession::WriteDocument(TStaticDoc& Doc, bool HeadOnly) {
  if (FClosed || FCloseAfterWrite)
    return;
  const TDocEntry& Entry = *Doc.Entry;
  if (Doc.Attachment)
    Doc.Headers += AttachmentHeader;
  const std::string_view Extra = Doc.Headers;
  if (Doc.Kind == TStaticDoc::dkNotModified) {
    AppendHead("304 Not Modified", {}, -1, Entry.LastModified, Extra);
  } else {
    AppendHead("200 OK", Doc.Attachment ? AttachmentContentType(Entry.ContType) : Entry.ContType,
               Entry.Size, Entry.LastModified, Extra);
    if (!HeadOnly && Entry.Cached && Entry.Size <= InlineMax) {
      FOut += Entry.Content;
    } else if (!HeadOnly && Entry.Cached) {
      FPieces.push_back({FOut.size(), Doc.Entry});
      FPieceBytes += Entry.Content.size();
    } else if (!HeadOnly && Entry.Size > 0) {
      FFile = std::move(Doc.File);
      FFileOffset = 0;
      FFileLeft = static_cast<uint64_t>(Entry.Size);
    }
  }
  if (!FInPump)
    PostPump();
}

int64_t THttpSession::ReadBody(void* Buffer, std::size_t Count) {
  if (FBody != TBody::Accept || FBodyEnded || FClosed)
    return 0;
  std::size_t Want = static_cast<std::size_t>(std::min<uint64_t>(Count, FBodyLeft));
  if (Want == 0)
    return 0;
  std::size_t Got = 0;
  if (FIn.size() > 0) {
    // Bytes that came in with the head: they never show up on the socket again.
    Got = std::min(Want, FIn.size());
    std::memcpy(Buffer, FIn.data().data(), Got);
    FIn.consume(Got);
  } else {
    error_code Ec;
    Got = FSocket.read_some(asio::buffer(Buffer, Want), Ec);
    if (Ec == asio::error::would_block || Ec == asio::error::try_again) {
      FRecvBlocked = true;
      return 0;
    }
    if (Ec) {
      FPeerGone = true;
      return 0;
    }
  }
  FBodyLeft -= Got;
  FBodyMoved += Got;
  FTaken += Got;
  return static_cast<int64_t>(Got);
}

void THttpSession::EndBody() {
  FBodyEnded = true;
  if (!FInPump && FBody == TBody::Accept)
    PostPump();
}

void THttpSession::CloseLater() {
  CloseAfterWrite();
  if (!FInPump)
    PostPump();
}

void THttpSession::StartRead(std::size_t Chunk) {
  if (FReading || FClosed)
    return;
  FReading = true;
  auto Space = FIn.prepare(std::max(Chunk, FIn.capacity() - FIn.size()));
  FSocket.async_read_some(
      Space, [Self = shared_from_this()](error_code Ec, std::size_t N) { Self->OnRead(Ec, N); });
}

void THttpSession::OnRead(error_code Ec, std::size_t N) {
  FReading = false;
  if (FClosed)
    return;
  if (Ec) {
    // A client that half-closes after its last request still gets the answers queued for it.
    if (Ec == asio::error::eof && FState != TState::Draining) {
      FPeerEof = true;
      CloseAfterWrite();
      Flush();
    } else {
      Close();
    }
    return;
  }
  FIn.commit(N);
  if (FState == TState::Draining || FCloseAfterWrite) {
    FIn.consume(FIn.size());
    if (FState == TState::Draining)
      StartRead(BodyChunk);
    return;
  }
  if (FState != TState::Head)
    Touch(FServer->Owner->IdleTimeout);
  Pump();
}

void THttpSession::WaitReadable() {
  if (FWaiting || FClosed)
    return;
  FWaiting = true;
  FSocket.async_wait(tcp::socket::wait_read, [Self = shared_from_this()](error_code Ec) {
    Self->FWaiting = false;
    if (Self->FClosed)
      return;
    if (Ec) {
      Self->Close();
      return;
    }
    Self->FReadable = true;
    Self->Touch(Self->FServer->Owner->IdleTimeout);
    Self->Pump();
  });
}

void THttpSession::Flush() {
  if (FWriting || FClosed)
    return;
  if (!FOut.empty() || !FPieces.empty()) {
    std::swap(FOut, FOutBusy);
    std::swap(FPieces, FPiecesBusy);
    FPieceBytes = 0;
    FGather.clear();
    std::size_t From = 0;
    for (const TPiece& Piece : FPiecesBusy) {
      if (Piece.At > From)
        FGather.push_back(asio::buffer(FOutBusy.data() + From, Piece.At - From));
      FGather.push_back(asio::buffer(Piece.Entry->Content));
      From = Piece.At;
    }
    if (From < FOutBusy.size())
      FGather.push_back(asio::buffer(FOutBusy.data() + From, FOutBusy.size() - From));
    FWriting = true;
    asio::async_write(FSocket, FGather, [Self = shared_from_this()](error_code Ec, std::size_t) {
      Self->OnWritten(Ec);
    });
    return;
  }
  if (FFile) {
    SendFileSome();
    return;
  }
  if (FCloseAfterWrite && FState != TState::Draining)
    BeginDrain();
}

void THttpSession::OnWritten(error_code Ec) {
  FWriting = false;
  FOutBusy.clear();
  FPiecesBusy.clear();
  if (FClosed)
    return;
  if (Ec) {
    Close();
    return;
  }
  // Progress on a slow reader counts as activity, except against a head that is dragging on.
  if (FState != TState::Head || !FHeadStarted)
    Touch(FServer->Owner->IdleTimeout);
  if (FOutBlocked) {
    FOutBlocked = false;
    Pump();
    return;
  }
  Flush();
}

void THttpSession::SendFileSome() {
  auto WaitWritable = [this] {
    FWriting = true;
    FSocket.async_wait(tcp::socket::wait_write, [Self = shared_from_this()](error_code Ec) {
      Self->FWriting = false;
      if (Self->FClosed)
        return;
      if (Ec) {
        Self->Close();
        return;
      }
      Self->Touch(Self->FServer->Owner->IdleTimeout);
      Self->SendFileSome();
    });
  };
  uint64_t Sent = 0;
  while (FFileLeft > 0) {
    if (Sent >= MaxSendTurn)
      return WaitWritable();
    std::size_t Chunk = static_cast<std::size_t>(std::min<uint64_t>(FFileLeft, 1u << 30));
    ssize_t N = ::sendfile(FSocket.native_handle(), FFile.Fd(), &FFileOffset, Chunk);
    if (N > 0) {
      FFileLeft -= static_cast<uint64_t>(N);
      Sent += static_cast<uint64_t>(N);
      continue;
    }
    if (N < 0 && errno == EINTR)
      continue;
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return WaitWritable();
    // A failure, or a file that shrank: the announced length can no longer be kept.
    Close();
    return;
  }
  FFile.Reset();
  PostPump();
}

void THttpSession::CloseAfterWrite() {
  FCloseAfterWrite = true;
  // No more body will be read: it stops counting at once, while its storage waits for
  // BeginDrain, since a handler may be running.
  FBodyTimed = false;
  ReleaseHeld();
}

void THttpSession::BeginDrain() {
  FState = TState::Draining;
  FFile.Reset();
  THttpConnectionAccess::ReleaseBody(*FConn);
  error_code Ec;
  FSocket.shutdown(tcp::socket::shutdown_send, Ec);
  if (Ec || FPeerEof) {
    Close();
    return;
  }
  FDeadline = FServer->Now + Linger;
  FIn.consume(FIn.size());
  StartRead(BodyChunk);
}

} // namespace tarvo::detail
