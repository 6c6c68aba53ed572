// Renderer of TMemo: an el-input of type textarea; its text travels with "\n" line breaks.
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmColorVars;

void Members(TqxMembers& M, TMemo* Memo) {
  qxAddControlMembers(M, Memo, Set, clWindow);
  M.Add(Memo, "rdo", Memo->ReadOnly);
  M.Add(Memo, "txt", Memo->Text());
}

} // namespace

QX_EXPORT std::string qxGetExtra(TComponent*) {
  return qxArray({qxBaseStyle(),
                  "<style>.qx-ctl .el-textarea__inner{height:100%;padding:4px 6px;resize:none;"
                  "font:inherit;text-decoration:inherit;color:var(--qx-fc,#606266);"
                  "background-color:var(--qx-bg,#FFF)}</style>"});
}

QX_EXPORT std::string qxGetHead(TComponent* ACtrl) {
  auto* Memo = qxCast<TMemo>(ACtrl);
  const std::string Txt = qxMemberName(Memo, "txt");
  return qxArray({"<el-input type=\"textarea\"" + qxControlAttrs(Memo, Set) + " " +
                  qxDisabledAttr(Memo) + " :readonly=\"" + qxMemberName(Memo, "rdo") + "\"" +
                  (Memo->WordWrap ? "" : " wrap=\"off\"") + " v-model=\"" + Txt + "\" @input=\"" +
                  qxEventCall(Memo, "this." + Txt, "onchange") + "\"></el-input>"});
}

QX_MEMBER_EXPORTS(TMemo, Members)

QX_EXPORT std::string qxGetEvent(TComponent* ACtrl, const std::string& AData) {
  auto* Memo = qxCast<TMemo>(ACtrl);
  const auto Command = qxParseCommand(AData);
  if (qxEventName(Command) == "onchange") {
    Memo->SetText(qxEventValue(Command));
    if (Memo->OnChange)
      Memo->OnChange(Memo);
  }
  return qxEmptyArray();
}
