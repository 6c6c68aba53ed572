#include "Answers.h"
#include "AppErrors.h"
#include "ComCtrls.h"
#include "HostSettings.h"
#include "Hosting.h"
#include "LogSinks.h"
#include "Menus.h"
#include "PageGen.h"
#include "Registries.h"
#include "SessionKeys.h"
#include "Snapshot.h"
#include "StdCtrls.h"
#include "TextCodings.h"
#include "Watchdog.h"

#include <charconv>

namespace tarvo {

namespace {
// What the host keeps of a session's page: the snapshot its last update brought it to, and the
// shunt flag it was written with. Comparing with that snapshot rather than with the form as the
// request finds it also brings over what changed between requests (another session's handler
// may have changed this form), and spares a snapshot.
class TPageState : public TObject {
public:
  TqxSnapshot Snapshot;
  bool HasSnapshot = false;
  int32_t ShuntFlag = 0;
};

TPageState* PageState(TCustomForm* AForm) {
  return dynamic_cast<TPageState*>(AForm->HostCache.get());
}

TPageState& EnsurePageState(TCustomForm* AForm) {
  TPageState* State = PageState(AForm);
  if (!State) {
    AForm->HostCache = std::make_unique<TPageState>();
    State = static_cast<TPageState*>(AForm->HostCache.get());
  }
  return *State;
}

void KeepPageState(TCustomForm* AForm, const TqxSnapshot& ASnapshot) {
  TPageState& State = EnsurePageState(AForm);
  ASnapshot.CopyWithoutTexts(State.Snapshot);
  State.HasSnapshot = true;
}

// The page of a form with every placeholder filled; empty when the page could not be
// generated. It carries the page's own flag, not the request's: behind a balancer that hashes
// on the flag, a page written with another one moves its tab to an instance without its session.
std::string LivePage(TCustomForm* AForm) {
  std::string Page;
  qxFormToHtml(AForm, Page);
  EnsureSessionKey(AForm);
  const TPageState* State = PageState(AForm);
  return ReplaceFormPlaceholders(Page, AForm, State ? State->ShuntFlag : 0);
}
} // namespace

void SetPageShuntFlag(TCustomForm* AForm, int32_t AFlag) {
  EnsurePageState(AForm).ShuntFlag = AFlag;
}

void TakeOldSnapshot(THost& AHost, TCustomForm* AForm) {
  TqxSnapshot& Old = AHost.OldSnapshot;
  if (const TPageState* State = PageState(AForm); State && State->HasSnapshot)
    State->Snapshot.CopyWithoutTexts(Old);
  else
    Old.Take(TopForm(AForm));
}

void FitToBrowser(TCustomForm* AForm, const TCommand& ACmd) {
  auto Size = [&ACmd](const char* AName) {
    const std::string Text = qxReadText(ACmd, AName);
    int32_t V = 0;
    auto [End, Err] = std::from_chars(Text.data(), Text.data() + Text.size(), V);
    return Err == std::errc() && End == Text.data() + Text.size() && V > 0 && V <= 100000 ? V : 0;
  };
  const int32_t W = Size("innerwidth"), H = Size("innerheight");
  if (W && H)
    AForm->SetBounds(0, 0, W, H);
}

namespace {
// Why a control takes no input now, or null. Disabled and hidden containers take their children
// with them, as on the desktop (the page greys and hides them the same way); a control whose
// parents never reach a form has been taken off it. The form's own visibility does not count:
// session forms are hosted unseen.
const char* ControlRefusal(const TControl* AControl) {
  bool Shown = true;
  for (const TControl* C = AControl; C; C = C->Parent()) {
    const bool Form = dynamic_cast<const TCustomForm*>(C) != nullptr;
    if (!C->Enabled)
      return C == AControl ? "disabled" : "inside a disabled control";
    if (Form)
      return Shown ? nullptr : "inside a hidden control";
    if (!C->Visible ||
        (dynamic_cast<const TTabSheet*>(C) && !static_cast<const TTabSheet*>(C)->TabVisible)) {
      if (C == AControl)
        return "hidden";
      Shown = false;
    }
  }
  return "not on the form";
}

// Why the event in ACmd may not reach AComponent, or null when it may. The page greys, hides and
// locks what the form does, but a crafted request is not the page: the form's state decides.
// Timers are not asked: a timer the page drives is disabled on the server by design.
const char* EventRefusal(int AIndex, TComponent* AComponent, const TCommand& ACmd,
                         std::string_view AEventName) {
  if (dynamic_cast<TCustomForm*>(AComponent))
    return nullptr;
  if (auto* Control = dynamic_cast<TControl*>(AComponent)) {
    if (const char* Why = ControlRefusal(Control))
      return Why;
    const auto* Edit = dynamic_cast<const TEdit*>(Control);
    const auto* Memo = dynamic_cast<const TMemo*>(Control);
    if (((Edit && Edit->ReadOnly) || (Memo && Memo->ReadOnly)) &&
        RendererIsTyping(AIndex, AComponent, ACmd))
      return "read-only";
    if (auto* Pages = dynamic_cast<TPageControl*>(Control); Pages && AEventName == "onchange") {
      int Page = -1;
      const std::string V = JSUnescape(qxReadText(ACmd, "v"));
      std::from_chars(V.data(), V.data() + V.size(), Page);
      const TTabSheet* Sheet =
          Page >= 0 && Page < Pages->PageCount() ? Pages->Pages(Page) : nullptr;
      if (Sheet && (!Sheet->TabVisible || ControlRefusal(Sheet)))
        return "a hidden or disabled page";
    }
    return nullptr;
  }
  if (auto* Menu = dynamic_cast<TMenu*>(AComponent)) {
    // The entry chosen is the value; an entry the menu does not hold is the renderer's to refuse.
    const auto* Item = dynamic_cast<const TMenuItem*>(
        Menu->Owner() ? Menu->Owner()->FindComponent(JSUnescape(qxReadText(ACmd, "v"))) : nullptr);
    for (const TMenuItem* I = Item; I; I = I->ParentItem()) {
      if (!I->Enabled)
        return I == Item ? "a disabled menu entry" : "inside a disabled menu entry";
      if (!I->Visible)
        return I == Item ? "a hidden menu entry" : "inside a hidden menu entry";
    }
  }
  return nullptr;
}
} // namespace

void DispatchEvent(THost& AHost, TRequest& ARequest, TCustomForm* AForm, const TCommand& ACmd) {
  TComponent* Component = AForm->FindComponent(qxReadText(ACmd, "c"));
  TakeOldSnapshot(AHost, AForm);
  if (!Component)
    return;
  int Index = FindVclDll(Component);
  if (Index < 0)
    return;
  // A timer's tick names no event.
  const auto* Kind = qxFindMember(ACmd, "e");
  const bool Named = Kind && Kind->is_string();
  const std::string_view EventName =
      Named ? std::string_view(Kind->get_ref<const std::string&>()) : std::string_view();
  // Refused as an unknown control would be: no handler runs, no answer.
  if (const char* Why = EventRefusal(Index, Component, ACmd, EventName)) {
    WriteLog(" -> Event refused: " + Component->Name + " is " + Why);
    return;
  }
  // The handler may destroy the component, so its name is kept apart.
  const std::string Name = Component->Name;
  if (LogValues && AHost.Debug()) {
    // A password edit's text is never written anywhere.
    const auto* Edit = dynamic_cast<const TEdit*>(Component);
    WriteLog(" -> Value of " + Name + ": " +
             (Edit && Edit->PasswordChar ? std::string("*** (a password edit)")
                                         : JSUnescape(qxReadText(ACmd, "v"))));
  }
  SetWatchDetail({.Form = AForm->ClassName(), .Component = Name, .Event = EventName});
  TAppCall Call(AForm, Component);
  // The renderer runs the app's handler.
  GuardAppCall(Component, EventName, [&] { RendererEvent(Index, Component, ACmd); });
  // While the user types, the control's own text must not be sent back over what they typed.
  const bool Typing = !Call.Component.Destroyed() && RendererIsTyping(Index, Component, ACmd);
  SendChangeReply(AHost, ARequest, AForm, Typing ? std::string_view(Name) : std::string_view(),
                  Call);
}

namespace {
bool IsScriptName(std::string_view AName) {
  if (AName.empty() || (AName[0] >= '0' && AName[0] <= '9'))
    return false;
  for (char C : AName)
    if (!((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_'))
      return false;
  return true;
}

// The page keeps the elements of controls destroyed since it was written; hiding them is what
// the desktop shows. A name that a new control took over keeps its element.
void HideRemoved(std::string& AScript, TCustomForm* AForm, const TControlRemovals& ARemovals) {
  const TCustomForm* Top = TopForm(AForm);
  for (const auto& R : ARemovals.Removed) {
    if ((R.Owner != AForm && R.Owner != Top) || !IsScriptName(R.Name))
      continue;
    if (static_cast<const TComponent*>(R.Owner)->FindComponent(R.Name))
      continue;
    AScript += "this.";
    AScript += R.Name;
    AScript += "__vis=false;";
  }
}
} // namespace

void SendChangeReply(THost& AHost, TRequest& ARequest, TCustomForm* AForm, std::string_view ASkipName,
                     const TAppCall& ACall) {
  if (ACall.Form.Destroyed()) {
    // The session ended inside its own handler; its page has nothing left to show.
    AHost.SendAnswer(ARequest, AnswerUpdate(""));
    return;
  }
  TqxSnapshot& New = AHost.NewSnapshot;
  TopForm(AForm)->Realign();
  New.Take(TopForm(AForm), &AHost.OldSnapshot);
  const std::string& Mode = AForm->HelpKeyword;
  const bool Normal = Mode.empty() || Mode == "normal";
  if (Normal && !AForm->ParentFont) {
    std::string Script = qxDiffScript(AHost.OldSnapshot, New, ASkipName);
    HideRemoved(Script, AForm, ACall.Removals);
    KeepPageState(AForm, New);
    Script += AForm->HelpFile;
    AForm->HelpFile.clear();
    AHost.SendAnswer(ARequest, AnswerUpdate(Script));
  } else if (Normal) {
    AForm->ParentFont = false;
    KeepPageState(AForm, New); // the new page shows the state just taken
    AHost.SendAnswer(ARequest, AnswerHtml(LivePage(AForm)));
  } else if (Mode == "create") {
    TCustomForm* Shown = FindFormByHandle(AForm->Tag);
    if (!Shown)
      return;
    // The tab now shows Shown's page, as it is now; whatever its state said before is void.
    // The tab stays where it is, so its flag goes with it.
    const TPageState* Tab = PageState(AForm);
    const int32_t Flag = Tab ? Tab->ShuntFlag : 0;
    Shown->HostCache.reset();
    SetPageShuntFlag(Shown, Flag);
    AHost.SendAnswer(ARequest, AnswerShowForm(LivePage(Shown)));
    AForm->HelpKeyword = "normal";
  }
}

} // namespace tarvo
