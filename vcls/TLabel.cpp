// Renderer of TLabel: a positioned text.
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmHint;

void Members(TqxMembers& M, TLabel* L) {
  // A transparent label shows the colour behind it, whatever its Color says.
  qxAddControlMembers(M, L, Set, L->Transparent ? L->Color : clBtnFace);
  M.Add(L, "cap", L->Caption);
}

// With WordWrap and taCenter this gives "qx-label qx-wrap qx-center"; left alignment adds no
// class.
std::string Classes(const TLabel* L) {
  std::string Result = "qx-label";
  if (L->WordWrap)
    Result += " qx-wrap";
  if (L->Alignment == taRightJustify)
    Result += " qx-right";
  else if (L->Alignment == taCenter)
    Result += " qx-center";
  return Result;
}

} // namespace

QX_STYLE_EXTRA_EXPORTS("<style>.qx-label{white-space:pre;overflow:visible}"
                       ".qx-label.qx-wrap{white-space:pre-wrap;overflow:hidden}"
                       ".qx-label.qx-right{text-align:right}"
                       ".qx-label.qx-center{text-align:center}</style>")

void Head(TqxLines& L, TLabel* Label) {
  // The text greys out through qx-disabled while the ena member is false.
  L << qxTooltipOpen(Label) << "<div" << qxAttrs(Label, Set, Classes(Label)) << " :class=\"{'qx-disabled':!"
    << qxMember(Label, "ena") << "}\"";
  // Clicks are bound only when OnClick is assigned, so labels without a handler never send events.
  if (Label->OnClick)
    L << " @click=\"" << qxEvent(Label, "0", "onclick") << '"';
  L << ">{{" << qxMember(Label, "cap") << "}}</div>" << qxTooltipClose(Label) << qxEnd;
}
QX_HEAD_EXPORTS(TLabel, Head)

QX_MEMBER_EXPORTS(TLabel, Members)

void Event(TLabel* L, const nlohmann::ordered_json& ACommand) {
  // Only "onclick" is acted on; any other command is ignored.
  if (qxEventName(ACommand) == "onclick")
    qxFire(L->OnClick, L);
}
QX_EVENT_EXPORTS(TLabel, Event)
