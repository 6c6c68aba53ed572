// Renderer of TComboBox: an el-select bound to the text (__txt). csDropDown lets the user type
// a text of their own (filterable, allow-create); csDropDownList only picks items.
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmColorVars | qmHint;

void Members(TqxMembers& M, TComboBox* C) {
  qxAddControlMembers(M, C, Set, clWindow);
  M.Add(C, "free", C->Style == csDropDown);
  M.Add(C, "txt", C->Text);
  std::string Items;
  qxAppendTextArray(Items, C->Items.begin(), C->Items.end());
  M.AddJson(C, "items", Items);
}

} // namespace

QX_STYLE_EXTRA_EXPORTS("<style>.el-select.qx-ctl .el-input,.el-select.qx-ctl .el-input__inner{"
                       "height:100%}.el-select.qx-ctl .el-input__inner{padding:0 24px 0 6px;"
                       "font:inherit;color:var(--qx-fc,#606266);background-color:var(--qx-bg,#FFF)}"
                       ".el-select.qx-ctl .el-input__icon{line-height:100%}</style>")

void Head(TqxLines& L, TComboBox* C) {
  const std::string& N = qxCheckedName(C);
  L << qxTooltipOpen(C) << "<el-select" << qxAttrs(C, Set) << ' ' << qxDisabled(C) << " v-model=\""
    << N << "__txt\" :filterable=\"" << N << "__free\" :allow-create=\"" << N
    << "__free\" default-first-option placeholder=\"\" @change=\""
    << qxMemberEvent(C, "txt", "onchange") << "\">" << qxEnd;
  L << "<el-option v-for=\"(t,k) in " << N << "__items\" :key=\"k\" :label=\"t\" :value=\"t\">"
    << "</el-option></el-select>" << qxTooltipClose(C) << qxEnd;
}
QX_HEAD_EXPORTS(TComboBox, Head)

QX_MEMBER_EXPORTS(TComboBox, Members)

void Event(TComboBox* C, const nlohmann::ordered_json& ACommand) {
  if (qxEventName(ACommand) != "onchange")
    return;
  const std::string Text = qxEventValue(ACommand);
  const int Index = C->Items.IndexOf(Text);
  if (Index < 0 && C->Style == csDropDownList)
    return; // not an item (the list changed since, or a forged command): nothing was picked
  if (Index >= 0) {
    C->SetItemIndex(Index);
    TComponentWatch Alive(C); // OnSelect may destroy the box
    qxFire(C->OnSelect, C);
    if (Alive.Destroyed())
      return;
  } else {
    C->Text = Text;
  }
  qxFire(C->OnChange, C);
}
QX_EVENT_EXPORTS(TComboBox, Event)
