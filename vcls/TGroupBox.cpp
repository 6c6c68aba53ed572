// Renderer of TGroupBox: a framed box with its caption on the frame; its child controls go
// between head and tail.
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmHint;

void Members(TqxMembers& M, TGroupBox* G) {
  qxAddControlMembers(M, G, Set);
  M.Add(G, "cap", G->Caption);
}

} // namespace

QX_STYLE_EXTRA_EXPORTS(
    "<style>.qx-group{border:1px solid #DCDFE6;border-radius:4px}"
    ".qx-group-cap{position:absolute;left:8px;top:-0.7em;padding:0 4px;line-height:1.4em;"
    "background-color:inherit;white-space:nowrap}.qx-group-cap:empty{display:none}</style>")

void Head(TqxLines& L, TGroupBox* G) {
  // The frame is a positioned div; its caption span below is placed over the top border by the
  // qx-group-cap style.
  L << qxTooltipOpen(G) << "<div" << qxAttrs(G, Set, "qx-group") << '>' << qxEnd;
  // The caption greys out through qx-disabled while the ena member is false.
  L << "<span class=\"qx-group-cap\" :class=\"{'qx-disabled':!" << qxMember(G, "ena") << "}\">{{"
    << qxMember(G, "cap") << "}}</span>" << qxEnd;
}
QX_HEAD_EXPORTS(TGroupBox, Head)

void Tail(TqxLines& L, TGroupBox* G) {
  // Closes the div and tooltip opened in Head, so the children rendered in between stay inside the
  // frame.
  L << "</div>" << qxTooltipClose(G) << qxEnd;
}
QX_TAIL_EXPORTS(TGroupBox, Tail)

QX_MEMBER_EXPORTS(TGroupBox, Members)

void Event(TGroupBox*, const nlohmann::ordered_json&) {}
// The markup sends nothing, so no command is acted on.
QX_EVENT_EXPORTS(TGroupBox, Event)
