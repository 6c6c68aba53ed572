#include "Answers.h"
#include "AppErrors.h"
#include "Hosting.h"
#include "PageGen.h"
#include "Registries.h"
#include "SessionKeys.h"
#include "Snapshot.h"
#include "TextCodings.h"
#include "Watchdog.h"

namespace tarvo {

namespace {
// The page of a form with every placeholder filled for the current request; empty when the
// page could not be generated.
std::string LivePage(const TRequest& ARequest, TCustomForm* AForm) {
  std::string Page;
  qxFormToHtml(AForm, Page);
  EnsureSessionKey(AForm);
  return ReplaceFormPlaceholders(Page, AForm, ARequest.ShuntFlag);
}
// What a session's page shows: the snapshot its last update brought it to. Comparing with
// that rather than with the form as the request finds it also brings over what changed between
// requests (another session's handler may have changed this form), and spares a snapshot.
class TPageState : public TObject {
public:
  TqxSnapshot Snapshot;
};

TPageState* PageState(TCustomForm* AForm) {
  return dynamic_cast<TPageState*>(AForm->HostCache.get());
}

void KeepPageState(TCustomForm* AForm, const TqxSnapshot& ASnapshot) {
  TPageState* State = PageState(AForm);
  if (!State) {
    AForm->HostCache = std::make_unique<TPageState>();
    State = static_cast<TPageState*>(AForm->HostCache.get());
  }
  ASnapshot.CopyWithoutTexts(State->Snapshot);
}
} // namespace

void TakeOldSnapshot(THost& AHost, TCustomForm* AForm) {
  TqxSnapshot& Old = AHost.OldSnapshot;
  if (const TPageState* State = PageState(AForm))
    State->Snapshot.CopyWithoutTexts(Old);
  else
    Old.Take(TopForm(AForm));
}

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
  SetWatchDetail({.Form = AForm->ClassName(), .Component = Component->Name, .Event = EventName});
  // The renderer runs the app's handler.
  GuardAppCall(Component, EventName, [&] { RendererEvent(Index, Component, ACmd); });
  // While the user types, the control's own text must not be sent back over what they typed.
  const bool Typing = RendererIsTyping(Index, Component, ACmd);
  SendChangeReply(AHost, ARequest, AForm, Typing ? std::string_view(Component->Name) : std::string_view());
}

void SendChangeReply(THost& AHost, TRequest& ARequest, TCustomForm* AForm, std::string_view ASkipName) {
  TqxSnapshot& New = AHost.NewSnapshot;
  New.Take(TopForm(AForm), &AHost.OldSnapshot);
  const std::string& Mode = AForm->HelpKeyword;
  const bool Normal = Mode.empty() || Mode == "normal";
  if (Normal && !AForm->ParentFont) {
    std::string Script = qxDiffScript(AHost.OldSnapshot, New, ASkipName);
    KeepPageState(AForm, New);
    Script += AForm->HelpFile;
    AForm->HelpFile.clear();
    AHost.SendAnswer(ARequest, AnswerUpdate(Script));
  } else if (Normal) {
    AForm->ParentFont = false;
    KeepPageState(AForm, New); // the new page shows the state just taken
    AHost.SendAnswer(ARequest, AnswerHtml(LivePage(ARequest, AForm)));
  } else if (Mode == "create") {
    TCustomForm* Shown = FindFormByHandle(AForm->Tag);
    if (!Shown)
      return;
    // The tab now shows Shown's page, as it is now; whatever its state said before is void.
    Shown->HostCache.reset();
    AHost.SendAnswer(ARequest, AnswerShowForm(LivePage(ARequest, Shown)));
    AForm->HelpKeyword = "normal";
  }
}

} // namespace tarvo
