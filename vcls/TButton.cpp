// Renderer of TButton: an el-button that reports clicks.
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmHint;

// __key: 1 while the button is the form's Default one, plus 2 while it is its Cancel one. The
// page's key handler looks for it, so a handler that moves either needs no new page.
void Members(TqxMembers& M, TButton* B) {
  qxAddControlMembers(M, B, Set);
  M.Add(B, "cap", B->Caption);
  M.AddInt(B, "key", (B->Default ? 1 : 0) | (B->Cancel ? 2 : 0));
}

} // namespace

// The theme pads buttons for its own 40px height; ours take the form's sizes instead.
QX_STYLE_EXTRA_EXPORTS("<style>.el-button.qx-ctl{margin:0;padding:0 4px;overflow:hidden;"
                       "text-overflow:ellipsis}</style>")

void Head(TqxLines& L, TButton* B) {
  L << qxTooltipOpen(B) << "<el-button" << qxAttrs(B, Set) << " :type=\"" << qxMember(B, "key")
    << "%2?'primary':'default'\" " << qxDisabled(B) << " @click=\"" << qxEvent(B, "0", "onclick")
    << "\">{{" << qxMember(B, "cap") << "}}</el-button>" << qxTooltipClose(B) << qxEnd;
}
QX_HEAD_EXPORTS(TButton, Head)

QX_MEMBER_EXPORTS(TButton, Members)

void Event(TButton* B, const nlohmann::ordered_json& ACommand) {
  const std::string Name = qxEventName(ACommand);
  if (Name == "onclick" || Name.empty())
    qxFire(B->OnClick, B);
}
QX_EVENT_EXPORTS(TButton, Event)
