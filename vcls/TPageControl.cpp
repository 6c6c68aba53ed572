// Renderer of TPageControl: a strip of tabs (__tabs: caption and visibility of each page) over
// its sheets, which show while their index is __act. Picking a tab reports "onchange".
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmHint;

void Members(TqxMembers& M, TPageControl* P) {
  qxAddControlMembers(M, P, Set);
  M.AddInt(P, "act", P->ActivePageIndex());
  std::string Tabs = "[";
  for (int I = 0; I < P->PageCount(); ++I) {
    const TTabSheet* T = P->Pages(I);
    if (I)
      Tabs += ',';
    Tabs += '[';
    qxAppendJsonString(Tabs, T->Caption, true);
    Tabs += T->TabVisible && T->Visible ? ",true]" : ",false]";
  }
  Tabs += ']';
  M.AddJson(P, "tabs", Tabs);
}

} // namespace

QX_STYLE_EXTRA_EXPORTS(
    "<style>.qx-pages{border:1px solid #DCDFE6;background-color:#FFF}"
    ".qx-tabs{position:absolute;left:0;right:0;top:0;height:32px;display:flex;"
    "border-bottom:1px solid #E4E7ED;background-color:#F5F7FA;overflow:hidden}"
    ".qx-tab{padding:0 14px;display:flex;align-items:center;cursor:pointer;"
    "border-right:1px solid #E4E7ED;white-space:nowrap;color:#909399}"
    ".qx-tab:hover{color:#409EFF}.qx-tab.qx-on{background-color:#FFF;color:#409EFF;"
    "margin-bottom:-1px}.qx-sheet{position:absolute;left:0;right:0;top:33px;bottom:0;"
    "overflow:hidden}</style>"
    // The strip is one tab stop, its active tab; arrows, Home and End pick another as a click
    // does (so a disabled control refuses), Enter and Space the focused one.
    "<script>Vue.prototype.qxTabKey=function(e){var k=e.key,f=e.target,t=[].filter.call("
    "e.currentTarget.children,function(x){return x.style.display!=\"none\"}),i=t.indexOf(f);"
    "if(i<0)return;if(k==\"Enter\"||k==\" \"){e.preventDefault();f.click();return}"
    "var j=k==\"ArrowRight\"?i+1:k==\"ArrowLeft\"?i-1:k==\"Home\"?0:k==\"End\"?t.length-1:null;"
    "if(j===null)return;e.preventDefault();j=(j+t.length)%t.length;t[j].click();t[j].focus()}"
    "</script>")

void Head(TqxLines& L, TPageControl* P) {
  const std::string& N = qxCheckedName(P);
  L << qxTooltipOpen(P) << "<div" << qxAttrs(P, Set, "qx-pages") << '>' << qxEnd;
  L << "<div class=\"qx-tabs\" role=\"tablist\" @keydown=\"qxTabKey($event)\">" << qxEnd;
  L << "<div v-for=\"(t,k) in " << N << "__tabs\" v-show=\"t[1]\" :key=\"k\" class=\"qx-tab\" "
    << "role=\"tab\" :aria-selected=\"String(" << N << "__act===k)\" :tabindex=\"" << N << "__ena&&"
    << N << "__act===k?0:-1\" :class=\"{'qx-on':" << N << "__act===k,'qx-disabled':!" << N
    << "__ena}\" @click=\"" << N << "__ena&&" << N << "__act!==k&&(" << N << "__act=k,"
    << qxMemberEvent(P, "act", "onchange") << ")\">{{t[0]}}</div></div>" << qxEnd;
}
QX_HEAD_EXPORTS(TPageControl, Head)

void Tail(TqxLines& L, TPageControl* P) {
  L << "</div>" << qxTooltipClose(P) << qxEnd;
}
QX_TAIL_EXPORTS(TPageControl, Tail)

QX_MEMBER_EXPORTS(TPageControl, Members)

void Event(TPageControl* P, const nlohmann::ordered_json& ACommand) {
  if (qxEventName(ACommand) != "onchange")
    return;
  TTabSheet* T = P->Pages(qxEventInt(ACommand));
  if (!T || T == P->ActivePage())
    return;
  P->SetActivePage(T);
  qxFire(P->OnChange, P);
}
QX_EVENT_EXPORTS(TPageControl, Event)
