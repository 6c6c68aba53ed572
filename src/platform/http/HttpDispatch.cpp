/*
 * Turns a parsed request into handler calls and answers. RunGet and RunPost set an entry flag from
 * whether the path maps into the document root, let the app's handler change it, then act on it
 * unless the request is already done. GET falls back to the static files, and POST falls back to
 * 404 unless the body is accepted. Every app call goes through Guarded, which marks it as a
 * watched unit and aborts the connection on an escaping exception.
 */
#include "HttpDispatch.h"

#include "HttpServerImpl.h"
#include "HttpTransport.h"
#include "StaticFiles.h"
#include "Watchdog.h"

#include <boost/beast/core/string.hpp>

namespace tarvo::detail {

namespace {

// Handlers have their own guards; one that still lets an exception escape closes its own
// connection instead of taking the server down.
template <class TFn> bool Guarded(THttpConnection& C, TFn&& Fn) {
  TWatchScope Watch("request", C.Path); // every handler call runs here, and on the core thread
  try {
    Fn();
    return true;
  } catch (...) {
    // The exception is not rethrown; returning false tells the caller to stop handling this
    // request.
    THttpConnectionAccess::Abort(C);
    return false;
  }
}

THttpGetFlag EntryFlag(THttpServer& Server, const THttpConnection& C, THttpGetFlag Normal) {
  // A path that MapDocPath rejects starts as 403 before the handler sees it, and the handler may
  // still overwrite the flag.
  return MapDocPath(C.Path, THttpServerAccess::Impl(Server).Scratch) ? Normal : hg403;
}

void AnswerFlag(THttpConnection& C, THttpGetFlag Flags) {
  switch (Flags) {
  case hgWillSendMySelf:
    return;
  case hg403:
    C.Answer403();
    return;
  case hg401:
    THttpConnectionAccess::Answer(C, "401 Unauthorized", StatusPage("401"));
    return;
  // Every other flag, hg404 among them, answers 404.
  default:
    C.Answer404();
  }
}

void SendDocument(THttpServer& Server, THttpConnection& C, bool HeadOnly) {
  auto& Static = THttpServerAccess::Impl(Server).Static;
  // A kind the handler left unset is recorded as static.
  if (C.Kind == rkOther)
    C.Kind = rkStatic;
  // AllowDocument is app code, hence the guard.
  Guarded(C, [&] {
    // Absent headers reach Find as empty views.
    TStaticDoc Doc = Static.Find(
        Server, TDocQuery{C.Path, C.Params, HeaderValue(C, "If-Modified-Since"),
                          HeaderValue(C, "If-None-Match"), HeaderValue(C, "Accept-Encoding")});
    switch (Doc.Kind) {
    case TStaticDoc::dkForbidden:
      C.Answer403();
      break;
    case TStaticDoc::dkNotFound:
      C.Answer404();
      break;
    default:
      THttpConnectionAccess::Document(C, Doc, HeadOnly);
    }
  });
}

} // namespace

std::string_view HeaderValue(const THttpConnection& C, std::string_view Name) {
  for (const std::string& Line : C.RequestHeader) {
    // The name must be followed directly by a colon: for "Host", the line "Hostname: x" is skipped
    // because Line[4] is 'n'.
    if (Line.size() <= Name.size() || Line[Name.size()] != ':' ||
        !boost::beast::iequals({Line.data(), Name.size()}, {Name.data(), Name.size()}))
      continue;
    // The value is a view into the stored line and stays valid only while RequestHeader is
    // unchanged.
    std::string_view Value = std::string_view(Line).substr(Name.size() + 1);
    while (!Value.empty() && (Value.front() == ' ' || Value.front() == '\t'))
      Value.remove_prefix(1);
    while (!Value.empty() && (Value.back() == ' ' || Value.back() == '\t'))
      Value.remove_suffix(1);
    return Value;
  }
  return {};
}

void RunGet(THttpServer& Server, THttpConnection& C, bool HeadOnly) {
  THttpGetFlag Flags = EntryFlag(Server, C, hgSendDoc);
  // A handler that threw has already aborted the connection, so nothing more is done.
  if (Server.OnGetDocument && !Guarded(C, [&] { Server.OnGetDocument(&Server, &C, Flags); }))
    return;
  // This is checked so that a request the handler has already finished gets no second answer.
  if (THttpConnectionAccess::Done(C))
    return;
  if (Flags == hgSendDoc)
    SendDocument(Server, C, HeadOnly);
  else
    AnswerFlag(C, Flags);
}

bool RunPost(THttpServer& Server, THttpConnection& C) {
  // POST starts from 404, so only a handler that sets hgAcceptData gets the body.
  THttpGetFlag Flags = EntryFlag(Server, C, hg404);
  if (Server.OnPostDocument && !Guarded(C, [&] { Server.OnPostDocument(&Server, &C, Flags); }))
    return false;
  if (THttpConnectionAccess::Done(C))
    return false;
  if (Flags == hgAcceptData && Server.OnPostedData)
    return true;
  // hgAcceptData with no OnPostedData to read the body is answered with 404.
  AnswerFlag(C, Flags == hgAcceptData ? hg404 : Flags);
  return false;
}

void RunPostedData(THttpServer& Server, THttpConnection& C) {
  if (Server.OnPostedData)
    Guarded(C, [&] { Server.OnPostedData(&Server, &C, 0); });
}

} // namespace tarvo::detail
