// Where requests that run app code go when apps live in worker processes. The server process
// installs a forwarder; a worker (and "isolation": "none") leaves it unset and runs them here.
#pragma once

#include "http/HttpServer.h"

#include <cstdint>
#include <string>

namespace tarvo {

// Exactly one is set: the app that should run the request (a new session, a form-less call),
// or the handle of the form it names.
struct TAppTarget {
  std::string App; // lower-case library name without ".dll"
  int64_t Handle = 0;
  bool NewSession = false; // an "init": counts against the session cap while under way
};

class TAppForwarder {
public:
  virtual ~TAppForwarder() = default;
  // Takes the request being handled on AClient (its body too, for a POST whose body is in)
  // and answers it later. False: no worker owns the target; the caller answers it here.
  virtual bool Forward(THttpConnection* AClient, THttpGetFlag& AFlags,
                       const TAppTarget& ATarget) = 0;
};

// Null: app code runs in this process.
extern TAppForwarder* AppForwarder;

} // namespace tarvo
