// Parses a request head straight into the connection's request items, reusing their storage
// from one request to the next. The body is left to the session: the parser stops at the head.
#pragma once

#include "HttpServer.h"

#include <utility>

// Sanitizer builds see a maybe-uninitialized boost::optional inside the parser: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/impl/basic_parser.hpp>
#pragma GCC diagnostic pop

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tarvo::detail {

struct TRequestInfo {
  boost::beast::http::verb Verb = boost::beast::http::verb::unknown;
  int Version = 11;
  bool Expect100 = false;
  bool BadTarget = false;
  bool HasHost = false;
  // Framing a proxy could read otherwise than we do: a second Host, a Transfer-Encoding other
  // than "chunked", or one beside a Content-Length.
  bool BadFraming = false;
  bool HasTransferEncoding = false;
  // X-Forwarded-For as received, every such line joined by commas.
  std::string ForwardedFor;
};

class TRequestParser final : public boost::beast::http::basic_parser<true> {
public:
  TRequestParser(THttpConnection& C, TRequestInfo& Info) : FConn(C), FInfo(Info) {
    // The default limit rejects bodies over 1 MB and boost::none rejects every sized body.
    body_limit(std::numeric_limits<std::uint64_t>::max());
    Info = {};
    C.Method.clear();
    C.Path.clear();
    C.Params.clear();
    C.RequestCookies.clear();
    C.RequestContentType.clear();
    C.RequestContentLength = 0;
  }

private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;
  using field = boost::beast::http::field;

  static std::string_view Std(string_view S) { return {S.data(), S.size()}; }

  static bool EqualsNoCase(std::string_view A, std::string_view B) {
    if (A.size() != B.size())
      return false;
    auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; };
    for (std::size_t I = 0; I < A.size(); ++I)
      if (Lower(A[I]) != Lower(B[I]))
        return false;
    return true;
  }

  void on_request_impl(boost::beast::http::verb Verb, string_view MethodText, string_view Target,
                       int Version, error_code&) override {
    FInfo.Verb = Verb;
    FInfo.Version = Version;
    FConn.Method.assign(MethodText.data(), MethodText.size());
    std::string_view T = Std(Target);
    if (T.empty() || T.front() != '/') {
      // Absolute form ("http://host/path") is legal; anything else ("*", "x") is not a path.
      std::size_t Scheme = T.find("://");
      if (Scheme == std::string_view::npos || T.substr(0, Scheme).find('/') != T.npos) {
        FInfo.BadTarget = true;
        return;
      }
      std::size_t Slash = T.find('/', Scheme + 3);
      T = Slash == T.npos ? std::string_view("/") : T.substr(Slash);
    }
    std::size_t Query = T.find('?');
    FConn.Path.assign(T.substr(0, Query));
    if (Query != T.npos)
      FConn.Params.assign(T.substr(Query + 1));
  }

  void on_response_impl(int, string_view, int, error_code&) override {}

  void on_field_impl(field Name, string_view NameText, string_view Value, error_code&) override {
    auto& Lines = FConn.RequestHeader;
    if (FLines == Lines.size())
      Lines.emplace_back();
    std::string& Line = Lines[FLines++];
    Line.assign(NameText.data(), NameText.size());
    Line += ": ";
    Line.append(Value.data(), Value.size());
    switch (Name) {
    case field::cookie:
      if (!FConn.RequestCookies.empty())
        FConn.RequestCookies += "; ";
      FConn.RequestCookies.append(Value.data(), Value.size());
      break;
    case field::content_type:
      FConn.RequestContentType.assign(Value.data(), Value.size());
      break;
    case field::expect:
      FInfo.Expect100 = EqualsNoCase(Std(Value), "100-continue");
      break;
    case field::host:
      if (FInfo.HasHost)
        FInfo.BadFraming = true;
      FInfo.HasHost = true;
      break;
    case field::transfer_encoding: {
      std::string_view V = Std(Value);
      while (!V.empty() && (V.front() == ' ' || V.front() == '\t'))
        V.remove_prefix(1);
      while (!V.empty() && (V.back() == ' ' || V.back() == '\t'))
        V.remove_suffix(1);
      if (FInfo.HasTransferEncoding || !EqualsNoCase(V, "chunked"))
        FInfo.BadFraming = true;
      FInfo.HasTransferEncoding = true;
      break;
    }
    default:
      if (Name == field::unknown && EqualsNoCase(Std(NameText), "X-Forwarded-For")) {
        if (!FInfo.ForwardedFor.empty())
          FInfo.ForwardedFor += ',';
        FInfo.ForwardedFor.append(Value.data(), Value.size());
      }
      break;
    }
  }

  void on_header_impl(error_code&) override {
    FConn.RequestHeader.resize(FLines);
    if (FInfo.HasTransferEncoding && content_length())
      FInfo.BadFraming = true;
    auto Length = content_length();
    constexpr auto Max = static_cast<std::uint64_t>(std::numeric_limits<int64_t>::max());
    FConn.RequestContentLength = Length ? static_cast<int64_t>(std::min(*Length, Max)) : 0;
  }

  // The session reads bodies itself; the parser is never fed past the head.
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(string_view Body, error_code&) override { return Body.size(); }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view Body, error_code&) override {
    return Body.size();
  }
  void on_finish_impl(error_code&) override {}

  THttpConnection& FConn;
  TRequestInfo& FInfo;
  std::size_t FLines = 0;
};

} // namespace tarvo::detail
