/*
 * Builds and recognises one-line structured log records. Each record is a UTC timestamp with
 * milliseconds, then level=, event= and key=value fields. A value is quoted and escaped only when
 * it is empty or holds a character outside a plain set. FormatStandardError routes std::cerr
 * through a per-thread line gatherer. The gatherer passes lines already in log shape through
 * unchanged and wraps any other line as a warn record with the text in msg. It writes each
 * finished line straight to the standard error descriptor.
 */
#include "LogLine.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <streambuf>
#include <unistd.h>

namespace tarvo {

const char* LogLevelName(TLogLevel ALevel) {
  switch (ALevel) {
  case TLogLevel::Debug:
    return "debug";
  case TLogLevel::Info:
    return "info";
  case TLogLevel::Warn:
    return "warn";
  case TLogLevel::Error:
    return "error";
  }
  // A value outside the enumerators falls through the switch and is named "info".
  return "info";
}

std::string LogTime(std::chrono::system_clock::time_point AWhen) {
  using namespace std::chrono;
  const auto Ms = duration_cast<milliseconds>(AWhen.time_since_epoch()).count();
  // Floor division for times before the epoch: Ms = -1500 gives -2 seconds and, below, 500 ms,
  // printed as 1969-12-31T23:59:58.500Z.
  const std::time_t Seconds = static_cast<std::time_t>(Ms / 1000 - (Ms % 1000 < 0 ? 1 : 0));
  std::tm T{};
  ::gmtime_r(&Seconds, &T);
  char Buf[80]; // room for any int the compiler cannot rule out
  std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", T.tm_year + 1900,
                T.tm_mon + 1, T.tm_mday, T.tm_hour, T.tm_min, T.tm_sec,
                static_cast<int>(((Ms % 1000) + 1000) % 1000));
  return Buf;
}

namespace {

bool IsBare(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '.' ||
         C == '_' || C == ':' || C == '/' || C == '@' || C == '+' || C == ',' || C == '-';
}

} // namespace

void AppendLogValue(std::string& AOut, std::string_view AValue) {
  // An empty value is never bare, so it prints as "" and a key= is never left with nothing after
  // it.
  bool Bare = !AValue.empty();
  for (char C : AValue)
    Bare = Bare && IsBare(C);
  if (Bare) {
    AOut += AValue;
    return;
  }
  AOut += '"';
  for (char C : AValue) {
    const auto U = static_cast<unsigned char>(C);
    if (C == '"' || C == '\\') {
      AOut += '\\';
      AOut += C;
    } else if (C == '\n') {
      AOut += "\\n";
    } else if (C == '\r') {
      AOut += "\\r";
    } else if (C == '\t') {
      AOut += "\\t";
    } else if (U < 0x20 || U == 0x7F) {
      static constexpr char Hex[] = "0123456789abcdef";
      AOut += "\\x";
      AOut += Hex[U >> 4];
      AOut += Hex[U & 15];
    } else {
      AOut += C; // UTF-8 passes as it is
    }
  }
  AOut += '"';
}

std::string FormatLogLine(TLogLevel ALevel, std::string_view AEvent,
                          std::initializer_list<TLogField> AFields,
                          std::chrono::system_clock::time_point AWhen) {
  std::string Line = LogTime(AWhen);
  Line += " level=";
  Line += LogLevelName(ALevel);
  Line += " event=";
  AppendLogValue(Line, AEvent);
  for (const TLogField& F : AFields) {
    Line += ' ';
    Line += F.Key;
    Line += '=';
    AppendLogValue(Line, F.Value);
  }
  return Line;
}

bool IsLogLine(std::string_view AText) {
  // "YYYY-MM-DDTHH:MM:SS.mmmZ level="
  static constexpr std::string_view Shape = "dddd-dd-ddTdd:dd:dd.dddZ level=";
  if (AText.size() < Shape.size())
    return false;
  for (size_t I = 0; I < Shape.size(); ++I)
    if (Shape[I] == 'd' ? !(AText[I] >= '0' && AText[I] <= '9') : AText[I] != Shape[I])
      return false;
  return true;
}

TLogLevel LogLineLevel(std::string_view ALine) {
  if (!IsLogLine(ALine))
    return TLogLevel::Debug;
  // Offset 31 is the length of the timestamp (24) plus " level=" (7). With no following space,
  // find returns npos and substr stops at the end. Unknown names such as "debug" map to Debug, as
  // do lines not in log shape.
  const std::string_view Level = ALine.substr(31, ALine.find(' ', 31) - 31);
  for (TLogLevel L : {TLogLevel::Info, TLogLevel::Warn, TLogLevel::Error})
    if (Level == LogLevelName(L))
      return L;
  return TLogLevel::Debug;
}

namespace {

// Each thread gathers its own line, so that lines of two threads never mix.
class TLineFormatter : public std::streambuf {
protected:
  int_type overflow(int_type C) override {
    if (C != traits_type::eof())
      Put(static_cast<char>(C));
    // not_eof keeps an eof argument from being reported to the stream as a write failure.
    return traits_type::not_eof(C);
  }
  std::streamsize xsputn(const char* S, std::streamsize N) override {
    for (std::streamsize I = 0; I < N; ++I)
      Put(S[I]);
    return N;
  }

private:
  static std::string& Pending() {
    thread_local std::string Text;
    return Text;
  }
  static void Put(char C) {
    std::string& Text = Pending();
    // Text without a newline stays pending on this thread until one arrives.
    if (C != '\n') {
      Text += C;
      return;
    }
    // Lines already in log shape pass unchanged, so records written through std::cerr are not
    // wrapped twice.
    std::string Line =
        IsLogLine(Text) ? Text : FormatLogLine(TLogLevel::Warn, "message", {{"msg", Text}});
    Line += '\n';
    Text.clear();
    std::string_view Rest = Line;
    while (!Rest.empty()) {
      // write is retried on EINTR and resumes after partial writes; any other failure drops the
      // rest of the line.
      const ssize_t N = ::write(STDERR_FILENO, Rest.data(), Rest.size());
      if (N < 0 && errno == EINTR)
        continue;
      if (N <= 0)
        break;
      Rest.remove_prefix(static_cast<size_t>(N));
    }
  }
};

} // namespace

void FormatStandardError() {
  // Never freed: std::cerr may still be flushed after static objects are gone.
  static auto* Formatter = new TLineFormatter;
  // The flush comes first, so text held by the old buffer goes out before the swap.
  std::cerr.flush();
  std::cerr.rdbuf(Formatter);
}

} // namespace tarvo
