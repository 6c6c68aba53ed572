#include "Answers.h"
#include "AppLibraries.h"
#include "Hosting.h"
#include "Router.h"
#include "SessionKeys.h"
#include "TextCodings.h"

#include <charconv>
#include <cmath>
#include <memory>

namespace tarvo {

namespace {
// The most "_cookie" data one session keeps: every event parses and writes its property bag,
// so unbounded cookies would make each of its events slower.
constexpr size_t MaxCookieBytes = 64 * 1024;

TRateLimit CookieCapReport;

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
TCustomForm* SessionForm(TMainForm& AMain, const TCommand& ACmd) {
  return FindSessionForm(ReadCommandInt(ACmd, "i", INT64_MIN, INT64_MAX),
                         TRequestScope::Client(AMain)->RequestHeader);
}

void Heartbeat(TMainForm& AMain, const TCommand& ACmd) {
  TCustomForm* Form = SessionForm(AMain, ACmd);
  if (!Form) {
    WriteLog(" -> No Form");
    return;
  }
  Form->SnapBuffer = ElapsedSecondsRounded() + 600;
  AMain.SendAnswer(AnswerOk());
}

void ScreenEvent(TMainForm& AMain, TCustomForm* AForm, const TCommand& ACmd) {
  if (!AForm->OnMouseUp) {
    AMain.SendAnswer(AnswerOk());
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
  TakeOldSnapshot(AMain, AForm);
  AForm->OnMouseUp(AForm, Landscape ? mbRight : mbLeft, OsShift(static_cast<int>(Os)),
                   static_cast<int>(Width), static_cast<int>(Height));
  SendChangeReply(AMain, AForm, "");
}

void CookieEvent(TMainForm& AMain, TCustomForm* AForm, const TCommand& ACmd) {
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
  AMain.SendAnswer(AnswerOk());
}

void ScrollEvent(TMainForm& AMain, TCustomForm* AForm, const TCommand& ACmd) {
  if (!AForm->OnHelp) {
    AMain.SendAnswer(AnswerOk());
    return;
  }
  TakeOldSnapshot(AMain, AForm);
  // Halves go to the even neighbour (12.5 gives 12, 13.5 gives 14).
  const double Top = std::nearbyint(ReadCommandNumber(ACmd, "v", -1e9, 1e9));
  bool CallHelp = false;
  AForm->OnHelp(0, static_cast<intptr_t>(Top), CallHelp);
  SendChangeReply(AMain, AForm, "");
}

void Event(TMainForm& AMain, const TCommand& ACmd) {
  WriteLog(" -> Enter event");
  TCustomForm* Form = SessionForm(AMain, ACmd);
  if (!Form) {
    WriteLog(" -> No Form");
    return;
  }
  WriteLog(" -> Get Form");
  Form->HelpFile.clear();
  std::string Component = qxReadText(ACmd, "c");
  if (Component == "_screen")
    ScreenEvent(AMain, Form, ACmd);
  else if (Component == "_cookie")
    CookieEvent(AMain, Form, ACmd);
  else if (Component == "_scroll")
    ScrollEvent(AMain, Form, ACmd);
  else
    DispatchEvent(AMain, Form, ACmd);
}

void Interaction(TMainForm& AMain, const TCommand& ACmd) {
  TCustomForm* Form = SessionForm(AMain, ACmd);
  if (!Form)
    return;
  TakeOldSnapshot(AMain, Form);
  qxSetProp(Form, "interactionmethod", qxReadText(ACmd, "t"));
  qxSetProp(Form, "interactionvalue", qxReadText(ACmd, "v"));
  if (Form->OnStartDock) {
    TDragObject* DragObject = nullptr;
    Form->OnStartDock(nullptr, DragObject);
  }
  SendChangeReply(AMain, Form, "");
}

} // namespace

void DirectLibraryCall(TMainForm& AMain, std::string_view ALibraryName, const std::string& AData) {
  const std::string Path = FindAppLibrary(ALibraryName);
  if (Path.empty()) {
    AMain.SendAnswer("no library");
    return;
  }
  AMain.SendAnswer(CallDirectInteraction(Path, AData));
}

void DispatchCommand(TMainForm& AMain, const TCommand& ACmd) {
  const auto* Kind = qxFindMember(ACmd, "m");
  if (!Kind || !Kind->is_string())
    return;
  const auto& M = Kind->get_ref<const std::string&>();
  if (M == "direct")
    DirectLibraryCall(AMain, qxReadText(ACmd, "n") + ".dll", qxReadText(ACmd, "data"));
  else if (M == "init")
    HandleInit(AMain, ACmd);
  else if (M == "heart")
    Heartbeat(AMain, ACmd);
  else if (M == "event")
    Event(AMain, ACmd);
  else if (M == "interaction")
    Interaction(AMain, ACmd);
}

} // namespace tarvo
