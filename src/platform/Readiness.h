// Tells the service manager (systemd, Type=notify) when the server is ready and when it is
// stopping. Without a manager waiting ($NOTIFY_SOCKET unset), or built without libsystemd,
// each call does nothing.
#pragma once

#include <string_view>

namespace tarvo {

// READY=1 with a status line; the first call counts, later ones only update the status.
void NotifyReady(std::string_view AStatus);
void NotifyStopping();

} // namespace tarvo
