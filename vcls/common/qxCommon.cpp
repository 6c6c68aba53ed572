#include "qxCommon.h"

#include <charconv>
#include <cmath>
#include <cstring>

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

// Fixed-size binary pieces of a change record.

// The face as one quoted CSS family name, or nothing. The page's style sheet puts it before the
// fallbacks (qxBaseStyle), so each control's member carries only the face.
void AppendCssFontFamily(std::string& AOut, std::string_view AName) {
  // The value reaches the page as data, never as markup; quotes and the like are dropped only
  // so that it stays one valid CSS family name.
  const size_t Start = AOut.size();
  AOut += '"';
  for (char C : AName)
    if (static_cast<unsigned char>(C) >= 0x20 && C != '"' && C != '\'' && C != '\\' && C != ';' &&
        C != '{' && C != '}' && C != '<' && C != '>')
      AOut += C;
  if (AOut.size() == Start + 1)
    AOut.resize(Start);
  else
    AOut += '"';
}

} // namespace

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

TqxMembers::TqxMembers(TqxOutput AOutput, std::string& AOut) : FOutput(AOutput), FOut(AOut) {
  if (FOutput == TqxOutput::Data || FOutput == TqxOutput::Statements)
    FOut += '[';
  FTarget = FOutput == TqxOutput::Method || FOutput == TqxOutput::DataLines ? &FOut : &FLine;
}

void TqxMembers::Finish() {
  if (FOutput == TqxOutput::Data || FOutput == TqxOutput::Statements)
    FOut += ']';
  if (FOutput == TqxOutput::State) {
    const uint64_t Record = FRecord.Value();
    FOut.append(reinterpret_cast<const char*>(&Record), sizeof Record);
  }
}

bool TqxMembers::Begin(const TComponent* AComponent, std::string_view AProp, TKind AKind,
                       bool APageOnly) {
  if (APageOnly && FOutput != TqxOutput::Data && FOutput != TqxOutput::DataLines)
    return false;
  if (FOutput == TqxOutput::State) {
    // Names are checked when the statements are written; a record only has to tell states
    // apart, and it is made for every component on every request.
    if (AComponent != FLast) {
      FRecord.Add(uint64_t{'N'});
      FRecord.Add(AComponent->Name);
      FLast = AComponent;
    }
    FRecord.Add(uint64_t{static_cast<unsigned char>(AKind)});
    FRecord.Add(AProp);
    return true;
  }
  const std::string& Name = AComponent == FLast ? FLast->Name : qxCheckedName(AComponent);
  switch (FOutput) {
  case TqxOutput::State:
    break;
  case TqxOutput::Data:
    FLine.clear();
    [[fallthrough]];
  case TqxOutput::DataLines:
    FTarget->append(Name);
    FTarget->append("__");
    FTarget->append(AProp);
    *FTarget += ':';
    break;
  case TqxOutput::Statements:
  case TqxOutput::Method:
    if (FOutput == TqxOutput::Statements)
      FLine.clear();
    FTarget->append("this.");
    FTarget->append(Name);
    FTarget->append("__");
    FTarget->append(AProp);
    *FTarget += '=';
    break;
  }
  FLast = AComponent;
  return true;
}

void TqxMembers::AppendLiteral(std::string_view AText) {
  qxAppendJsonString(*FTarget, AText, true);
}

void TqxMembers::End() {
  switch (FOutput) {
  case TqxOutput::State:
    return;
  case TqxOutput::Method:
    FOut += ';';
    FOut += '\0';
    return;
  case TqxOutput::DataLines:
    FOut += ',';
    FOut += '\0';
    return;
  case TqxOutput::Data:
  case TqxOutput::Statements:
    FLine += FOutput == TqxOutput::Data ? ',' : ';';
    if (!FFirst)
      FOut += ',';
    FFirst = false;
    qxAppendJsonString(FOut, FLine);
    return;
  }
}

void TqxMembers::Add(const TComponent* AComponent, std::string_view AProp, std::string_view AText) {
  if (!Begin(AComponent, AProp, kText, false))
    return;
  if (FOutput == TqxOutput::State)
    FRecord.Add(AText);
  else
    AppendLiteral(AText);
  End();
}

void TqxMembers::AddJson(const TComponent* AComponent, std::string_view AProp,
                         std::string_view AJson) {
  if (!Begin(AComponent, AProp, kJson, false))
    return;
  if (FOutput == TqxOutput::State)
    FRecord.Add(AJson);
  else
    FTarget->append(AJson);
  End();
}

void TqxMembers::AddPageOnly(const TComponent* AComponent, std::string_view AProp,
                             std::string_view AText) {
  if (!Begin(AComponent, AProp, kText, true))
    return;
  AppendLiteral(AText);
  End();
}

