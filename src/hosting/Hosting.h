// What the GET handlers of the host share. Internal to the host.
#pragma once

#include "Host.h"
#include "RateLimit.h"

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
void ReportLimited(TRateLimit& ALimit, const std::string& AText, std::string_view AEvent = "cap");
// Events.cpp
// What a call into app code may destroy and the host still needs: the session form and the
// component the event names. Up for the call and the reply that follows it.
struct TAppCall {
  explicit TAppCall(TCustomForm* AForm, TComponent* AComponent = nullptr)
      : Form(AForm), Component(AComponent ? AComponent : AForm) {}
  TComponentWatch Form;
  TComponentWatch Component;
  TControlRemovals Removals;
};
void TakeOldSnapshot(THost& AHost, TCustomForm* AForm);
// A form that fills the browser window takes the inner size the command reports (init and
// "_screen"); sizes that are not whole positive numbers leave it as it is.
void FitToBrowser(TCustomForm* AForm, const TCommand& ACmd);
void DispatchEvent(THost& AHost, TRequest& ARequest, TCustomForm* AForm, const TCommand& ACmd);
// The reply after AForm's handlers ran under ACall: an update, a new page or another form's
// page. A form its handler destroyed gets an empty update; controls destroyed are hidden.
void SendChangeReply(THost& AHost, TRequest& ARequest, TCustomForm* AForm,
                     std::string_view ASkipName, const TAppCall& ACall);
// The shunt flag the page of AForm was written with; every page written for it again keeps
// it, whatever flag the request that asks for it carries.
void SetPageShuntFlag(TCustomForm* AForm, int32_t AFlag);

} // namespace tarvo
