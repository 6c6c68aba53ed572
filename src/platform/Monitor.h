// The monitor sink: a copy of a text for the operator's monitor program (tarvo-monitor), sent as
// one datagram to the Unix socket file "tarvo.mon" in the server's home. The monitor makes that
// file owner-only, so each instance has its own and no other user can read or write it; the
// server sends only to a socket owned by its own user (or root). The payload is the text's
// UTF-16LE bytes and one zero byte (2 * units + 1 bytes), the layout monitors already read.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

constexpr const char* MonitorSocketFile = "tarvo.mon";

// Where texts go from now on: AHome + "tarvo.mon" (AHome ends in '/'), or the socket file that
// TARVO_MONITOR names when set, so that tests choose their own. Before any call the target is
// TARVO_MONITOR alone.
void SetMonitorHome(const std::string& AHome);
// The socket file texts are sent to; empty when none is set.
std::string MonitorSocketPath();

// The datagram for AText (invalid UTF-8 bytes read as Latin-1).
std::string MonitorPayload(std::string_view AText);

// Sends AText to the monitor. Nobody listening, a socket of another user, a full queue or a
// text too long for one datagram: nothing is sent and nothing is reported. Never blocks.
void SendMonitorMessage(std::string_view AText);

} // namespace tarvo
