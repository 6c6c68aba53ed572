// Renderer of TTrackBar: an el-slider over Min..Max bound to __pos; a release reports
// "onchange" with the new position.
#include "qxCommon.h"

using namespace tarvo;

namespace {

// The slider has no colour or font members, so its appearance follows the theme.
constexpr unsigned Set = qmEnabled | qmHint;

void Members(TqxMembers& M, TTrackBar* T) {
  qxAddControlMembers(M, T, Set);
  M.AddInt(T, "min", T->Min);
  // Max is never below Min: with Min 10 and Max 5 the page gets 10..10, one position rather than
  // an inverted range.
  M.AddInt(T, "max", std::max(T->Min, T->Max));
  M.AddInt(T, "pos", T->Position);
}

} // namespace

QX_STYLE_EXTRA_EXPORTS("<style>.el-slider.qx-ctl{padding:0 10px}</style>")

void Head(TqxLines& L, TTrackBar* T) {
  const std::string& N = qxCheckedName(T);
  L << qxTooltipOpen(T) << "<el-slider" << qxAttrs(T, Set) << ' ' << qxDisabled(T) << " :min=\""
    << N << "__min\" :max=\"" << N << "__max\" v-model=\"" << N << "__pos\" @change=\""
    << qxMemberEvent(T, "pos", "onchange") << "\"></el-slider>" << qxTooltipClose(T) << qxEnd;
}
QX_HEAD_EXPORTS(TTrackBar, Head)

QX_MEMBER_EXPORTS(TTrackBar, Members)

void Event(TTrackBar* T, const nlohmann::ordered_json& ACommand) {
  if (qxEventName(ACommand) != "onchange")
    return;
  // Clamped to the same bounds the members send, so a value outside them, such as 200 on 0..100,
  // is stored as 100 before OnChange runs.
  T->Position = std::clamp(qxEventInt(ACommand), T->Min, std::max(T->Min, T->Max));
  qxFire(T->OnChange, T);
}
QX_EVENT_EXPORTS(TTrackBar, Event)
