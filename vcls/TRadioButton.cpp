// Renderer of TRadioButton: an el-radio checked while __chk is true. Checking one unchecks its
// siblings on the server; their own members carry that to the page.
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmHint;

void Members(TqxMembers& M, TRadioButton* R) {
  qxAddControlMembers(M, R, Set);
  M.Add(R, "cap", R->Caption);
  M.Add(R, "chk", R->Checked());
}

} // namespace

QX_STYLE_EXTRA_EXPORTS(
    "<style>.el-radio.qx-ctl{display:flex;align-items:center;margin:0}"
    ".el-radio.qx-ctl .el-radio__label{font-size:inherit;padding-left:6px}"
    "</style>"
    // The theme's aria-checked is a boolean, which Vue drops while false: each radio says its
    // state as text once it is drawn.
    "<script>Vue.mixin({mounted:function(){qxAriaRadio(this)},"
    "updated:function(){qxAriaRadio(this)}});function qxAriaRadio(c){if(c.$options.name==="
    "\"ElRadio\")c.$el.setAttribute(\"aria-checked\",String(c.model===c.label))}</script>")

// The radio's element is its tab stop (unless disabled), so the tooltip gives it that tabindex.
// The theme reports Space as "input" only, a click as both: "input" is the one event that
// covers each once.
void Head(TqxLines& L, TRadioButton* R) {
  const std::string& N = qxCheckedName(R);
  L << qxTooltipOpen(R, N + "__ena?0:-1") << "<el-radio" << qxAttrs(R, Set) << ' ' << qxDisabled(R)
    << " :value=\"" << N << "__chk\" :label=\"true\" @input=\"" << N << "__chk=true;"
    << qxEvent(R, "true", "onclick") << "\">{{" << qxMember(R, "cap") << "}}</el-radio>"
    << qxTooltipClose(R) << qxEnd;
}
QX_HEAD_EXPORTS(TRadioButton, Head)

QX_MEMBER_EXPORTS(TRadioButton, Members)

void Event(TRadioButton* R, const nlohmann::ordered_json& ACommand) {
  if (qxEventName(ACommand) == "onclick" && qxEventValue(ACommand) == "true")
    R->SetChecked(true);
}
QX_EVENT_EXPORTS(TRadioButton, Event)
