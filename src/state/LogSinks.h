// Diagnostic sinks. The console installs them; unset, they drop the text. In a worker they
// lead to the server's log through the worker's standard output.
#pragma once

#include "LogLine.h"

#include <functional>
#include <string_view>

namespace tarvo {

extern std::function<void(std::string_view)> LogSink;     // WriteLog, only in the log mode "Debug"
extern std::function<void(std::string_view)> MonitorSink; // SendToMonitor
// Gets every line of LogEvent, formatted. Unset, warnings and errors go to standard error and
// the rest is dropped.
extern std::function<void(TLogLevel, std::string_view ALine)> EventSink;
// The step trace of the log mode "Debug".
void WriteLog(std::string_view AText);
// Failures and warnings only: the monitor is the operator's view of what went wrong.
void SendToMonitor(std::string_view AText);
// One line of the log whatever the log mode: lifecycle events, warnings, errors, the access log.
void LogEvent(TLogLevel ALevel, std::string_view AEvent,
              std::initializer_list<TLogField> AFields = {});
// Hands a line already formatted (a worker's) to EventSink.
void PassLogLine(std::string_view ALine);

} // namespace tarvo
