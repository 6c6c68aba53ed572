// The HTTP layer: one listener and its client connections on the core io_context. It knows
// nothing of forms; the hosting code sees a request only through THttpConnection.
#pragma once

#include "Metrics.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

enum THttpGetFlag {
  hgSendDoc,
  hgWillSendMySelf,
  hg404,
  hg403,
  hg401,
  hgAcceptData
};

class THttpServer;
class THttpTransport;

// What handlers see of one client connection. The transport behind it is a socket session or,
// in unit tests, TMemoryTransport (MemoryConnection.h).
class THttpConnection {
public:
  THttpConnection() = default;
  THttpConnection(const THttpConnection&) = delete;
  THttpConnection& operator=(const THttpConnection&) = delete;
  virtual ~THttpConnection();

  // Request items, valid while a request is being handled.
  std::string Method;                     // "GET", "HEAD", "POST"
  std::string Path;                       // raw target up to the first '?', not percent-decoded
  std::string Params;                     // after the first '?', as received ("" when none)
  std::vector<std::string> RequestHeader; // "Name: value", name in its original case
  std::string RequestCookies;             // value of the Cookie header
  std::string RequestContentType;         // value of Content-Type
  int64_t RequestContentLength = 0;
  std::string PeerAddr; // client IP as text
  // What the request is for, as its handler sorted it; counted with its answer.
  TRequestKind Kind = rkOther;

  // One answer per request: answers after the first are dropped. An empty Status means
  // "200 OK", an empty ContType "text/html"; Header holds extra lines, each ending in CRLF.
  // Sets Flags to hgWillSendMySelf.
  void AnswerString(THttpGetFlag& Flags, std::string_view Status, std::string_view ContType,
                    std::string_view Header, std::string_view Body);
  void Answer404();
  void Answer403();

  // Body reading, once a POST handler has set hgAcceptData. The body arrives as raw bytes.
  // Copies at most Count body bytes that are already available; never reads past the body.
  // Returns 0 (or less) when nothing is available now.
  int64_t Receive(void* Buffer, size_t Count);
  // The handler has the whole body: the connection goes back to reading requests, dropping any
  // body bytes the handler did not take. The answer may be written before or after.
  void PostedDataReceived();
  // Closes the connection once the answers already written have gone out; this request gets
  // no answer.
  void CloseDelayed();

  THttpServer* Server() const { return FServer; }

  // For an answer that comes later (hgWillSendMySelf): expires with the connection, so whoever
  // answers from elsewhere on the core thread can tell the client is still there.
  std::weak_ptr<void> AliveToken();
  // This request has its answer (or its connection is closing).
  bool Answered() const { return FAnswered || FClosing; }

protected:
  // The body of the current request is over: read, failed, refused or cut off. Storage kept
  // for it can go. Called by the server outside every handler.
  virtual void ReleaseBody() {}

private:
  friend struct THttpConnectionAccess;
  THttpServer* FServer = nullptr;
  THttpTransport* FTransport = nullptr;
  bool FAnswered = false;
  bool FClosing = false;
  std::shared_ptr<char> FAlive; // made on first use: static files never pay for it
};

class THttpServer {
public:
  explicit THttpServer(boost::asio::io_context& Ctx);
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;
  ~THttpServer();

  std::string Port = "80"; // decimal text; "0" picks a free port
  std::string Addr = "0.0.0.0";
  std::string DocDir; // ends with '/'
  std::string DefaultDoc = "index.htm";
  std::string TemplateDir;