void TqxMembers::Add(const TComponent* AComponent, std::string_view AProp, bool AValue) {
  if (!Begin(AComponent, AProp, kBool, false))
    return;
  if (FOutput == TqxOutput::State)
    FRecord.Add(uint64_t{AValue});
  else
    *FTarget += AValue ? "true" : "false";
  End();
}

void TqxMembers::AddInt(const TComponent* AComponent, std::string_view AProp, int64_t AValue) {
  if (!Begin(AComponent, AProp, kInt, false))
    return;
  if (FOutput == TqxOutput::State)
    FRecord.Add(static_cast<uint64_t>(AValue));
  else
    qxAppendInt(*FTarget, AValue);
  End();
}

void TqxMembers::AddPx(const TComponent* AComponent, std::string_view AProp, int32_t AValue) {
  if (!Begin(AComponent, AProp, kPx, false))
    return;
  if (FOutput == TqxOutput::State) {
    FRecord.Add(static_cast<uint64_t>(AValue));
  } else {
    *FTarget += '"';
    qxAppendInt(*FTarget, AValue);
    *FTarget += "px\"";
  }
  End();
}

void TqxMembers::AddColor(const TComponent* AComponent, std::string_view AProp, TColor AColor,
                          TColor ADefault) {
  if (!Begin(AComponent, AProp, kColor, false))
    return;
  if (FOutput == TqxOutput::State) {
    FRecord.Add(static_cast<uint64_t>(static_cast<uint32_t>(AColor)) << 32 |
                static_cast<uint32_t>(ADefault));
  } else if (AColor == ADefault || AColor == clNone || AColor == clDefault) {
    *FTarget += "\"\"";
  } else {
    *FTarget += '"';
    *FTarget += ColorToHtml(AColor);
    *FTarget += '"';
  }
  End();
}

void TqxMembers::AddFontFamily(const TComponent* AComponent, std::string_view AProp,
                               std::string_view AName) {
  if (!Begin(AComponent, AProp, kFamily, false))
    return;
  if (FOutput == TqxOutput::State) {
    FRecord.Add(AName);
  } else {
    FScratch.clear();
    AppendCssFontFamily(FScratch, AName);
    AppendLiteral(FScratch);
  }
  End();
}

void TqxMembers::AddFontSize(const TComponent* AComponent, std::string_view AProp, int APoints) {
  if (!Begin(AComponent, AProp, kSize, false))
    return;
  if (FOutput == TqxOutput::State) {
    FRecord.Add(static_cast<uint64_t>(APoints));
  } else {
    *FTarget += '"';
    if (APoints != 0) {
      qxAppendInt(*FTarget, APoints > 0 ? std::lround(APoints * 96.0 / 72.0) : -int64_t{APoints});
      *FTarget += "px";
    }
    *FTarget += '"';
  }
  End();
}

void TqxMembers::AddRecord(const TComponent* AComponent, const void* AData, size_t ASize) {
  if (!Recording() || !Begin(AComponent, {}, kRecord, false))
    return;
  FRecord.Add(std::string_view(static_cast<const char*>(AData), ASize));
}

void qxAddControlMembers(TqxMembers& AMembers, const TControl* AControl, unsigned ASet,
                         TColor ADefaultColor) {
  const TFont& F = AControl->Font;
  if (AMembers.Recording()) {
    // Snapshots record every control of a form on every request: one piece instead of a dozen
    // members, holding everything the members below are made of.
    const int32_t Inputs[] = {AControl->Left,
                              AControl->Top,
                              AControl->Width,
                              AControl->Height,
                              AControl->Visible,
                              (ASet & qmEnabled) && EffectiveEnabled(AControl),
                              static_cast<int32_t>(ASet),
                              ASet & qmColor ? AControl->Color : 0,
                              ASet & qmColor ? ADefaultColor : 0,
                              ASet & qmFont ? F.Size : 0,
                              ASet & qmFont ? F.Color : 0,
                              ASet & qmFont ? F.Style : 0};
    AMembers.AddRecord(AControl, Inputs, sizeof Inputs);
    if (ASet & qmFont)
      AMembers.AddRecord(AControl, F.Name.data(), F.Name.size());
    if (ASet & qmHint) {
      const std::string& Hint = qxShownHint(AControl);
      AMembers.AddRecord(AControl, Hint.data(), Hint.size());
    }
    return;
  }
  AMembers.AddPx(AControl, "lef", AControl->Left);
  AMembers.AddPx(AControl, "top", AControl->Top);
  AMembers.AddPx(AControl, "wid", AControl->Width);
  AMembers.AddPx(AControl, "hei", AControl->Height);
  AMembers.Add(AControl, "vis", AControl->Visible);
  if (ASet & qmEnabled)
    AMembers.Add(AControl, "ena", EffectiveEnabled(AControl));
  if (ASet & qmColor)
    AMembers.AddColor(AControl, "col", AControl->Color, ADefaultColor);
  if (ASet & qmFont) {
    AMembers.AddFontFamily(AControl, "fnt", F.Name);
    AMembers.AddFontSize(AControl, "fsz", F.Size);
    AMembers.AddColor(AControl, "fcl", F.Color, clWindowText);
    AMembers.Add(AControl, "fwt", F.Style & fsBold ? "bold" : "");
    AMembers.Add(AControl, "fsl", F.Style & fsItalic ? "italic" : "");
    const bool Under = F.Style & fsUnderline, Strike = F.Style & fsStrikeOut;
    AMembers.Add(AControl, "fdc",
                 Under ? (Strike ? "underline line-through" : "underline")
                       : (Strike ? "line-through" : ""));
  }
  if (ASet & qmHint)
    AMembers.Add(AControl, "hnt", qxShownHint(AControl));
}

