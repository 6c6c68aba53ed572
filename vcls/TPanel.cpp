// Renderer of TPanel: a positioned box; its child controls go between head and tail.
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmHint;

void Members(TqxMembers& M, TPanel* P) {
  qxAddControlMembers(M, P, Set);
  M.Add(P, "cap", P->Caption);
}

} // namespace

// Children are absolutely positioned, so the flex layout only centres the caption.
QX_STYLE_EXTRA_EXPORTS("<style>.qx-panel{display:flex;align-items:center;justify-content:center;"
                       "overflow:hidden}.qx-panel.qx-bevel{border:1px solid #DCDFE6;"
                       "border-radius:4px}</style>")

void Head(TqxLines& L, TPanel* P) {
  const bool Bevel = P->BevelOuter != bvNone || P->BevelInner != bvNone;
  L << qxTooltipOpen(P) << "<div" << qxAttrs(P, Set, Bevel ? "qx-panel qx-bevel" : "qx-panel");
  if (P->OnClick) // clicks on children are theirs, not the panel's
    L << " @click.self=\"" << qxEvent(P, "0", "onclick") << '"';
  L << '>' << qxEnd;
  L << "<span :class=\"{'qx-disabled':!" << qxMember(P, "ena") << "}\">{{" << qxMember(P, "cap")
    << "}}</span>" << qxEnd;
}
QX_HEAD_EXPORTS(TPanel, Head)

void Tail(TqxLines& L, TPanel* P) {
  L << "</div>" << qxTooltipClose(P) << qxEnd;
}
QX_TAIL_EXPORTS(TPanel, Tail)

QX_MEMBER_EXPORTS(TPanel, Members)

void Event(TPanel* P, const nlohmann::ordered_json& ACommand) {
  if (qxEventName(ACommand) == "onclick")
    qxFire(P->OnClick, P);
}
QX_EVENT_EXPORTS(TPanel, Event)
