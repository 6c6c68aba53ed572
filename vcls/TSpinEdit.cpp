// Renderer of TSpinEdit: an el-input-number bound to __val within __min..__max; each change
// reports "onchange" with the new value.
#include "qxCommon.h"

#include <limits>

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmColorVars | qmHint;

void Members(TqxMembers& M, TSpinEdit* S) {
  qxAddControlMembers(M, S, Set, clWindow);
  // When MinValue and MaxValue are both 0 the field is unbounded and gets the full int32 range;
  // otherwise max is raised to at least min, so Min 10, Max 5 becomes 10..10.
  const bool Range = S->MinValue != 0 || S->MaxValue != 0;
  M.AddInt(S, "min", Range ? S->MinValue : std::numeric_limits<int32_t>::min());
  M.AddInt(S, "max",
           Range ? std::max(S->MinValue, S->MaxValue) : std::numeric_limits<int32_t>::max());
  // An Increment of zero or less steps by 1, so the arrows always move the value.
  M.AddInt(S, "inc", S->Increment > 0 ? S->Increment : 1);
  M.AddInt(S, "val", S->Value());
}

} // namespace

QX_STYLE_EXTRA_EXPORTS("<style>.el-input-number.qx-ctl{line-height:normal}"
                       ".el-input-number.qx-ctl .el-input,.el-input-number.qx-ctl .el-input__inner{"
                       "height:100%;font:inherit;color:var(--qx-fc,#606266);"
                       "background-color:var(--qx-bg,#FFF)}"
                       ".el-input-number.qx-ctl .el-input-number__decrease,"
                       ".el-input-number.qx-ctl .el-input-number__increase{height:50%;"
                       "line-height:normal;display:flex;align-items:center;justify-content:center}"
                       "</style>")

void Head(TqxLines& L, TSpinEdit* S) {
  const std::string& N = qxCheckedName(S);
  // @change fires after el-input-number has written the new number into val, so the event carries
  // the updated value.
  L << qxTooltipOpen(S) << "<el-input-number" << qxAttrs(S, Set) << ' ' << qxDisabled(S)
    << " controls-position=\"right\""
    << " :min=\"" << N << "__min\" :max=\"" << N << "__max\" :step=\"" << N << "__inc\" v-model=\""
    << N << "__val\" @change=\"" << qxMemberEvent(S, "val", "onchange") << "\"></el-input-number>"
    << qxTooltipClose(S) << qxEnd;
}
QX_HEAD_EXPORTS(TSpinEdit, Head)

QX_MEMBER_EXPORTS(TSpinEdit, Members)

void Event(TSpinEdit* S, const nlohmann::ordered_json& ACommand) {
  // Only onchange is handled; any other event name is ignored.
  if (qxEventName(ACommand) != "onchange")
    return;
  // An emptied field sends an empty value: it keeps the value it had.
  if (qxEventValue(ACommand).empty())
    return;
  // The number goes through CheckValue before SetValue; this function fires no handler itself.
  S->SetValue(S->CheckValue(qxEventInt(ACommand)));
}
QX_EVENT_EXPORTS(TSpinEdit, Event)