const std::string& qxShownHint(const TControl* AControl) {
  static const std::string None;
  return AControl->ShowHint ? AControl->Hint : None;
}

TqxLines& operator<<(TqxLines& L, const TqxTooltipOpen& T) {
  L << "<qx-tip :c=\"" << qxMember(T.Control, "hnt") << '"';
  if (!T.TabIndex.empty())
    L << " :t=\"" << T.TabIndex << '"';
  return L << '>';
}

TqxLines& operator<<(TqxLines& L, const TqxTooltipClose&) {
  return L << "</qx-tip>";
}

TqxLines& operator<<(TqxLines& L, TqxEnd) {
  return L << '\0';
}

TqxLines& operator<<(TqxLines& L, const TqxMemberRef& M) {
  return L << qxCheckedName(M.Component) << "__" << M.Prop;
}

TqxLines& operator<<(TqxLines& L, const TqxControlAttrs& A) {
  const std::string& N = qxCheckedName(A.Control);
  auto Bind = [&](std::string_view Key, std::string_view Prop) { L << Key << N << "__" << Prop; };
  // data-qx names the component for style sheets and tests; Element passes it on to the
  // element that carries the control's value (the <input> of an el-input).
  L << " data-qx=\"" << N << "\" class=\"qx-ctl";
  if (!A.Class.empty())
    L << ' ' << A.Class;
  Bind("\" v-show=\"", "vis");
  Bind("\" :style=\"{left:", "lef");
  Bind(",top:", "top");
  Bind(",width:", "wid");
  Bind(",height:", "hei");
  const bool Vars = A.Set & qmColorVars;
  if (A.Set & qmColor)
    Bind(Vars ? ",'--qx-bg':" : ",backgroundColor:", "col");
  if (A.Set & qmFont) {
    Bind(",'--qx-ff':", "fnt");
    Bind(",fontSize:", "fsz");
    Bind(Vars ? ",'--qx-fc':" : ",color:", "fcl");
    Bind(",fontWeight:", "fwt");
    Bind(",fontStyle:", "fsl");
    Bind(",textDecoration:", "fdc");
  }
  return L << "}\"";
}

TqxLines& operator<<(TqxLines& L, const TqxDisabled& D) {
  return L << ":disabled=\"!" << qxMember(D.Control, "ena") << '"';
}

TqxLines& operator<<(TqxLines& L, const TqxEventCall& E) {
  const std::string& N = qxCheckedName(E.Component);
  L << "qxevent(0,'" << N << "','";
  if (E.ValueExpr.empty())
    L << "this." << N << "__" << E.ValueProp;
  else
    L << E.ValueExpr;
  return L << "','" << E.Event << "',[!handle!])";
}

int qxRowChunkSize(int ACount) {
  int Size = 16;
  while (static_cast<int64_t>(Size) * qxRowChunks < ACount)
    Size *= 2;
  return Size;
}

std::string_view qxRowChunkName(int AChunk) {
  static const auto Names = [] {
    std::vector<std::string> N;
    for (int K = 0; K < qxRowChunks; ++K)
      N.push_back("r" + std::to_string(K));
    return N;
  }();
  return Names.at(static_cast<size_t>(AChunk));
}

void qxAppendTextArray(std::string& AOut, const std::vector<std::string>& ATexts) {
  qxAppendTextArray(AOut, ATexts.begin(), ATexts.end());
}

TqxLines& operator<<(TqxLines& L, const TqxVisibleRows& V) {
  // Only the rows in view (and one more) exist in the document, so ten thousand rows cost what
  // a screenful does. Template elements bind the first row in view, then each row's index.
  const std::string& N = qxCheckedName(V.Component);
  const std::string H = std::to_string(V.RowHeight);
  return L << "<template v-for=\"f in [Math.floor(" << N << "__sy/" << H << ")]\">"
           << "<template v-for=\"k in Math.max(0,Math.min(" << N << "__n-f,Math.ceil((parseInt("
           << N << "__hei)-" << std::to_string(V.Extra) << ")/" << H << ")+1))\">"
           << "<template v-for=\"i in [f+k-1]\">";
}

