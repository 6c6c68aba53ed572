// The one shape of every line the server and its workers log:
//   2026-12-14T10:00:00.123Z level=info event=listening address=0.0.0.0 port=8080
// UTC time with milliseconds, a level, an event name, then key=value pairs in a fixed order per
// event. A value that is empty or holds anything but [A-Za-z0-9._:/@+,-] is quoted, with '"'
// and '\' escaped by '\' and control bytes written as \n, \r, \t or \xHH, so a line never
// breaks and a reader splits it without knowing the event.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace tarvo {

enum class TLogLevel { Debug, Info, Warn, Error };

struct TLogField {
  TLogField(std::string_view AKey, std::string_view AValue) : Key(AKey), Value(AValue) {}
  TLogField(std::string_view AKey, const std::string& AValue) : Key(AKey), Value(AValue) {}
  TLogField(std::string_view AKey, const char* AValue) : Key(AKey), Value(AValue) {}
  template <class TNumber>
  requires std::is_arithmetic_v<TNumber> TLogField(std::string_view AKey, TNumber AValue)
      : Key(AKey), Owned(std::to_string(AValue)) {
    Value = Owned;
  }
  TLogField(const TLogField& A) : Key(A.Key), Owned(A.Owned) {
    Value = A.Owned.empty() ? A.Value : std::string_view(Owned);
  }
  TLogField& operator=(const TLogField&) = delete;

  std::string_view Key;
  std::string_view Value;

private:
  std::string Owned;
};

const char* LogLevelName(TLogLevel ALevel);
std::string LogTime(std::chrono::system_clock::time_point AWhen);
// Appends AValue as the format wants it: bare, or quoted and escaped.
void AppendLogValue(std::string& AOut, std::string_view AValue);
std::string
FormatLogLine(TLogLevel ALevel, std::string_view AEvent,
              std::initializer_list<TLogField> AFields = {},
              std::chrono::system_clock::time_point AWhen = std::chrono::system_clock::now());
// Text that is already a line of this format (a worker's, passed on by the server).
bool IsLogLine(std::string_view AText);
// The level of such a line; Debug for anything else.
TLogLevel LogLineLevel(std::string_view ALine);

// Makes std::cerr write each line it gets as "level=warn event=message msg=...", unless it is
// already a log line, in one write to standard error. For the server and its workers, whose
// warnings are written in many places with std::cerr.
void FormatStandardError();

} // namespace tarvo
