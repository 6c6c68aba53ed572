// The host core: turns a GET request into its answer. It knows no console: whoever runs it
// hands it the database connection apps get, the window that parks session forms and the log
// mode, and forwards the HTTP server's GET event to GetDocument.
#pragma once

#include "Snapshot.h"
#include "http/HttpServer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarvo {

class TADOConnection;

// One GET request, as every handler of it sees it.
struct TRequest {
  THttpConnection* Client = nullptr;
  // The router's answer flags: what the server sends when no handler answered.
  THttpGetFlag* Flags = nullptr;
  std::string Path;      // decoded, without its leading '/'
  int32_t ShuntFlag = 0; // the page's "shuntflag" header; 0 without one
  std::string Peer;      // the client's address as text
};

class THost {
public:
  // The connection handed to every app with its new form; may be null.
  TADOConnection* Connection = nullptr;
  // The hidden window that session forms are parked in.
  int32_t FormParent = 0;
  // Whether the log mode is "Debug": answers and pages are then logged too.
  std::function<bool()> DebugMode;

  // The HTTP server's GET event.
  void GetDocument(THttpConnection* AClient, THttpGetFlag& AFlags);

  // The answer writer of command handlers: percent-encodes the text, answers 200 text/html and
  // logs the decoded text (keys redacted) in Debug mode.
  void SendAnswer(TRequest& ARequest, const std::string& AText);
  // The same for a body encoded already. A request has one answer, so the connection is done
  // with it whatever flags the router holds.
  void SendEncodedAnswer(TRequest& ARequest, const std::string& ABody);
  bool Debug() const { return DebugMode && DebugMode(); }

  // The snapshots of the request being handled; their storage serves every request.
  TqxSnapshot OldSnapshot;
  TqxSnapshot NewSnapshot;

private:
  void Route(TRequest& ARequest);
};

// Ends the session whose page (handle AHandle, key AKey) is going away, at once and as the
// reaper would; false when no live session has that handle and key.
bool EndSession(int64_t AHandle, std::string_view AKey);

} // namespace tarvo
