/*
 * Writes a connection's answer through its transport at most once. Every answering path checks and
 * sets FAnswered, and it gives up once the connection is closing or has no transport. The access
 * helpers answer the same way for the dispatch code, and StatusPage supplies the small HTML bodies
 * for error statuses.
 */
#include "HttpServer.h"
#include "HttpTransport.h"

namespace tarvo {

THttpConnection::~THttpConnection() = default;

// The token is made on the first call and shared by later ones. A weak_ptr taken from it expires
// once FAlive is released, at the latest when the connection is destroyed.
std::weak_ptr<void> THttpConnection::AliveToken() {
  if (!FAlive)
    FAlive = std::make_shared<char>(0);
  return FAlive;
}

void THttpConnection::AnswerString(THttpGetFlag& Flags, std::string_view Status,
                                   std::string_view ContType, std::string_view Header,
                                   std::string_view Body) {
  // Flags is set before the checks, so the caller hears that the answer is being sent even when
  // nothing is written because the connection was already answered or closing.
  Flags = hgWillSendMySelf;
  if (FAnswered || FClosing || !FTransport)
    return;
  FAnswered = true;
  // An empty Status or ContType falls back to "200 OK" and text/html.
  FTransport->WriteAnswer(Status.empty() ? "200 OK" : Status,
                          ContType.empty() ? "text/html" : ContType, Header, Body);
}

void THttpConnection::Answer404() {
  THttpConnectionAccess::Answer(*this, "404 Not Found", detail::StatusPage("404"));
}

void THttpConnection::Answer403() {
  THttpConnectionAccess::Answer(*this, "403 Forbidden", detail::StatusPage("403"));
}

int64_t THttpConnection::Receive(void* Buffer, size_t Count) {
  // No transport, a null buffer or a zero count reads nothing and returns 0.
  return FTransport && Buffer && Count ? FTransport->ReadBody(Buffer, Count) : 0;
}

void THttpConnection::PostedDataReceived() {
  if (FTransport)
    FTransport->EndBody();
}

void THttpConnection::CloseDelayed() {
  if (FClosing)
    return;
  // Set first, so a second call returns at once and the answer paths write nothing afterwards.
  FClosing = true;
  if (FTransport)
    FTransport->CloseLater();
}

void THttpConnectionAccess::Answer(THttpConnection& C, std::string_view Status,
                                   std::string_view Body) {
  if (C.FAnswered || C.FClosing || !C.FTransport)
    return;
  C.FAnswered = true;
  C.FTransport->WriteAnswer(Status, "text/html", "", Body);
}

void THttpConnectionAccess::Document(THttpConnection& C, detail::TStaticDoc& Doc, bool HeadOnly) {
  if (C.FAnswered || C.FClosing || !C.FTransport)
    return;
  C.FAnswered = true;
  C.FTransport->WriteDocument(Doc, HeadOnly);
}

namespace detail {

std::string_view StatusPage(std::string_view Status) {
// The macro joins adjacent string literals at compile time, so each page is a single constant.
#define TARVO_PAGE(Code, Text)                                                                     \
  "<html><head><title>" Code " " Text "</title></head><body><h1>" Text "</h1></body></html>"
  static constexpr std::pair<std::string_view, std::string_view> Pages[] = {
      {"400", TARVO_PAGE("400", "Bad Request")},
      {"401", TARVO_PAGE("401", "Unauthorized")},
      {"403", TARVO_PAGE("403", "Forbidden")},
      {"404", TARVO_PAGE("404", "Not Found")},
      {"408", TARVO_PAGE("408", "Request Timeout")},
      {"411", TARVO_PAGE("411", "Length Required")},
      {"431", TARVO_PAGE("431", "Request Header Fields Too Large")},
      {"501", TARVO_PAGE("501", "Not Implemented")},
      {"503", TARVO_PAGE("503", "Service Unavailable")},
  };
#undef TARVO_PAGE
  // Only the first three characters are compared, so "404 Not Found" finds the 404 page; an
  // unknown code returns an empty view.
  for (const auto& [Code, Page] : Pages)
    if (Status.substr(0, 3) == Code)
      return Page;
  return {};
}

} // namespace detail
} // namespace tarvo
