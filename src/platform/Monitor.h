// The monitor sink: a copy of a text for an external monitor program, sent as one datagram to
// the Unix socket "TMsgMonitor" in the abstract namespace. The payload is the text's UTF-16LE
// bytes and one zero byte (2 * units + 1 bytes), the layout monitors already read.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

// The socket name, without the leading NUL of the abstract namespace. TARVO_MONITOR in the
// environment replaces "TMsgMonitor", so that tests and parallel servers do not cross.
const std::string& MonitorSocketName();

// The datagram for AText (invalid UTF-8 bytes read as Latin-1).
std::string MonitorPayload(std::string_view AText);

// Sends AText to the monitor. Nobody listening, a full queue or a text too long for one
// datagram: nothing is sent and nothing is reported. Never blocks.
void SendMonitorMessage(std::string_view AText);

} // namespace tarvo
