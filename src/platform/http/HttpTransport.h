// Between THttpConnection and whatever carries its bytes: a socket session or the in-memory
// transport of the unit tests. Not for handler code.
#pragma once

#include "HttpServer.h"

#include <cstdint>
#include <string_view>

namespace tarvo {

namespace detail {
struct TStaticDoc;
}

class THttpTransport {
public:
  // Status and ContType are never empty here.
  virtual void WriteAnswer(std::string_view Status, std::string_view ContType,
                           std::string_view Header, std::string_view Body) = 0;
  // A 200 or 304 of the default document handling.
  virtual void WriteDocument(detail::TStaticDoc& Doc, bool HeadOnly) = 0;
  virtual int64_t ReadBody(void* Buffer, std::size_t Count) = 0;
  virtual void EndBody() = 0;
  // Close once what was written has gone out; the current request gets no answer.
  virtual void CloseLater() = 0;

protected:
  ~THttpTransport() = default;
};

struct THttpConnectionAccess {
  static void Attach(THttpConnection& C, THttpTransport* T, THttpServer* S) {
    C.FTransport = T;
    C.FServer = S;
  }
  static void Detach(THttpConnection& C, const THttpTransport* T) {
    if (C.FTransport == T)
      C.FTransport = nullptr;
  }
  static void BeginRequest(THttpConnection& C) {
    C.FAnswered = false;
    C.Kind = rkOther;
  }
  // Nothing more will be written for the current request.
  static bool Done(const THttpConnection& C) { return C.FAnswered || C.FClosing; }
  static void Answer(THttpConnection& C, std::string_view Status, std::string_view Body);
  static void Document(THttpConnection& C, detail::TStaticDoc& Doc, bool HeadOnly);
  static void Abort(THttpConnection& C) { C.CloseDelayed(); }
  static void ReleaseBody(THttpConnection& C) { C.ReleaseBody(); }
};

struct THttpServerAccess {
  static THttpServer::TImpl& Impl(const THttpServer& S) { return *S.FImpl; }
};

namespace detail {
// Small html pages of the server's own answers ("404 Not Found" …).
std::string_view StatusPage(std::string_view Status);
} // namespace detail

} // namespace tarvo
