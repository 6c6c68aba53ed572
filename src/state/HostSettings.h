// The host's settings, filled at start-up from the command line and config.json. The server
// process and every worker hold their own copy; only the core thread touches them.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace tarvo {

extern std::string ExeDir; // the home folder, ending in '/'
extern int32_t ServerPort;
extern int ResourceMode; // 0 local, 1 public, 2 third
extern std::array<std::string, 3> ResourceBases;
extern std::string UploadDir;  // relative to ExeDir unless absolute; "upload/" by default
extern int32_t MaxUploadSize;  // MiB
extern int64_t MaxSessions;    // past this many live sessions an "init" gets "server busy"
extern int64_t LiveSessions;   // recounted by each reaping tick, raised by each init between
extern nlohmann::ordered_json ServerConfig;
// Header lines (each ending in CRLF) every app page carries: its framing policy.
extern std::string AppPageHeaders;
// Who gets files of the upload folder back: nobody (the default), or the session that stored
// each ("upload_access": "none" | "session").
enum TUploadAccess { uaNone, uaSession };
extern TUploadAccess UploadAccess;
extern int64_t UploadQuotaSession;  // bytes one session may store; 0: no limit
extern int64_t UploadQuotaTotal;    // bytes the upload folder may hold; 0: no limit
extern int64_t FormHandlerMaxBytes; // FormHandler.txt is rotated before it passes this size
// "log_values": the step trace shows what commands carry (typed text, dialog answers), never
// a password edit's. "access_log": one line per request.
extern bool LogValues;
extern bool AccessLog;
// False in the server process when apps run in workers: no app library is loaded or called here.
extern bool AppCodeRunsHere;
// This instance's id among several behind nginx: the shunt flag of every page it writes, which
// nginx maps back to this instance ("instance" in config.json; by default the port it listens
// on). 0 until the server listens.
extern int32_t InstanceId;
// An operator's drain is under way: no new session starts here (nginx sends the tab to another
// instance) while the sessions here go on.
extern bool Draining;

extern const char* const PublicResourceBase;

// The base that "[!resource!]" stands for in generated pages.
const std::string& SelectedResourceBase();

} // namespace tarvo