TqxLines& operator<<(TqxLines& L, const TqxRow& R) {
  const std::string& N = qxCheckedName(R.Component);
  return L << "$data['" << N << "__r'+Math.floor(i/" << N << "__cs)][i%" << N << "__cs]";
}

std::string qxLinesArray(std::string_view ALines) {
  std::string Out;
  Out.reserve(ALines.size() + 16);
  Out += '[';
  for (size_t Begin = 0, At; Begin < ALines.size(); Begin = At + 1) {
    At = ALines.find('\0', Begin);
    if (At == std::string_view::npos)
      At = ALines.size(); // an unended last line still counts
    if (Begin)
      Out += ',';
    qxAppendJsonString(Out, ALines.substr(Begin, At - Begin));
  }
  Out += ']';
  return Out;
}

std::string_view qxBaseStyle() {
  // Element sets no body font, and inputs keep the browser's own font unless told to inherit.
  return "<style>"
         "body{font-family:\"Helvetica Neue\",Helvetica,\"PingFang SC\",\"Hiragino Sans GB\","
         "\"Microsoft YaHei\",Arial,sans-serif;color:#606266}"
         // Desktop fonts such as Tahoma are often missing here; the fallbacks keep a sans-serif
         // face. A control without a face of its own (--qx-ff unset) inherits its parent's.
         ".qx-ctl{position:absolute;box-sizing:border-box;margin:0;font-family:var(--qx-ff),"
         "\"Helvetica Neue\",Helvetica,\"PingFang SC\",\"Hiragino Sans GB\",\"Microsoft YaHei\","
         "Arial,sans-serif}"
         ".qx-disabled{color:#C0C4CC!important;cursor:not-allowed}"
         // A control given no width or height takes no room, as on the desktop, although the
         // theme pads and borders its element (it still answers its keys, a hidden Cancel
         // button its Escape). The bounds are inline styles, which the browser writes so.
         ".qx-ctl[style*=\"width: 0px\"],.qx-ctl[style*=\"height: 0px\"]{padding:0!important;"
         "border:0!important;min-width:0!important;min-height:0!important;"
         "overflow:hidden!important}"
         "</style>";
}

std::string_view qxBaseScript() {
  // Every control's tooltip is there, hint or not, so its markup is short: the settings all
  // share, switched off while the hint is empty. A tabindex that is no number keeps the
  // element's own focus behaviour and TabOrder; el-tooltip would make it a tab stop of its own.
  // A control whose element is itself its tab stop (a radio button) names its tabindex in t.
  return "<script>Vue.component(\"qx-tip\",{functional:true,props:{c:String,t:Number},"
         "render:function(h,x){return h(\"el-tooltip\",{props:{content:x.props.c,"
         "disabled:!x.props.c,placement:\"top\",openDelay:400,tabindex:x.props.t==null?null:"
         "x.props.t}},x.children)}})"
         "</script>";
}

void qxAppendStyleExtra(std::string& AOut, std::string_view AStyle) {
  AOut.append(qxBaseStyle()) += '\0';
  AOut.append(qxBaseScript()) += '\0';
  AOut.append(AStyle) += '\0';
}

nlohmann::ordered_json qxParseCommand(const std::string& AData) {
  auto Command = nlohmann::ordered_json::parse(AData);
  if (!Command.is_object())
    throw std::invalid_argument("event command is not a JSON object");
  return Command;
}

const nlohmann::ordered_json& qxCheckCommand(const nlohmann::ordered_json& ACommand) {
  if (!ACommand.is_object())
    throw std::invalid_argument("event command is not a JSON object");
  return ACommand;
}

bool qxIsKeystroke(const nlohmann::ordered_json& ACommand) {
  const auto* E = qxFindMember(ACommand, "e");
  return E && E->is_string() && E->get_ref<const std::string&>() == "onchange";
}

std::string qxEventName(const nlohmann::ordered_json& ACommand) {
  const auto* E = qxFindMember(ACommand, "e");
  return E ? LowerCase(qxJsonToText(*E)) : "";
}

int qxEventInt(const nlohmann::ordered_json& ACommand) {
  const std::string V = qxEventValue(ACommand);
  int Result = 0;
  const auto R = std::from_chars(V.data(), V.data() + V.size(), Result);
  if (V.empty() || R.ec != std::errc() || R.ptr != V.data() + V.size())
    throw std::invalid_argument("event value \"" + V + "\" is no integer");
  return Result;
}

std::string qxEventValue(const nlohmann::ordered_json& ACommand) {
  return JSUnescape(qxReadText(ACommand, "v"));
}

} // namespace tarvo
