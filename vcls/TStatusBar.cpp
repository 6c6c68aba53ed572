// Renderer of TStatusBar: a bar of panels (texts and widths, the last taking the rest), or
// SimpleText alone.
#include "qxCommon.h"

using namespace tarvo;

namespace {

// Without qmEnabled, no enabled state is sent or shown for the bar.
constexpr unsigned Set = qmColor | qmFont | qmHint;

void Members(TqxMembers& M, TStatusBar* S) {
  qxAddControlMembers(M, S, Set);
  // With SimplePanel set, or with no panels at all, the bar shows SimpleText, so an empty panel
  // list never draws an empty bar.
  M.Add(S, "simple", S->SimplePanel || S->Panels.Count() == 0);
  M.Add(S, "stx", S->SimpleText);
  std::string Panels = "[";
  for (int I = 0; I < S->Panels.Count(); ++I) {
    if (I)
      Panels += ',';
    Panels += '[';
    qxAppendJsonString(Panels, S->Panels[I]->Text, true);
    Panels += ',';
    // A negative panel width is sent as 0.
    qxAppendInt(Panels, std::max(S->Panels[I]->Width, 0));
    Panels += ']';
  }
  Panels += ']';
  M.AddJson(S, "pnl", Panels);
}

} // namespace

QX_STYLE_EXTRA_EXPORTS(
    "<style>.qx-status{display:flex;align-items:stretch;border-top:1px solid #DCDFE6;"
    "background-color:#F5F7FA;font-size:12px;overflow:hidden}.qx-status>span{padding:0 6px;"
    "display:flex;align-items:center;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;"
    "border-right:1px solid #DCDFE6;box-sizing:border-box}.qx-status>span:last-child{flex:1;"
    "border-right:0}</style>")

void Head(TqxLines& L, TStatusBar* S) {
  const std::string& N = qxCheckedName(S);
  L << qxTooltipOpen(S) << "<div" << qxAttrs(S, Set, "qx-status") << '>' << qxEnd;
  L << "<span v-if=\"" << N << "__simple\">{{" << N << "__stx}}</span>" << qxEnd;
  // Each panel keeps its own width and does not shrink; the last panel's CSS rule lets it grow to
  // fill whatever space remains.
  L << "<template v-else><span v-for=\"(p,k) in " << N << "__pnl\" :key=\"k\" :style=\"{width:"
    << "p[1]+'px',flexShrink:0}\">{{p[0]}}</span></template></div>" << qxTooltipClose(S) << qxEnd;
}
QX_HEAD_EXPORTS(TStatusBar, Head)

QX_MEMBER_EXPORTS(TStatusBar, Members)

void Event(TStatusBar* S, const nlohmann::ordered_json& ACommand) {
  // An onclick event fires OnClick; any other event name is ignored.
  if (qxEventName(ACommand) == "onclick")
    qxFire(S->OnClick, S);
}
QX_EVENT_EXPORTS(TStatusBar, Event)
