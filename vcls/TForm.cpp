// Renderer of forms placed inside another form (any class whose name starts with "TForm"): a
// positioned box in the form's colour; the form's controls go between head and tail.
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmColor;

TqxMembers Members(TCustomForm* F) {
  TqxMembers M;
  // A form always paints its background, even in the default colour.
  qxAddControlMembers(M, F, Set, clNone);
  return M;
}

} // namespace

QX_EXPORT std::string qxGetExtra(TComponent*) {
  return qxArray({qxBaseStyle(), "<style>.qx-form{overflow:hidden}</style>"});
}

QX_EXPORT std::string qxGetHead(TComponent* ACtrl) {
  return qxArray({"<div" + qxControlAttrs(qxCast<TCustomForm>(ACtrl), Set, "qx-form") + ">"});
}

QX_EXPORT std::string qxGetTail(TComponent*) {
  return qxArray({"</div>"});
}

QX_EXPORT std::string qxGetData(TComponent* ACtrl) {
  return Members(qxCast<TCustomForm>(ACtrl)).Data();
}

QX_EXPORT std::string qxGetMethod(TComponent* ACtrl) {
  return Members(qxCast<TCustomForm>(ACtrl)).Statements();
}

// The markup sends no events of its own.
QX_EXPORT std::string qxGetEvent(TComponent* ACtrl, const std::string&) {
  qxCast<TCustomForm>(ACtrl);
  return qxEmptyArray();
}
