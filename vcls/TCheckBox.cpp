// Renderer of TCheckBox: an el-checkbox bound to __chk.
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmHint;

void Members(TqxMembers& M, TCheckBox* C) {
  qxAddControlMembers(M, C, Set);
  M.Add(C, "cap", C->Caption);
  M.Add(C, "chk", C->Checked);
}

} // namespace

// The theme sizes the label part itself; it follows the control's font instead. The box's
// input is invisible, so keyboard focus shows as a ring around the drawn box.
QX_STYLE_EXTRA_EXPORTS("<style>.el-checkbox.qx-ctl{display:flex;align-items:center}"
                       ".el-checkbox.qx-ctl .el-checkbox__label{font-size:inherit;"
                       "padding-left:6px}.el-checkbox.qx-ctl .el-checkbox__input:has("
                       ".el-checkbox__original:focus-visible) .el-checkbox__inner{outline:2px "
                       "solid #409EFF;outline-offset:1px}</style>")

void Head(TqxLines& L, TCheckBox* C) {
  L << qxTooltipOpen(C) << "<el-checkbox" << qxAttrs(C, Set) << ' ' << qxDisabled(C) << " v-model=\""
    << qxMember(C, "chk") << "\" @change=\"" << qxMemberEvent(C, "chk", "onclick") << "\">{{"
    << qxMember(C, "cap") << "}}</el-checkbox>" << qxTooltipClose(C) << qxEnd;
}
QX_HEAD_EXPORTS(TCheckBox, Head)

QX_MEMBER_EXPORTS(TCheckBox, Members)

void Event(TCheckBox* C, const nlohmann::ordered_json& ACommand) {
  if (qxEventName(ACommand) == "onclick") {
    C->Checked = qxEventValue(ACommand) == "true";
    qxFire(C->OnClick, C);
  }
}
QX_EVENT_EXPORTS(TCheckBox, Event)
