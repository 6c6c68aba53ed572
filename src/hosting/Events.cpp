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
} // namespace

void TakeOldSnapshot(TMainForm& AMain, TCustomForm* AForm) {
  TRequestScope::OldSnapshot(AMain) = qxSnapshot(TopForm(AForm));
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
  std::vector<std::string> New = qxSnapshot(TopForm(AForm));
  const std::string& Mode = AForm->HelpKeyword;
  if (Mode.empty() || Mode == "normal") {
    if (AForm->ParentFont) {
      AForm->ParentFont = false;
      AMain.SendAnswer(AnswerHtml(LivePage(AMain, AForm)));
      return;
    }
    std::string Script = qxDiffScript(TRequestScope::OldSnapshot(AMain), New, ASkipName);
    Script += AForm->HelpFile;
    AForm->HelpFile.clear();
    AMain.SendAnswer(AnswerUpdate(Script));
  } else if (Mode == "create") {
    TCustomForm* Shown = FindFormByHandle(AForm->Tag);
    if (!Shown)
      return;
    AMain.SendAnswer(AnswerShowForm(LivePage(AMain, Shown)));
    AForm->HelpKeyword = "normal";
  }
}

} // namespace tarvo
