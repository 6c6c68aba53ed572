#include "LogSinks.h"

namespace tarvo {

std::function<void(std::string_view)> LogSink;
std::function<void(std::string_view)> MonitorSink;

void WriteLog(std::string_view AText) {
  if (LogSink)
    LogSink(AText);
}

void SendToMonitor(std::string_view AText) {
  if (MonitorSink)
    MonitorSink(AText);
}

} // namespace tarvo
