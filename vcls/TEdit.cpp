// Renderer of TEdit: an el-input whose every keystroke reaches the server as "onchange".
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmColorVars | qmHint;

void Members(TqxMembers& M, TEdit* E) {
  qxAddControlMembers(M, E, Set, clWindow);
  M.Add(E, "rdo", E->ReadOnly);
  // Its accessible name (el-input's label): what the hint says it is for, else its name.
  M.Add(E, "lbl", E->Hint.empty() ? E->Name : E->Hint);
  M.Add(E, "txt", E->Text);
}

} // namespace

// Element paints the inner <input>; it takes the control's font and the colours through
// custom properties, so the theme's own colours stay when none are set.
QX_STYLE_EXTRA_EXPORTS("<style>.qx-ctl .el-input__inner{height:100%;padding:0 6px;font:inherit;"
                       "text-decoration:inherit;color:var(--qx-fc,#606266);"
                       "background-color:var(--qx-bg,#FFF)}</style>")

void Head(TqxLines& L, TEdit* E) {
  L << qxTooltipOpen(E) << "<el-input" << qxAttrs(E, Set) << ' ' << qxDisabled(E)
    << " :readonly=\"" << qxMember(E, "rdo") << "\" :label=\"" << qxMember(E, "lbl") << '"';
  if (E->PasswordChar)
    L << " type=\"password\"";
  if (E->MaxLength > 0)
    L << " maxlength=\"" << int64_t{E->MaxLength} << '"';
  L << " v-model=\"" << qxMember(E, "txt") << "\" @input=\"" << qxMemberEvent(E, "txt", "onchange")
    << "\"></el-input>" << qxTooltipClose(E) << qxEnd;
}
QX_HEAD_EXPORTS(TEdit, Head)

QX_MEMBER_EXPORTS(TEdit, Members)

void Event(TEdit* E, const nlohmann::ordered_json& ACommand) {
  if (qxEventName(ACommand) == "onchange") {
    E->Text = qxEventValue(ACommand);
    qxFire(E->OnChange, E);
  }
}
QX_EVENT_EXPORTS(TEdit, Event)

// Each keystroke sends the whole text; echoing it would overwrite what was typed since.
QX_EXPORT bool qxIsTyping(TComponent*, const nlohmann::ordered_json& ACommand) {
  return qxIsKeystroke(ACommand);
}
