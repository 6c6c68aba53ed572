#include "Readiness.h"

#include <string>

#ifdef TARVO_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace tarvo {

void NotifyReady(std::string_view AStatus) {
#ifdef TARVO_HAVE_SYSTEMD
  // A status line ends at the first line break.
  const std::string Status(AStatus.substr(0, AStatus.find('\n')));
  sd_notify(0, ("READY=1\nSTATUS=" + Status).c_str());
#else
  (void)AStatus;
#endif
}

void NotifyStopping() {
#ifdef TARVO_HAVE_SYSTEMD
  sd_notify(0, "STOPPING=1");
#endif
}

} // namespace tarvo
