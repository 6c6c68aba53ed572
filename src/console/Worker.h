// A worker process: the server binary started with --worker by the server process. It loads
// one app and the renderers, owns the forms of its sessions and answers, on the channel at
// descriptor 3, the requests the server forwards; descriptor 4 takes its last words if it dies.
#pragma once

#include <cstdint>
#include <string>

namespace tarvo {

struct TWorkerOptions {
  std::string Home, App;
  uint32_t Slot = 0;
  bool Debug = false;
};

// Runs until the server closes the channel (or the server is gone); the exit code.
int RunWorker(const TWorkerOptions& AOptions);

} // namespace tarvo
