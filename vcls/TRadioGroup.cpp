// Renderer of TRadioGroup: a framed group of el-radio buttons, one per item, in Columns columns;
// __idx is the checked item.
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmHint;

void Members(TqxMembers& M, TRadioGroup* G) {
  qxAddControlMembers(M, G, Set);
  M.Add(G, "cap", G->Caption);
  M.AddInt(G, "cols", std::max(G->Columns, 1));
  M.AddInt(G, "idx", G->ItemIndex);
  std::string Items;
  qxAppendTextArray(Items, G->Items.begin(), G->Items.end());
  M.AddJson(G, "items", Items);
}

} // namespace

QX_STYLE_EXTRA_EXPORTS(
    "<style>.qx-group{border:1px solid #DCDFE6;border-radius:4px}"
    ".qx-group-cap{position:absolute;left:8px;top:-0.7em;padding:0 4px;line-height:1.4em;"
    "background-color:inherit;white-space:nowrap}.qx-group-cap:empty{display:none}"
    // The theme gives a radio group no font size (against gaps between inline buttons); the
    // grid has no such gaps, and its labels follow the control's font.
    ".el-radio-group.qx-radios{display:grid;gap:6px 12px;padding:14px 10px 8px;"
    "font-size:inherit}"
    ".qx-radios .el-radio{margin:0;font-size:inherit}"
    ".qx-radios .el-radio__label{font-size:inherit;padding-left:6px}</style>"
    // The theme's aria-checked is a boolean, which Vue drops while false: each radio says its
    // state as text once it is drawn (as the radio button's line does).
    "<script>Vue.mixin({mounted:function(){qxAriaRadio(this)},"
    "updated:function(){qxAriaRadio(this)}});function qxAriaRadio(c){if(c.$options.name==="
    "\"ElRadio\")c.$el.setAttribute(\"aria-checked\",String(c.model===c.label))}</script>")

// The theme's group reports Space on a radio as "input" only, a click or an arrow key as both
// "input" and "change": "input" covers each once (after v-model has taken the new index).
void Head(TqxLines& L, TRadioGroup* G) {
  const std::string& N = qxCheckedName(G);
  L << qxTooltipOpen(G) << "<div" << qxAttrs(G, Set, "qx-group") << '>' << qxEnd;
  L << "<span class=\"qx-group-cap\" :class=\"{'qx-disabled':!" << N << "__ena}\">{{" << N
    << "__cap}}</span>" << qxEnd;
  L << "<el-radio-group class=\"qx-radios\" :style=\"{gridTemplateColumns:'repeat('+" << N
    << "__cols+',1fr)'}\" v-model=\"" << N << "__idx\" " << qxDisabled(G) << " @input=\""
    << qxMemberEvent(G, "idx", "onclick") << "\">" << qxEnd;
  L << "<el-radio v-for=\"(t,k) in " << N << "__items\" :key=\"k\" :label=\"k\">{{t}}</el-radio>"
    << "</el-radio-group></div>" << qxTooltipClose(G) << qxEnd;
}
QX_HEAD_EXPORTS(TRadioGroup, Head)

QX_MEMBER_EXPORTS(TRadioGroup, Members)

void Event(TRadioGroup* G, const nlohmann::ordered_json& ACommand) {
  if (qxEventName(ACommand) != "onclick")
    return;
  const int Index = qxEventInt(ACommand);
  if (Index < 0 || Index >= G->Items.Count())
    return;
  G->ItemIndex = Index;
  qxFire(G->OnClick, G);
}
QX_EVENT_EXPORTS(TRadioGroup, Event)
