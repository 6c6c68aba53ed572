// What the GET handlers of the host share. Internal to the host.
#pragma once

#include "Host.h"
#include "RateLimit.h"
#include "qxVars.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace tarvo {

using TCommand = nlohmann::ordered_json;

// Commands.cpp
void DispatchCommand(THost& AHost, TRequest& ARequest, const TCommand& ACmd);
void DirectLibraryCall(THost& AHost, TRequest& ARequest, std::string_view ALibraryName,
                       const std::string& AData);
// Sessions.cpp
void HandleInit(THost& AHost, TRequest& ARequest, const TCommand& ACmd);
// A cap hit or failure an outsider can repeat at will: on stderr and to the monitor, at most
// once per period of ALimit.
void ReportLimited(TRateLimit& ALimit, const std::string& AText);
// Events.cpp
void TakeOldSnapshot(THost& AHost, TCustomForm* AForm);
void DispatchEvent(THost& AHost, TRequest& ARequest, TCustomForm* AForm, const TCommand& ACmd);
void SendChangeReply(THost& AHost, TRequest& ARequest, TCustomForm* AForm,
                     std::string_view ASkipName);
// The shunt flag the page of AForm was written with; every page written for it again keeps
// it, whatever flag the request that asks for it carries.
void SetPageShuntFlag(TCustomForm* AForm, int32_t AFlag);

} // namespace tarvo
