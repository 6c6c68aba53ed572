// Renderer of TTimer. The host writes the page side (an interval that sends the timer's name);
// each such event is one tick here.
#include "qxCommon.h"

using namespace tarvo;

QX_EXPORT std::string qxGetHead(TComponent* ACtrl) {
  qxCast<TTimer>(ACtrl);
  return qxEmptyArray();
}

namespace {
// The page side of a timer is the host's; it has no members.
void Members(TqxMembers&, TTimer*) {}
} // namespace

QX_MEMBER_EXPORTS(TTimer, Members)

// Every command naming the timer is a tick; nothing in it needs reading.
QX_EXPORT std::string qxGetEvent(TComponent* ACtrl, const std::string&) {
  auto* T = qxCast<TTimer>(ACtrl);
  T->Tick();
  return qxEmptyArray();
}