  // Creates the per-client object; without it a plain THttpConnection is used.
  std::function<std::unique_ptr<THttpConnection>()> ClientClass;
  // Flags on entry: hgSendDoc (GET, HEAD) or hg404 (POST), hg403 instead when the path could
  // lead outside DocDir. Afterwards hgSendDoc runs the default document handling, hg404, hg403
  // and hg401 give those answers, hgAcceptData (POST) makes the body flow into OnPostedData, and
  // hgWillSendMySelf leaves the answer to the handler (it may also come later). A HEAD request
  // reaches OnGetDocument with Method "HEAD" and is answered as GET would be, without the body.
  std::function<void(THttpServer*Sender, THttpConnection*Client, THttpGetFlag&Flags)> OnGetDocument,
      OnPostDocument;
  // Called whenever body bytes of an accepted POST can be read with Client->Receive.
  std::function<void(THttpServer* Sender, THttpConnection* Client, int Error)> OnPostedData;
  // Whitelist of the default document handling. Gets the percent-decoded path of the file that
  // would be sent, relative to DocDir, DefaultDoc already appended for folders ("index.htm",
  // "dist/vue.js"); false answers 404. Unset allows everything.
  std::function<bool(const std::string& RelPath)> AllowDocument;

  std::size_t MaxClients = 10000;
  std::chrono::seconds IdleTimeout{120}, HeaderTimeout{30};
  // A request body that has moved fewer than BodyMinRate × BodyGrace bytes in the last BodyGrace
  // seconds (a sliding window, so an early burst buys no time later) is answered 408 and
  // closed. BodyMinRate 0 turns the floor off.
  std::chrono::seconds BodyGrace{10};
  uint64_t BodyMinRate = 1024;
  // However steadily it moves, a body must be whole BodyGrace + length / BodyDeadlineRate
  // seconds after its head, or it gets 408 as well. 0: no deadline.
  uint64_t BodyDeadlineRate = 8192;
  // Content-Length of all accepted bodies still in progress; a body that would go past it is
  // answered 503 and not read. 0: no cap.
  uint64_t MaxBodyBytesTotal = uint64_t{1} << 30;
  // The share of it one client address may hold; its body past that gets 503. 0: no cap.
  uint64_t MaxBodyBytesPerAddress = uint64_t{1} << 28;
  // Open connections from one client address; the excess is answered 503 and closed. 0: no cap.
  // A connection from one of TrustedProxies (IP texts) counts for the client its request names
  // in X-Forwarded-For (the nearest address that is not itself a trusted proxy), and for none
  // without that header: behind a proxy every client shares its address. Handlers see that
  // client as PeerAddr. Both are read by Start.
  std::size_t MaxConnectionsPerAddress = 256;
  std::vector<std::string> TrustedProxies;
  // Files in this folder (absolute, at any depth) are handed out as downloads, never as pages:
  // Content-Disposition: attachment, nosniff, and no type a browser would run. Empty: none.
  std::string AttachmentDir;
  // Gets one line, at most one per kind and period, when a cap turns a client away.
  std::function<void(std::string_view Line)> OnLimit;
  // Hears of each answer as its head goes out: the request it answers (Method empty when it came
  // before one was read), the status line ("200 OK"), the body's bytes (-1: none) and the time
  // since the request's head was read.
  std::function<void(const THttpConnection& Client, std::string_view Status, int64_t Bytes,
                     std::chrono::steady_clock::duration Took)>
      OnAnswer;

  // Listens on Addr:Port; throws std::runtime_error or std::system_error on any failure.
  void Start();
  // Closes the listener and every client. Start may be called again later.
  void Stop();
  bool Listening() const;
  unsigned short BoundPort() const;
  std::size_t ClientCount() const;
  // Content-Length of the accepted bodies in progress, the figure MaxBodyBytesTotal caps.
  uint64_t BodyBytesHeld() const;

  struct TImpl;

private:
  friend struct THttpServerAccess;
  std::shared_ptr<TImpl> FImpl;
};

// Raises the soft open-file limit to the hard one and returns the soft limit then in force.
std::size_t RaiseOpenFileLimit();
// The client cap an open-file limit allows: descriptors are kept back for files being sent,
// uploads, plug-ins, the database and the monitor.
std::size_t ClientCapForFileLimit(std::size_t ALimit);

} // namespace tarvo
