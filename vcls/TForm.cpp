// Renderer of forms placed inside another form: a positioned box in the form's colour, the
// form's controls between head and tail. The host sends every control whose class name starts
// with "TForm" here, forms or not, so any control is accepted.
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmColor;

void Members(TqxMembers& M, TControl* C) {
  // A form always paints its background, even in the default colour.
  qxAddControlMembers(M, C, Set, clNone);
}

} // namespace

QX_STYLE_EXTRA_EXPORTS("<style>.qx-form{overflow:hidden}</style>")

void Head(TqxLines& L, TControl* C) {
  L << "<div" << qxAttrs(C, Set, "qx-form") << '>' << qxEnd;
}
QX_HEAD_EXPORTS(TControl, Head)

void Tail(TqxLines& L, TControl*) {
  L << "</div>" << qxEnd;
}
QX_TAIL_EXPORTS(TControl, Tail)

QX_MEMBER_EXPORTS(TControl, Members)

// The markup sends no events of its own.
QX_EXPORT std::string qxGetEvent(TComponent* ACtrl, const std::string&) {
  qxCast<TControl>(ACtrl);
  return qxEmptyArray();
}
QX_EXPORT void qxTakeEvent(TComponent* ACtrl, const nlohmann::ordered_json&) {
  qxCast<TControl>(ACtrl);
}
