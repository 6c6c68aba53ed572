// Renderer of TUpload: a hidden file input behind a button that opens it, and a button that
// posts the chosen file. Both go through the page's own upload methods, which report the
// choice ("getfilename") and the finished upload ("onenddock").
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmFont;

void Members(TqxMembers& M, TUpload* U) {
  qxAddControlMembers(M, U, Set);
  M.Add(U, "cap", U->Caption);
}

// The form whose bag the upload's stored name lands in: the page's form, which owns the
// control directly or through an embedded form.
TCustomForm* OwnerForm(TComponent* AComponent) {
  for (TComponent* C = AComponent->Owner(); C; C = C->Owner())
    if (auto* F = dynamic_cast<TCustomForm*>(C))
      return F;
  throw std::invalid_argument("upload " + AComponent->Name + " belongs to no form");
}

} // namespace

// Element spaces neighbouring buttons and fixes their font; here they share the control's
// box and take its font.
QX_STYLE_EXTRA_EXPORTS("<style>.qx-upload{display:flex}.qx-upload .el-button{height:100%;margin:0;"
                       "padding:0 8px;font:inherit;overflow:hidden;text-overflow:ellipsis}"
                       ".qx-upload .qx-upload-choose{flex:1;min-width:0}"
                       ".qx-upload .el-button+.el-button{margin-left:4px}</style>")

void Head(TqxLines& L, TUpload* U) {
  const std::string& N = qxCheckedName(U);
  L << "<div" << qxAttrs(U, Set, "qx-upload") << '>' << qxEnd;
  // A plain element, so its closing tag is harmless and keeps every tag closed.
  L << "<input type=\"file\" id=\"" << N
    << "__inp\" style=\"display:none\" @change=\"qxInputChange('" << N << "')\"></input>" << qxEnd;
  L << "<el-button class=\"qx-upload-choose\" " << qxDisabled(U) << " @click=\"qxInputClick('" << N
    << "__inp')\">{{" << qxMember(U, "cap") << "}}</el-button>" << qxEnd;
  L << "<el-button type=\"primary\" " << qxDisabled(U) << " @click=\"qxInputSubmit('" << N
    << "')\">Upload</el-button>" << qxEnd;
  L << "</div>" << qxEnd;
}
QX_HEAD_EXPORTS(TUpload, Head)

QX_MEMBER_EXPORTS(TUpload, Members)

void Event(TUpload* U, const nlohmann::ordered_json& ACommand) {
  const std::string Name = qxEventName(ACommand);
  if (Name == "getfilename") {
    U->ChosenName = qxEventValue(ACommand);
    U->Caption = U->ChosenName;
    qxFire(U->OnChange, U);
  } else if (Name == "onenddock") {
    U->FileName = qxGetProp(OwnerForm(U), "__upload");
    qxFire(U->OnEndDock, U);
  }
}
QX_EVENT_EXPORTS(TUpload, Event)
