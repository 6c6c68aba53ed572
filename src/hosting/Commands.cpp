#include "Answers.h"
#include "AppErrors.h"
#include "AppLibraries.h"
#include "AppRoute.h"
#include "Hosting.h"
#include "HostSettings.h"
#include "LogSinks.h"
#include "Router.h"
#include "SessionAddresses.h"
#include "SessionClock.h"
#include "SessionKeys.h"
#include "HostCodings.h"
#include "Metrics.h"

#include <charconv>
#include <cmath>
#include <memory>

namespace tarvo {

namespace {
// The most "_cookie" data one session keeps: every event parses and writes its property bag,
// so unbounded cookies would make each of its events slower.
constexpr size_t MaxCookieBytes = 64 * 1024;

TRateLimit CookieCapReport, InitDataReport, AddressCapReport;

// The browser's figures an init keeps (widths, "os", the orientation …) are short numbers.
constexpr size_t MaxInitFieldBytes = 256;

// An init keeps its cookies and "params" with its session, and the address may hold only so
// many sessions: past either it is refused here, before anything is created or forwarded.
bool RefuseInit(TRequest& ARequest, const TCommand& ACmd) {
  auto Refuse = [&](TRateLimit& AReport, TCapKind ACap, std::string_view AStatus,
                    std::string_view AText, const std::string& ALine) {
    Metrics.Cap(ACap);
    ReportLimited(AReport, ALine);
    THttpGetFlag Answered = hgSendDoc;
    ARequest.Client->AnswerString(Answered, AStatus, "text/plain", "", AText);
    return true;
  };
  // While draining, only the tabs whose page this instance wrote before the drain start here:
  // their flag brings every later request back to this instance.
  if (Draining && ARequest.ShuntFlag != InstanceId) {
    THttpGetFlag Answered = hgSendDoc;
    ARequest.Client->AnswerString(Answered, "503 Service Unavailable", "text/plain", "",
                                  "draining");
    return true;
  }
  const std::string& Peer = ARequest.Peer;
  const size_t Cookies = ARequest.Client->RequestCookies.size();
  if (MaxInitCookieBytes > 0 && Cookies > static_cast<size_t>(MaxInitCookieBytes))
    return Refuse(
        InitDataReport, ckInitData, "431 Request Header Fields Too Large", "cookies too large",
        "[Cap] an init from " + Peer + " carries " + std::to_string(Cookies) +
            " bytes of cookies, past " + std::to_string(MaxInitCookieBytes) + ": refused");
  const size_t Params = qxReadText(ACmd, "params").size();
  if (MaxInitParamsBytes > 0 && Params > static_cast<size_t>(MaxInitParamsBytes))
    return Refuse(InitDataReport, ckInitData, "400 Bad Request", "params too large",
                  "[Cap] an init from " + Peer + " carries " + std::to_string(Params) +
                      " bytes of params, past " + std::to_string(MaxInitParamsBytes) + ": refused");
  for (const char* Name :
       {"url", "os", "screenwidth", "screenheight", "innerwidth", "innerheight", "clientwidth",
        "clientheight", "availwidth", "availheight", "bodywidth", "bodyheight", "orientation",
        "devicepixelratio"}) {
    const auto* Member = qxFindMember(ACmd, Name);
    if (Member &&
        (Member->is_structured() ||
         (Member->is_string() && Member->get_ref<const std::string&>().size() > MaxInitFieldBytes)))
      return Refuse(InitDataReport, ckInitData, "400 Bad Request", "bad init",
                    "[Cap] an init from " + Peer + " has an oversized \"" + Name + "\": refused");
  }
  if (MaxSessionsPerAddress > 0 &&
      SessionAddresses.Count(Peer) >= static_cast<size_t>(MaxSessionsPerAddress))
    return Refuse(AddressCapReport, ckSessionsPerAddress, "503 Service Unavailable", "server busy",
                  "[Cap] " + Peer + " holds " + std::to_string(MaxSessionsPerAddress) +
                      " sessions, the cap per address: its init refused");
  return false;
}

// The page's orientation angle; text that is not a whole decimal number (such as "undefined")
// reads as 0. Landscape is anything but 0 and 180.
bool IsLandscape(const std::string& AOrientation) {
  int64_t Angle = 0;
  const char* End = AOrientation.data() + AOrientation.size();
  auto [P, Err] = std::from_chars(AOrientation.data(), End, Angle);
  if (Err != std::errc() || P != End)
    Angle = 0;
  return Angle != 0 && Angle != 180;
}

// The form the command names by its "i", provided the request carries that session's key.
TCustomForm* SessionForm(const TRequest& ARequest, const TCommand& ACmd) {
  return FindSessionForm(ReadCommandInt(ACmd, "i", INT64_MIN, INT64_MAX),
                         ARequest.Client->RequestHeader);
}

// The session whose page sent an event of its own (the page may show another of its forms).
void MarkUsed(TCustomForm* AForm) {
  TComponent* C = AForm;
  while (C && !(dynamic_cast<TCustomForm*>(C) && static_cast<TCustomForm*>(C)->ScreenSnap))
    C = C->Owner();
  if (C)
    SessionAddresses.Used(static_cast<TCustomForm*>(C)->Handle());
}

void Heartbeat(THost& AHost, TRequest& ARequest, const TCommand& ACmd) {
  TCustomForm* Form = SessionForm(ARequest, ACmd);
  if (!Form) {
    WriteLog(" -> No Form");
    return;
  }
  Form->SnapBuffer = ElapsedSecondsRounded() + 600;
  AHost.SendAnswer(ARequest, AnswerOk());
}

void ScreenEvent(THost& AHost, TRequest& ARequest, TCustomForm* AForm, const TCommand& ACmd) {
  const bool Fills = AForm->FillsBrowser();
  if (!AForm->OnMouseUp && !Fills) {
    AHost.SendAnswer(ARequest, AnswerOk());
    return;
  }
  const int64_t Os = qxFindMember(ACmd, "os") ? ReadCommandInt(ACmd, "os", INT32_MIN, INT32_MAX) : 1;
  const int64_t Width = ReadCommandInt(ACmd, "width", INT32_MIN, INT32_MAX);
  const int64_t Height = ReadCommandInt(ACmd, "height", INT32_MIN, INT32_MAX);
  bool Landscape = IsLandscape(qxReadText(ACmd, "orientation"));
  qxSetProp(AForm, "os", std::to_string(Os));
  qxSetProp(AForm, "screenwidth", qxReadText(ACmd, "width"));
  qxSetProp(AForm, "screenheight", qxReadText(ACmd, "height"));
  for (const char* Name :
       {"innerwidth", "innerheight", "clientwidth", "clientheight", "orientation"})
    qxSetProp(AForm, Name, qxReadText(ACmd, Name));
  TakeOldSnapshot(AHost, AForm);
  TAppCall Call(AForm);
  if (Fills)
    FitToBrowser(AForm, ACmd);
  GuardAppCall(AForm, "OnMouseUp", [&] {
    qxFire(AForm->OnMouseUp, AForm, Landscape ? mbRight : mbLeft, OsShift(static_cast<int>(Os)),
           static_cast<int>(Width), static_cast<int>(Height));
  });
  SendChangeReply(AHost, ARequest, AForm, "", Call);
}

void CookieEvent(THost& AHost, TRequest& ARequest, TCustomForm* AForm, const TCommand& ACmd) {
  auto Bag = ReadBracedPropertyBag(AForm->Hint);
  if (!Bag.contains("_cookies"))
    Bag["_cookies"] = nlohmann::ordered_json::object();
  auto& Cookies = Bag["_cookies"];
  Cookies[qxReadText(ACmd, "name")] = qxReadText(ACmd, "v");
  if (Cookies.is_object() && qxDump(Cookies).size() > MaxCookieBytes) {
    ReportLimited(CookieCapReport, "[Cap] cookie data of a session past " +
                                       std::to_string(MaxCookieBytes) + " bytes: event refused");
    throw std::length_error("cookie data past its cap");
  }
  AForm->Hint = qxDump(Bag);
  AHost.SendAnswer(ARequest, AnswerOk());
}

void ScrollEvent(THost& AHost, TRequest& ARequest, TCustomForm* AForm, const TCommand& ACmd) {
  if (!AForm->OnHelp) {
    AHost.SendAnswer(ARequest, AnswerOk());
    return;
  }
  TakeOldSnapshot(AHost, AForm);
  // Halves go to the even neighbour (12.5 gives 12, 13.5 gives 14).
  const double Top = std::nearbyint(ReadCommandNumber(ACmd, "v", -1e9, 1e9));
  bool CallHelp = false;
  TAppCall Call(AForm);
  GuardAppCall(AForm, "OnHelp",
               [&] { qxFire(AForm->OnHelp, 0, static_cast<intptr_t>(Top), CallHelp); });
  SendChangeReply(AHost, ARequest, AForm, "", Call);
}

// In Debug mode a page whose event failed in app code shows the failure; otherwise the request
// fails as any other.
template <class TFn> void ShowingAppErrors(THost& AHost, TRequest& ARequest, TFn&& AFn) {
  try {
    AFn();
  } catch (const TAppError& E) {
    if (!AHost.Debug())
      throw;
    ReportAppError("OnGetDocument", E);
    AHost.SendAnswer(ARequest, AnswerUpdate(AppErrorScript(E)));
  }
}

void Event(THost& AHost, TRequest& ARequest, const TCommand& ACmd) {
  WriteLog(" -> Enter event");
  TCustomForm* Form = SessionForm(ARequest, ACmd);
  if (!Form) {
    WriteLog(" -> No Form");
    return;
  }
  WriteLog(" -> Get Form");
  Form->HelpFile.clear();
  std::string Component = qxReadText(ACmd, "c");
  // What a page reports by itself (its size, cookies, scrolling) is no sign of a user.
  if (Component != "_screen" && Component != "_cookie" && Component != "_scroll")
    MarkUsed(Form);
  if (Component == "_screen")
    ScreenEvent(AHost, ARequest, Form, ACmd);
  else if (Component == "_cookie")
    CookieEvent(AHost, ARequest, Form, ACmd);
  else if (Component == "_scroll")
    ScrollEvent(AHost, ARequest, Form, ACmd);
  else
    DispatchEvent(AHost, ARequest, Form, ACmd);
}

void Interaction(THost& AHost, TRequest& ARequest, const TCommand& ACmd) {
  TCustomForm* Form = SessionForm(ARequest, ACmd);
  if (!Form)
    return;
  MarkUsed(Form);
  TakeOldSnapshot(AHost, Form);
  TAppCall Call(Form);
  // "s" is optional: older pages and other clients send interactions without it.
  const auto* Kind = qxFindMember(ACmd, "s");
  if (Kind && Kind->is_string() && Kind->get_ref<const std::string&>() == "msgdlg") {
    // The answer to a MessageDlg goes to its own handler; one that names no open question or
    // no offered button changes nothing.
    qxAnswerMessageDlg(Form, qxReadText(ACmd, "t"), qxReadText(ACmd, "v"));
  } else {
    qxSetProp(Form, "interactionmethod", qxReadText(ACmd, "t"));
    qxSetProp(Form, "interactionvalue", qxReadText(ACmd, "v"));
    TDragObject* DragObject = nullptr;
    GuardAppCall(Form, "OnStartDock", [&] { qxFire(Form->OnStartDock, nullptr, DragObject); });
  }
  SendChangeReply(AHost, ARequest, Form, "", Call);
}

} // namespace

void DirectLibraryCall(THost& AHost, TRequest& ARequest, std::string_view ALibraryName, const std::string& AData) {
  const std::string Path = FindAppLibrary(ALibraryName);
  if (Path.empty()) {
    AHost.SendAnswer(ARequest, "no library");
    return;
  }
  if (AppForwarder &&
      AppForwarder->Forward(ARequest.Client, *ARequest.Flags, {.App = AppNameOfLibrary(Path)}))
    return;
  if (!AppCodeRunsHere) { // its worker could not take it
    THttpGetFlag Answered = hgSendDoc;
    ARequest.Client->AnswerString(Answered, "503 Service Unavailable", "text/plain", "",
                                  "the app is not running");
    return;
  }
  AHost.SendAnswer(ARequest, CallDirectInteraction(Path, AData));
}

TAppForwarder* AppForwarder = nullptr;

void DispatchCommand(THost& AHost, TRequest& ARequest, const TCommand& ACmd) {
  const auto* Kind = qxFindMember(ACmd, "m");
  if (!Kind || !Kind->is_string())
    return;
  const auto& M = Kind->get_ref<const std::string&>();
  ARequest.Client->Kind = M == "init"                          ? rkInit
                          : M == "event" || M == "interaction" ? rkEvent
                          : M == "heart"                       ? rkHeart
                          : M == "direct"                      ? rkDirect
                                                               : rkOther;
  if (M == "init" && RefuseInit(ARequest, ACmd))
    return;
  if (AppForwarder && M != "direct") {
    // "direct" goes through DirectLibraryCall, which forwards only a library that exists.
    TAppTarget Target;
    if (M == "init") {
      const std::string Url = qxReadText(ACmd, "url");
      // Only an installed app gets workers: any other name is answered here.
      const std::string Library =
          FindAppLibrary(Url.substr(0, Url.size() >= 3 ? Url.size() - 3 : 0) + ".dll");
      if (!Library.empty())
        Target.App = AppNameOfLibrary(Library);
      Target.NewSession = true;
    } else if (const auto* I = qxFindMember(ACmd, "i"); I && I->is_number_integer()) {
      Target.Handle = I->get<int64_t>();
    } else if (I) {
      try {
        Target.Handle = ReadCommandInt(ACmd, "i", INT64_MIN, INT64_MAX);
      } catch (const std::exception&) {
      }
    }
    if ((!Target.App.empty() || Target.Handle > 0) &&
        AppForwarder->Forward(ARequest.Client, *ARequest.Flags, Target))
      return;
  }
  if (M == "direct")
    DirectLibraryCall(AHost, ARequest, qxReadText(ACmd, "n") + ".dll", qxReadText(ACmd, "data"));
  else if (M == "init")
    HandleInit(AHost, ARequest, ACmd);
  else if (M == "heart")
    Heartbeat(AHost, ARequest, ACmd);
  else if (M == "event")
    ShowingAppErrors(AHost, ARequest, [&] { Event(AHost, ARequest, ACmd); });
  else if (M == "interaction")
    ShowingAppErrors(AHost, ARequest, [&] { Interaction(AHost, ARequest, ACmd); });
}

} // namespace tarvo
