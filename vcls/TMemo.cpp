// Renderer of TMemo: an el-input of type textarea; its text travels with "\n" line breaks.
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmColorVars | qmHint;

void Members(TqxMembers& M, TMemo* Memo) {
  qxAddControlMembers(M, Memo, Set, clWindow);
  M.Add(Memo, "rdo", Memo->ReadOnly);
  // Its accessible name (el-input's label): what the hint says it is for, else its name.
  M.Add(Memo, "lbl", Memo->Hint.empty() ? Memo->Name : Memo->Hint);
  M.Add(Memo, "txt", Memo->Text());
}

} // namespace

QX_STYLE_EXTRA_EXPORTS("<style>.qx-ctl .el-textarea__inner{height:100%;padding:4px 6px;resize:none;"
                       "font:inherit;text-decoration:inherit;color:var(--qx-fc,#606266);"
                       "background-color:var(--qx-bg,#FFF)}</style>")

void Head(TqxLines& L, TMemo* Memo) {
  L << qxTooltipOpen(Memo) << "<el-input type=\"textarea\"" << qxAttrs(Memo, Set) << ' '
    << qxDisabled(Memo) << " :label=\"" << qxMember(Memo, "lbl") << '"' << " :readonly=\""
    << qxMember(Memo, "rdo") << '"' << (Memo->WordWrap ? "" : " wrap=\"off\"") << " v-model=\""
    << qxMember(Memo, "txt") << "\" @input=\"" << qxMemberEvent(Memo, "txt", "onchange")
    << "\"></el-input>" << qxTooltipClose(Memo) << qxEnd;
}
QX_HEAD_EXPORTS(TMemo, Head)

QX_MEMBER_EXPORTS(TMemo, Members)

void Event(TMemo* Memo, const nlohmann::ordered_json& ACommand) {
  if (qxEventName(ACommand) == "onchange") {
    Memo->SetText(qxEventValue(ACommand));
    qxFire(Memo->OnChange, Memo);
  }
}
QX_EVENT_EXPORTS(TMemo, Event)

// Each keystroke sends the whole text; echoing it would overwrite what was typed since.
QX_EXPORT bool qxIsTyping(TComponent*, const nlohmann::ordered_json& ACommand) {
  return qxIsKeystroke(ACommand);
}
