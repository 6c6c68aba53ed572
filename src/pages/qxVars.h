// Process-wide settings, the clock and the plug-in records. Everything here is touched only on
// the core thread.
#pragma once

#include "DynLib.h"
#include "Vcl.h"

#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tarvo {

// --- Settings, filled at start-up from the command line and config.json ---
extern std::string ExeDir; // the home folder, ending in '/'
extern int32_t ServerPort;
extern int ResourceMode; // 0 local, 1 public, 2 third
extern std::array<std::string, 3> ResourceBases;
extern std::string UploadDir;  // relative to ExeDir unless absolute; "upload/" by default
extern int32_t MaxUploadSize;  // MiB
// Who gets files of the upload folder back: nobody (the default), or the session that stored
// each ("upload_access": "none" | "session").
enum TUploadAccess { uaNone, uaSession };
extern TUploadAccess UploadAccess;
extern int64_t UploadQuotaSession;  // bytes one session may store; 0: no limit
extern int64_t UploadQuotaTotal;    // bytes the upload folder may hold; 0: no limit
extern int64_t FormHandlerMaxBytes; // FormHandler.txt is rotated before it passes this size
extern int64_t MaxSessions;    // past this many live sessions an "init" gets "server busy"
extern int64_t LiveSessions;   // recounted by each reaping tick, raised by each init between
extern nlohmann::ordered_json ServerConfig;
// False in the server process when apps run in workers: no app library is loaded or called here.
extern bool AppCodeRunsHere;

extern const char* const PublicResourceBase;

// The base that "[!resource!]" stands for in generated pages.
const std::string& SelectedResourceBase();

// --- Time. Session times are whole seconds since StartTime. ---
// Monotonic seconds; tests replace the source to move time without waiting.
void SetClockSource(std::function<double()> ASource);
void ResetStartTime(); // StartTime := now
double ElapsedSeconds();
// Elapsed seconds rounded to the nearest integer, ties to even.
int32_t ElapsedSecondsRounded();

// --- Diagnostic sinks. The console installs them; unset, they drop the text. ---
extern std::function<void(std::string_view)> LogSink;     // WriteLog, only in the log mode "Debug"
extern std::function<void(std::string_view)> MonitorSink; // SendToMonitor
void WriteLog(std::string_view AText);
void SendToMonitor(std::string_view AText);

// --- Plug-in records ---
struct TQXVclDLL {
  std::string DllName; // file name with extension, lower-cased; the lookup key
  TModuleHandle Inst = 0;
  PqxGetExtra GetExtra = nullptr;
  PqxGetEvent GetEvent = nullptr;
  PqxGetHead GetHead = nullptr;
  PqxGetTail GetTail = nullptr;
  PqxGetData GetData = nullptr;
  PqxGetMount GetMount = nullptr;
  PqxGetMethod GetMethod = nullptr;
  // Optional, used only when both are present (see qxPlugin.h).
  PqxWriteState WriteState = nullptr;
  PqxWriteMethod WriteMethod = nullptr;
  PqxWriteData WriteData = nullptr;     // optional; preferred to GetData when present
  PqxWriteHead WriteHead = nullptr;     // optional; preferred to GetHead when present
  PqxWriteTail WriteTail = nullptr;     // optional; preferred to GetTail when present
  PqxWriteExtra WriteExtra = nullptr;   // optional; preferred to GetExtra when present
  PqxTakeEvent TakeEvent = nullptr;     // optional; preferred to GetEvent when present
  PqxIsTyping IsTyping = nullptr;       // optional; none: every change is echoed
  unsigned Flags = 0;                   // qxGetFlags(), 0 without it
  PqxWriteLaunch WriteLaunch = nullptr; // optional
  PqxHandOver HandOver = nullptr;       // optional, only with WriteLaunch
};

struct TQXAppDLL {
  std::string DllName; // file name with extension, lower-cased; the lookup key
  double DateTime = 0; // last-write time when loaded (recorded only)
  TModuleHandle Inst = 0;
  PqxLoad Load = nullptr;
  std::string LoadError; // the loader's message when Inst is 0
};

extern std::vector<TQXVclDLL> VclDlls;
extern std::vector<TQXAppDLL> AppDlls;

} // namespace tarvo
