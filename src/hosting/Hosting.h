// What the GET handlers of the console share: the request being handled and the command
// handlers. Internal to the host.
#pragma once

#include "Main.h"
#include "RateLimit.h"

#include <nlohmann/json.hpp>

namespace tarvo {

// Binds the request being handled to the console for SendAnswer and the session handlers, and
// unbinds it on every way out.
struct TRequestScope {
  TRequestScope(TMainForm& AMain, THttpConnection* AClient, THttpGetFlag& AFlags);
  ~TRequestScope();
  TRequestScope(const TRequestScope&) = delete;
  TRequestScope& operator=(const TRequestScope&) = delete;

  static THttpConnection* Client(TMainForm& AMain) { return AMain.FClient; }
  static int32_t& ShuntFlag(TMainForm& AMain) { return AMain.FShuntFlag; }
  static TqxSnapshot& OldSnapshot(TMainForm& AMain) { return AMain.FOldSnapshot; }
  static TqxSnapshot& NewSnapshot(TMainForm& AMain) { return AMain.FNewSnapshot; }

private:
  TMainForm& FMain;
};

using TCommand = nlohmann::ordered_json;

// Commands.cpp
void DispatchCommand(TMainForm& AMain, const TCommand& ACmd);
void DirectLibraryCall(TMainForm& AMain, std::string_view ALibraryName, const std::string& AData);
// Sessions.cpp
void HandleInit(TMainForm& AMain, const TCommand& ACmd);
// A cap hit or failure an outsider can repeat at will: on stderr and to the monitor, at most
// once per period of ALimit.
void ReportLimited(TRateLimit& ALimit, const std::string& AText);
// Events.cpp
void TakeOldSnapshot(TMainForm& AMain, TCustomForm* AForm);
void DispatchEvent(TMainForm& AMain, TCustomForm* AForm, const TCommand& ACmd);
void SendChangeReply(TMainForm& AMain, TCustomForm* AForm, std::string_view ASkipName);

} // namespace tarvo
