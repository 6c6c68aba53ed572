// Renderer of TTabSheet: the page area of its page control, shown while the control's __act is
// this sheet's index (__idx); its child controls go between head and tail.
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont;

void Members(TqxMembers& M, TTabSheet* T) {
  qxAddControlMembers(M, T, Set, clBtnFace);
  M.AddInt(T, "idx", T->PageIndex());
}

} // namespace

QX_STYLE_EXTRA_EXPORTS("<style>.qx-sheet{position:absolute;left:0;right:0;top:33px;bottom:0;"
                       "overflow:hidden}</style>")

void Head(TqxLines& L, TTabSheet* T) {
  const std::string& N = qxCheckedName(T);
  // The sheet fills its control below the tabs, whatever its own bounds say.
  L << "<div data-qx=\"" << N << "\" class=\"qx-sheet\" v-show=\"" << N << "__vis";
  if (TPageControl* P = T->PageControl())
    L << "&&" << qxCheckedName(P) << "__act===" << N << "__idx";
  L << "\" :style=\"{backgroundColor:" << N << "__col}\">" << qxEnd;
}
QX_HEAD_EXPORTS(TTabSheet, Head)

void Tail(TqxLines& L, TTabSheet*) {
  L << "</div>" << qxEnd;
}
QX_TAIL_EXPORTS(TTabSheet, Tail)

QX_MEMBER_EXPORTS(TTabSheet, Members)

void Event(TTabSheet* T, const nlohmann::ordered_json& ACommand) {
  if (qxEventName(ACommand) == "onclick")
    qxFire(T->OnClick, T);
}
QX_EVENT_EXPORTS(TTabSheet, Event)
