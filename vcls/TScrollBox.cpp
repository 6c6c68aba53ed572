// Renderer of TScrollBox: a box that scrolls to show child controls placed past its bounds.
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmHint;

void Members(TqxMembers& M, TScrollBox* S) {
  qxAddControlMembers(M, S, Set);
}

} // namespace

QX_STYLE_EXTRA_EXPORTS("<style>.qx-scroll{overflow:auto;border:1px solid #DCDFE6}</style>")

void Head(TqxLines& L, TScrollBox* S) {
  L << qxTooltipOpen(S) << "<div" << qxAttrs(S, Set, "qx-scroll");
  if (S->OnClick) // clicks on children are theirs
    L << " @click.self=\"" << qxEvent(S, "0", "onclick") << '"';
  L << '>' << qxEnd;
}
QX_HEAD_EXPORTS(TScrollBox, Head)

void Tail(TqxLines& L, TScrollBox* S) {
  L << "</div>" << qxTooltipClose(S) << qxEnd;
}
QX_TAIL_EXPORTS(TScrollBox, Tail)

QX_MEMBER_EXPORTS(TScrollBox, Members)

void Event(TScrollBox* S, const nlohmann::ordered_json& ACommand) {
  if (qxEventName(ACommand) == "onclick")
    qxFire(S->OnClick, S);
}
QX_EVENT_EXPORTS(TScrollBox, Event)
