/*
 * Runs one request set on a THttpConnection through the server's dispatch functions without a
 * socket and records each answer as a TMemoryAnswer. Run chooses the path by method; for an
 * accepted POST, Deliver hands the bytes buffered by Feed to OnPostedData, calling it again while
 * the handler keeps taking bytes. ReadBody serves from that buffer, capped at RequestContentLength
 * when it is set. EndBody and CloseLater only set flags, which stop Deliver and make ReadBody
 * return 0.
 */
#include "MemoryConnection.h"

#include "HttpDispatch.h"
#include "StaticFiles.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tarvo {

TMemoryTransport::TMemoryTransport(THttpConnection& Conn, THttpServer* Server)
    : FConn(Conn), FServer(Server) {
  THttpConnectionAccess::Attach(FConn, this, Server);
}

TMemoryTransport::~TMemoryTransport() {
  THttpConnectionAccess::Detach(FConn, this);
}

void TMemoryTransport::Run() {
  if (!FServer)
    throw std::logic_error("TMemoryTransport::Run needs a server");
  // Every per-request flag and the received count are reset, so one transport can run several
  // requests in turn.
  THttpConnectionAccess::BeginRequest(FConn);
  Accepted = false;
  DataReceived = false;
  FReceived = 0;
  FHeadOnly = FConn.Method == "HEAD";
  if (FConn.Method == "GET" || FConn.Method == "HEAD") {
    detail::RunGet(*FServer, FConn, FHeadOnly);
  } else if (FConn.Method == "POST") {
    Accepted = detail::RunPost(*FServer, FConn);
    // With RequestContentLength zero or unset, the handler gets one OnPostedData call before any
    // fed bytes are delivered.
    if (Accepted && FConn.RequestContentLength <= 0)
      detail::RunPostedData(*FServer, FConn);
    Deliver();
  } else {
    // Methods other than GET, HEAD and POST get 501 with the stock page and no handler call.
    THttpConnectionAccess::Answer(FConn, "501 Not Implemented", detail::StatusPage("501"));
  }
}

void TMemoryTransport::Feed(std::string_view Chunk) {
  FPending.append(Chunk);
  Deliver();
}

void TMemoryTransport::Deliver() {
  while (Accepted && !Closed && !DataReceived && Pending() > 0) {
    // With a declared length, delivery stops once it is reached. Example: length 10 with 15 bytes
    // fed, ReadBody hands out 10 and 5 stay pending.
    if (FConn.RequestContentLength > 0 && FReceived >= FConn.RequestContentLength)
      break;
    int64_t Before = FReceived;
    detail::RunPostedData(*FServer, FConn);
    // A round in which the handler reads nothing ends the loop; without this check a handler that
    // leaves bytes unread would be called forever.
    if (FReceived == Before)
      break; // the handler takes nothing more
  }
}

const TMemoryAnswer& TMemoryTransport::Last() const {
  if (Answers.empty())
    throw std::logic_error("TMemoryTransport: no answer was written");
  return Answers.back();
}

void TMemoryTransport::WriteAnswer(std::string_view Status, std::string_view ContType,
                                   std::string_view Header, std::string_view Body) {
  // HEAD answers keep status and headers but record an empty body.
  Answers.push_back({std::string(Status), std::string(ContType), std::string(Header),
                     FHeadOnly ? std::string() : std::string(Body)});
}

void TMemoryTransport::WriteDocument(detail::TStaticDoc& Doc, bool HeadOnly) {
  const detail::TDocEntry& Entry = *Doc.Entry;
  TMemoryAnswer A;
  A.Header = "Last-Modified: " + Entry.LastModified + "\r\n";
  A.Header += Doc.Headers;
  if (Doc.Attachment)
    A.Header += detail::AttachmentHeader;
  if (Doc.Kind == detail::TStaticDoc::dkNotModified) {
    A.Status = "304 Not Modified";
  } else {
    A.Status = "200 OK";
    A.ContType = std::string(Doc.Attachment ? detail::AttachmentContentType(Entry.ContType)
                                            : Entry.ContType);
    if (!HeadOnly && Entry.Cached) {
      A.Body = Entry.Content;
    } else if (!HeadOnly) {
      A.Body.resize(static_cast<std::size_t>(Entry.Size));
      // The second resize trims the body to the bytes actually read, in case the file shrank after
      // it was examined.
      A.Body.resize(Doc.File.ReadFromStart(A.Body.data(), A.Body.size()));
    }
  }
  Answers.push_back(std::move(A));
}

int64_t TMemoryTransport::ReadBody(void* Buffer, std::size_t Count) {
  if (Closed || DataReceived)
    return 0;
  std::size_t N = std::min(Count, Pending());
  // Example: length 100, 90 received, Count 64: N is limited to the 10 bytes the body still has.
  if (FConn.RequestContentLength > 0)
    N = std::min<std::size_t>(
        N, static_cast<std::size_t>(std::max<int64_t>(FConn.RequestContentLength - FReceived, 0)));
  std::memcpy(Buffer, FPending.data() + FPendingPos, N);
  FPendingPos += N;
  FReceived += static_cast<int64_t>(N);
  // Once everything is consumed the buffer is emptied, so FPending does not keep growing across
  // many Feed calls.
  if (FPendingPos == FPending.size()) {
    FPending.clear();
    FPendingPos = 0;
  }
  return static_cast<int64_t>(N);
}

void TMemoryTransport::EndBody() {
  DataReceived = true;
}

void TMemoryTransport::CloseLater() {
  Closed = true;
}

} // namespace tarvo
