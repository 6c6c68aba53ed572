// Renderer of TListBox: a scrolled box of rows, only those in view in the document; rows reach
// the page in chunks, so an update carries the changed chunks alone.
#include "qxListBox.h"

using namespace tarvo;

QX_STYLE_EXTRA_EXPORTS(qxListStyle)

void Head(TqxLines& L, TListBox* B) {
  qxListHead(L, B, false);
}
QX_HEAD_EXPORTS(TListBox, Head)

QX_MEMBER_EXPORTS(TListBox, qxAddListMembers)

void Event(TListBox* B, const nlohmann::ordered_json& ACommand) {
  qxListEvent(B, qxEventName(ACommand), ACommand);
}
QX_EVENT_EXPORTS(TListBox, Event)
