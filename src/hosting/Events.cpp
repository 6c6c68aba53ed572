#include "Answers.h"
#include "Hosting.h"
#include "PageGen.h"
#include "Registries.h"
#include "Snapshot.h"
#include "TextCodings.h"

namespace tarvo {

namespace {
// The page of a form with every placeholder filled for the current request; empty when the
// page could not be generated.
std::string LivePage(TMainForm& AMain, TCustomForm* AForm) {
  std::string Page;
  qxFormToHtml(AForm, Page);
  return ReplaceFormPlaceholders(Page, AForm, TRequestScope::ShuntFlag(AMain));
}
// A form's last snapshot, kept with it so that the next request renders only what changed.
class TSnapshotCache : public TObject {
public:
  TqxSnapshot Snapshot;
};

const TqxSnapshot* CachedSnapshot(TCustomForm* AForm) {
  auto* Cache = dynamic_cast<TSnapshotCache*>(AForm->HostCache.get());
  return Cache ? &Cache->Snapshot : nullptr;
}

void KeepSnapshot(TCustomForm* AForm, TqxSnapshot&& ASnapshot) {
  ASnapshot.DropTexts();
  auto* Cache = dynamic_cast<TSnapshotCache*>(AForm->HostCache.get());
  if (!Cache) {
    AForm->HostCache = std::make_unique<TSnapshotCache>();
    Cache = static_cast<TSnapshotCache*>(AForm->HostCache.get());
  }
  Cache->Snapshot = std::move(ASnapshot);
}
} // namespace

void TakeOldSnapshot(TMainForm& AMain, TCustomForm* AForm) {
  TCustomForm* Top = TopForm(AForm);
  TRequestScope::OldSnapshot(AMain).Take(Top, CachedSnapshot(Top));
}

void DispatchEvent(TMainForm& AMain, TCustomForm* AForm, const TCommand& ACmd) {
  TComponent* Component = AForm->FindComponent(qxReadText(ACmd, "c"));
  TakeOldSnapshot(AMain, AForm);
  if (!Component)
    return;
  int Index = FindVclDll(Component);
  if (Index < 0)
    return;
  VclDlls[static_cast<size_t>(Index)].GetEvent(Component, qxDump(ACmd));
  // While the user types, the edit's own text must not be sent back over what they typed.
  std::string_view Class = Component->ClassName();
  const auto* Kind = qxFindMember(ACmd, "e");
  bool Typing = (Class == "TEdit" || Class == "TMemo") && Kind && Kind->is_string() &&
                Kind->get_ref<const std::string&>() == "onchange";
  SendChangeReply(AMain, AForm, Typing ? std::string_view(Component->Name) : std::string_view());
}

void SendChangeReply(TMainForm& AMain, TCustomForm* AForm, std::string_view ASkipName) {
  TCustomForm* Top = TopForm(AForm);
  TqxSnapshot New;
  New.Take(Top, &TRequestScope::OldSnapshot(AMain));
  const std::string& Mode = AForm->HelpKeyword;
  const bool Normal = Mode.empty() || Mode == "normal";
  if (Normal && !AForm->ParentFont) {
    std::string Script = qxDiffScript(TRequestScope::OldSnapshot(AMain), New, ASkipName);
    KeepSnapshot(Top, std::move(New));
    Script += AForm->HelpFile;
    AForm->HelpFile.clear();
    AMain.SendAnswer(AnswerUpdate(Script));
    return;
  }
  KeepSnapshot(Top, std::move(New));
  if (Normal) {
    AForm->ParentFont = false;
    AMain.SendAnswer(AnswerHtml(LivePage(AMain, AForm)));
  } else if (Mode == "create") {
    TCustomForm* Shown = FindFormByHandle(AForm->Tag);
    if (!Shown)
      return;
    AMain.SendAnswer(AnswerShowForm(LivePage(AMain, Shown)));
    AForm->HelpKeyword = "normal";
  }
}

} // namespace tarvo
