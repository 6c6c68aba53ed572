// A transport without sockets, for unit tests of handlers: request items are set directly on the
// connection, body bytes are fed in chunks, and answers are recorded instead of sent.
#pragma once

#include "HttpServer.h"
#include "HttpTransport.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

struct TMemoryAnswer {
  std::string Status;   // "200 OK", "404 Not Found" …
  std::string ContType; // "text/html" …; empty for a 304
  std::string Header;   // extra header lines, each ending in CRLF ("Last-Modified: …" for files)
  std::string Body;     // empty for HEAD
};

// Attaches to any THttpConnection, the app's own connection class included:
//   TMyHttpConnection C; TMemoryTransport T(C, &Server); C.Method = "POST"; … T.Run();
class TMemoryTransport : public THttpTransport {
public:
  explicit TMemoryTransport(THttpConnection& Conn, THttpServer* Server = nullptr);
  TMemoryTransport(const TMemoryTransport&) = delete;
  TMemoryTransport& operator=(const TMemoryTransport&) = delete;
  virtual ~TMemoryTransport();

  // Runs the request set on the connection through the server's handlers as the socket layer
  // would: entry flags, OnGetDocument and then the default document handling for GET and HEAD,
  // OnPostDocument for POST and, when the body is accepted, OnPostedData
  // with the bytes fed so far. Needs the server given to the constructor.
  void Run();
  // More body bytes arrive; once Run has accepted the body, OnPostedData sees them at once.
  // Receive never hands out more than RequestContentLength when that is set.
  void Feed(std::string_view Chunk);
  std::size_t Pending() const { return FPending.size() - FPendingPos; }
  const TMemoryAnswer& Last() const;

  std::vector<TMemoryAnswer> Answers;
  bool Closed = false;       // CloseDelayed, or a handler let an exception escape
  bool DataReceived = false; // PostedDataReceived was called
  bool Accepted = false;     // Run accepted a body

  void WriteAnswer(std::string_view Status, std::string_view ContType, std::string_view Header,
                   std::string_view Body) override;
  void WriteDocument(detail::TStaticDoc& Doc, bool HeadOnly) override;
  int64_t ReadBody(void* Buffer, std::size_t Count) override;
  void EndBody() override;
  void CloseLater() override;

private:
  void Deliver();

  THttpConnection& FConn;
  THttpServer* FServer;
  std::string FPending;
  std::size_t FPendingPos = 0;
  int64_t FReceived = 0;
  bool FHeadOnly = false;
};

// A plain connection with its memory transport built in.
class TMemoryConnection : public THttpConnection, public TMemoryTransport {
public:
  explicit TMemoryConnection(THttpServer* Server = nullptr)
      : TMemoryTransport(static_cast<THttpConnection&>(*this), Server) {}
};

} // namespace tarvo
