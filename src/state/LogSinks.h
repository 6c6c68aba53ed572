// Diagnostic sinks. The console installs them; unset, they drop the text. In a worker they
// lead to the server's log through the worker's standard output.
#pragma once

#include <functional>
#include <string_view>

namespace tarvo {

extern std::function<void(std::string_view)> LogSink;     // WriteLog, only in the log mode "Debug"
extern std::function<void(std::string_view)> MonitorSink; // SendToMonitor
void WriteLog(std::string_view AText);
void SendToMonitor(std::string_view AText);

} // namespace tarvo
