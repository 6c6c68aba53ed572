/*
 * Routes diagnostics to replaceable hooks: WriteLog and SendToMonitor drop text when unset, while
 * log lines reach EventSink or, without it, standard error.
 */
#include "LogSinks.h"

#include <unistd.h>

namespace tarvo {

std::function<void(std::string_view)> LogSink;
std::function<void(std::string_view)> MonitorSink;
std::function<void(TLogLevel, std::string_view)> EventSink;

void WriteLog(std::string_view AText) {
  if (LogSink)
    LogSink(AText);
}

void SendToMonitor(std::string_view AText) {
  if (MonitorSink)
    MonitorSink(AText);
}

namespace {

void Emit(TLogLevel ALevel, std::string_view ALine) {
  if (EventSink) {
    EventSink(ALevel, ALine);
    return;
  }
  if (ALevel < TLogLevel::Warn)
    return;
  std::string Text(ALine);
  Text += '\n';
  [[maybe_unused]] auto N = ::write(STDERR_FILENO, Text.data(), Text.size());
}

} // namespace

void LogEvent(TLogLevel ALevel, std::string_view AEvent, std::initializer_list<TLogField> AFields) {
  Emit(ALevel, FormatLogLine(ALevel, AEvent, AFields));
}

// The level is read back from the line itself, so a worker's warnings still reach standard error
// when no EventSink is set.
void PassLogLine(std::string_view ALine) {
  Emit(LogLineLevel(ALine), ALine);
}

} // namespace tarvo
