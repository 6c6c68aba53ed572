#include "qxCommon.h"

#include <cmath>

namespace tarvo {

namespace {

bool IsAsciiLetter(char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}
bool IsAsciiDigit(char C) {
  return C >= '0' && C <= '9';
}

// A control counts as enabled only when every parent up to the form is; the page has no
// container that disables its children, so each child carries the combined state.
bool EffectiveEnabled(const TControl* AControl) {
  for (const TControl* C = AControl; C; C = C->Parent())
    if (!C->Enabled)
      return false;
  return true;
}

std::string Px(int32_t AValue) {
  return std::to_string(AValue) + "px";
}

std::string CssColor(TColor AColor, TColor ADefaultColor) {
  if (AColor == ADefaultColor || AColor == clNone || AColor == clDefault)
    return "";
  return ColorToHtml(AColor);
}

std::string CssFontFamily(std::string_view AName) {
  // The value reaches the page as data, never as markup; quotes and the like are dropped only
  // so that the family list stays one valid CSS value.
  std::string Family;
  for (char C : AName)
    if (static_cast<unsigned char>(C) >= 0x20 && C != '"' && C != '\'' && C != '\\' && C != ';' &&
        C != '{' && C != '}' && C != '<' && C != '>')
      Family += C;
  // Desktop fonts such as Tahoma are often missing here; the fallbacks keep a sans-serif face.
  const char* Fallback = "\"Helvetica Neue\", Helvetica, \"PingFang SC\", \"Hiragino Sans GB\", "
                         "\"Microsoft YaHei\", Arial, sans-serif";
  if (Family.empty())
    return Fallback;
  return "\"" + Family + "\", " + Fallback;
}

std::string CssFontSize(int APoints) {
  if (APoints > 0)
    return Px(static_cast<int32_t>(std::lround(APoints * 96.0 / 72.0)));
  if (APoints < 0) // a negative size is the character height in pixels
    return Px(-APoints);
  return "";
}

} // namespace

std::string qxLiteral(const TqxValue& AValue) {
  if (const auto* S = std::get_if<std::string>(&AValue))
    return qxJsonString(*S);
  if (const auto* B = std::get_if<bool>(&AValue))
    return *B ? "true" : "false";
  return std::to_string(std::get<int64_t>(AValue));
}

// Vue does not proxy data members that start with "_" or "$", so neither may a name.
bool qxIsIdentifier(std::string_view AName) {
  if (AName.empty() || !IsAsciiLetter(AName[0]))
    return false;
  for (char C : AName)
    if (!IsAsciiLetter(C) && !IsAsciiDigit(C) && C != '_')
      return false;
  return true;
}

const std::string& qxCheckedName(const TComponent* AComponent) {
  if (!qxIsIdentifier(AComponent->Name))
    throw std::invalid_argument("component name \"" + AComponent->Name + "\" of class " +
                                std::string(AComponent->ClassName()) +
                                " is not usable in a page (a letter, then letters, digits, _)");
  return AComponent->Name;
}

std::string qxMemberName(const TComponent* AComponent, std::string_view AProp) {
  std::string Result = qxCheckedName(AComponent);
  Result += "__";
  Result += AProp;
  return Result;
}

void TqxMembers::Add(const TComponent* AComponent, std::string_view AProp, TqxValue AValue) {
  FMembers.push_back({qxMemberName(AComponent, AProp), qxLiteral(AValue), false});
}

void TqxMembers::AddPageOnly(const TComponent* AComponent, std::string_view AProp,
                             TqxValue AValue) {
  FMembers.push_back({qxMemberName(AComponent, AProp), qxLiteral(AValue), true});
}

std::string TqxMembers::Data() const {
  std::vector<std::string> Lines;
  Lines.reserve(FMembers.size());
  for (const TMember& M : FMembers)
    Lines.push_back(M.Name + ":" + M.Literal + ",");
  return qxArray(Lines);
}

std::string TqxMembers::Statements() const {
  std::vector<std::string> Lines;
  Lines.reserve(FMembers.size());
  for (const TMember& M : FMembers)
    if (!M.PageOnly)
      Lines.push_back("this." + M.Name + "=" + M.Literal + ";");
  return qxArray(Lines);
}

void qxAddControlMembers(TqxMembers& AMembers, const TControl* AControl, unsigned ASet,
                         TColor ADefaultColor) {
  AMembers.Add(AControl, "lef", Px(AControl->Left));
  AMembers.Add(AControl, "top", Px(AControl->Top));
  AMembers.Add(AControl, "wid", Px(AControl->Width));
  AMembers.Add(AControl, "hei", Px(AControl->Height));
  AMembers.Add(AControl, "vis", AControl->Visible);
  if (ASet & qmEnabled)
    AMembers.Add(AControl, "ena", EffectiveEnabled(AControl));
  if (ASet & qmColor)
    AMembers.Add(AControl, "col", CssColor(AControl->Color, ADefaultColor));
  if (ASet & qmFont) {
    const TFont& F = AControl->Font;
    AMembers.Add(AControl, "fnt", CssFontFamily(F.Name));
    AMembers.Add(AControl, "fsz", CssFontSize(F.Size));
    AMembers.Add(AControl, "fcl", CssColor(F.Color, clWindowText));
    AMembers.Add(AControl, "fwt", std::string(F.Style & fsBold ? "bold" : ""));
    AMembers.Add(AControl, "fsl", std::string(F.Style & fsItalic ? "italic" : ""));
    std::string Decoration;
    if (F.Style & fsUnderline)
      Decoration = "underline";
    if (F.Style & fsStrikeOut)
      Decoration += Decoration.empty() ? "line-through" : " line-through";
    AMembers.Add(AControl, "fdc", Decoration);
  }
}

std::string qxControlAttrs(const TControl* AControl, unsigned ASet, std::string_view AClass) {
  auto M = [&](std::string_view Prop) { return qxMemberName(AControl, Prop); };
  std::string Style =
      "{left:" + M("lef") + ",top:" + M("top") + ",width:" + M("wid") + ",height:" + M("hei");
  const bool Vars = ASet & qmColorVars;
  if (ASet & qmColor)
    Style += (Vars ? ",'--qx-bg':" : ",backgroundColor:") + M("col");
  if (ASet & qmFont)
    Style += ",fontFamily:" + M("fnt") + ",fontSize:" + M("fsz") +
             (Vars ? ",'--qx-fc':" : ",color:") + M("fcl") + ",fontWeight:" + M("fwt") +
             ",fontStyle:" + M("fsl") + ",textDecoration:" + M("fdc");
  Style += "}";

  // data-qx names the component for style sheets and tests; Element passes it on to the
  // element that carries the control's value (the <input> of an el-input).
  std::string Result = " data-qx=\"" + qxCheckedName(AControl) + "\" class=\"qx-ctl";
  if (!AClass.empty()) {
    Result += ' ';
    Result += AClass;
  }
  Result += "\" v-show=\"" + M("vis") + "\" :style=\"" + Style + "\"";
  return Result;
}

std::string qxDisabledAttr(const TControl* AControl) {
  return ":disabled=\"!" + qxMemberName(AControl, "ena") + "\"";
}

std::string qxEventCall(const TComponent* AComponent, std::string_view AValueExpr,
                        std::string_view AEvent) {
  std::string Result = "qxevent(0,'" + qxCheckedName(AComponent) + "','";
  Result += AValueExpr;
  Result += "','";
  Result += AEvent;
  Result += "',[!handle!])";
  return Result;
}

std::string qxBaseStyle() {
  // Element sets no body font, and inputs keep the browser's own font unless told to inherit.
  return "<style>"
         "body{font-family:\"Helvetica Neue\",Helvetica,\"PingFang SC\",\"Hiragino Sans GB\","
         "\"Microsoft YaHei\",Arial,sans-serif;color:#606266}"
         ".qx-ctl{position:absolute;box-sizing:border-box;margin:0}"
         ".qx-disabled{color:#C0C4CC!important;cursor:not-allowed}"
         "</style>";
}

std::string qxArray(const std::vector<std::string>& ALines) {
  // Written directly: building a JSON document only to dump it cost a quarter of every event.
  size_t Size = 2;
  for (const std::string& L : ALines)
    Size += L.size() + 8;
  std::string Out;
  Out.reserve(Size);
  Out += '[';
  for (size_t I = 0; I < ALines.size(); ++I) {
    if (I)
      Out += ',';
    qxAppendJsonString(Out, ALines[I]);
  }
  Out += ']';
  return Out;
}

nlohmann::ordered_json qxParseCommand(const std::string& AData) {
  auto Command = nlohmann::ordered_json::parse(AData);
  if (!Command.is_object())
    throw std::invalid_argument("event command is not a JSON object");
  return Command;
}

std::string qxEventName(const nlohmann::ordered_json& ACommand) {
  const auto* E = qxFindMember(ACommand, "e");
  return E ? LowerCase(qxJsonToText(*E)) : "";
}

std::string qxEventValue(const nlohmann::ordered_json& ACommand) {
  return JSUnescape(qxReadText(ACommand, "v"));
}

} // namespace tarvo
