// What the standard renderers share: page member naming, literal encoding, the common members
// of a control (bounds, visibility, enabled state, colour, font), their bindings in the markup,
// the base style sheet and the reading of event commands.
#pragma once

#include "Vcl.h"
#include "qxHash.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace tarvo {

// Component names become script identifiers and attribute texts, so only identifiers qualify.
bool qxIsIdentifier(std::string_view AName);
// AComponent's Name; throws std::invalid_argument for a name that is no identifier.
const std::string& qxCheckedName(const TComponent* AComponent);

// What a TqxMembers writes of the members a renderer adds.
enum class TqxOutput {
  Data,       // JSON array of data-object lines: ["Button1__cap:\"OK\",", ...]
  Statements, // JSON array of statements: ["this.Button1__cap=\"OK\";", ...]
  Method,     // the same statements, each followed by a NUL byte
  DataLines,  // the data-object lines, each followed by a NUL byte
  State,      // a record of the members' inputs (8 bytes, a hash): equal records, equal statements
};

// The ordered page members of one component (and of its parts, such as menu items). The data
// object, the state statements and the change record all come from one list of Add calls, so
// they cannot drift apart. Values are passed raw and formatted only for text output, which
// keeps the change record cheap.
class TqxMembers {
public:
  TqxMembers(TqxOutput AOutput, std::string& AOut);
  TqxMembers(const TqxMembers&) = delete;
  TqxMembers& operator=(const TqxMembers&) = delete;

  void Add(const TComponent* AComponent, std::string_view AProp, std::string_view AText);
  void Add(const TComponent* AComponent, std::string_view AProp, const char* AText) {
    Add(AComponent, AProp, std::string_view(AText));
  }
  void Add(const TComponent* AComponent, std::string_view AProp, bool AValue);
  void AddInt(const TComponent* AComponent, std::string_view AProp, int64_t AValue);
  // AValue pixels: "12px".
  void AddPx(const TComponent* AComponent, std::string_view AProp, int32_t AValue);
  // "#RRGGBB", or "" for ADefault, clNone and clDefault (the theme's own colour stays).
  void AddColor(const TComponent* AComponent, std::string_view AProp, TColor AColor,
                TColor ADefault);
  // The face as a quoted CSS family name ("" for none); the style sheet adds the fallbacks.
  void AddFontFamily(const TComponent* AComponent, std::string_view AProp, std::string_view AName);
  // Points as pixels at 96 dpi; a negative size is the height in pixels; 0 gives "".
  void AddFontSize(const TComponent* AComponent, std::string_view AProp, int APoints);
  // AJson is a JSON value the caller wrote, safe inside a <script> element (string literals
  // from qxAppendJsonString with AForScript).
  void AddJson(const TComponent* AComponent, std::string_view AProp, std::string_view AJson);
  // A member the page keeps for itself: in the data object, never in the statements.
  void AddPageOnly(const TComponent* AComponent, std::string_view AProp, std::string_view AText);

  // Closes the JSON array of the text outputs; writes the change record.
  void Finish();

  // For the change record, code may write its inputs in one piece instead of member by member:
  // when Recording(), AddRecord takes bytes that determine the members the code would add.
  bool Recording() const { return FOutput == TqxOutput::State; }
  void AddRecord(const TComponent* AComponent, const void* AData, size_t ASize);

private:
  enum TKind : char {
    kText = 't',
    kBool = 'b',
    kInt = 'i',
    kPx = 'p',
    kColor = 'c',
    kFamily = 'f',
    kSize = 's',
    kRecord = 'r',
    kJson = 'j'
  };
  // Writes what precedes the value; false when this output takes no such member.
  bool Begin(const TComponent* AComponent, std::string_view AProp, TKind AKind, bool APageOnly);
  void AppendLiteral(std::string_view AText);
  void End();

  TqxOutput FOutput;
  std::string& FOut;
  std::string FLine; // the data line or statement being built, for the JSON outputs
  std::string* FTarget = nullptr;
  std::string FScratch;
  TqxHasher FRecord; // the change record, kept as its hash
  const TComponent* FLast = nullptr;
  bool FFirst = true;
};

// A renderer's qxGetData, qxGetMethod, qxWriteState, qxWriteMethod and qxWriteData, all from one
// function
// void AFill(TqxMembers&, TClass*) that adds the component's members.
#define QX_MEMBER_EXPORTS(TClass, AFill)                                                           \
  QX_EXPORT std::string qxGetData(::tarvo::TComponent* ACtrl) {                                    \
    return ::tarvo::qxMembersText(::tarvo::TqxOutput::Data, ::tarvo::qxCast<TClass>(ACtrl),        \
                                  AFill);                                                          \
  }                                                                                                \
  QX_EXPORT std::string qxGetMethod(::tarvo::TComponent* ACtrl) {                                  \
    return ::tarvo::qxMembersText(::tarvo::TqxOutput::Statements, ::tarvo::qxCast<TClass>(ACtrl),  \
                                  AFill);                                                          \
  }                                                                                                \
  QX_EXPORT void qxWriteState(::tarvo::TComponent* ACtrl, std::string& AOut) {                     \
    ::tarvo::TqxMembers M(::tarvo::TqxOutput::State, AOut);                                        \
    AFill(M, ::tarvo::qxCast<TClass>(ACtrl));                                                      \
    M.Finish();                                                                                    \
  }                                                                                                \
  QX_EXPORT void qxWriteMethod(::tarvo::TComponent* ACtrl, std::string& AOut) {                    \
    ::tarvo::TqxMembers M(::tarvo::TqxOutput::Method, AOut);                                       \
    AFill(M, ::tarvo::qxCast<TClass>(ACtrl));                                                      \
  }                                                                                                \
  QX_EXPORT void qxWriteData(::tarvo::TComponent* ACtrl, std::string& AOut) {                      \
    ::tarvo::TqxMembers M(::tarvo::TqxOutput::DataLines, AOut);                                    \
    AFill(M, ::tarvo::qxCast<TClass>(ACtrl));                                                      \
  }

template <class T, class F> std::string qxMembersText(TqxOutput AOutput, T* AComponent, F AFill) {
  std::string Out;
  TqxMembers M(AOutput, Out);
  AFill(M, AComponent);
  M.Finish();
  return Out;
}

// Which common members a renderer's control carries.
enum TqxMemberSet : unsigned {
  qmEnabled = 1,   // __ena: the control and all its parents enabled
  qmColor = 2,     // __col: background colour, "" for the class's default colour
  qmFont = 4,      // __fnt __fsz __fcl __fwt __fsl __fdc
  qmColorVars = 8, // colours bind to --qx-bg/--qx-fc, for controls Element paints inside
  qmHint = 16,     // __hnt: the Hint while ShowHint is set, else ""; for qxTooltipOpen/Close
};

// Appends, in this order: __lef __top __wid __hei (pixels, "12px"), __vis, then as ASet asks
// __ena, __col, the font members and __hnt. A Color equal to ADefaultColor (or clNone/clDefault)
// gives "", which leaves the theme's own colour in place.
void qxAddControlMembers(TqxMembers& AMembers, const TControl* AControl, unsigned ASet,
                         TColor ADefaultColor = clBtnFace);

// --- Rows of lists and grids --------------------------------------------------------------

// Rows reach the page in a fixed number of chunk members, so that the statements of a list keep
// their count (and every later component its positions in the snapshot) however many rows it
// has: an update then carries the chunks whose rows changed and nothing else.
inline constexpr int qxRowChunks = 32;
// Rows per chunk for ACount rows: a power of two from 16 up, so that qxRowChunks chunks hold
// them all. Appending rows rarely moves a chunk boundary.
int qxRowChunkSize(int ACount);
// "r0" .. "r31".
std::string_view qxRowChunkName(int AChunk);

// Adds X__n (the row count), X__cs (rows per chunk) and X__r0 .. X__r31, each a JSON array of
// its rows; AAppendRow(std::string& AOut, int ARow) appends one row as a script-safe JSON value.
template <class F>
void qxAddRows(TqxMembers& AMembers, const TComponent* AComponent, int ACount, F AAppendRow) {
  const int Size = qxRowChunkSize(ACount);
  AMembers.AddInt(AComponent, "n", ACount);
  AMembers.AddInt(AComponent, "cs", Size);
  std::string Chunk;
  for (int K = 0; K < qxRowChunks; ++K) {
    Chunk.clear();
    Chunk += '[';
    const int First = K * Size, Last = std::min(ACount, First + Size);
    for (int R = First; R < Last; ++R) {
      if (R > First)
        Chunk += ',';
      AAppendRow(Chunk, R);
    }
    Chunk += ']';
    AMembers.AddJson(AComponent, qxRowChunkName(K), Chunk);
  }
}
// A JSON array of texts, script-safe, appended to AOut.
void qxAppendTextArray(std::string& AOut, const std::vector<std::string>& ATexts);
template <class It> void qxAppendTextArray(std::string& AOut, It ABegin, It AEnd) {
  AOut += '[';
  for (It I = ABegin; I != AEnd; ++I) {
    if (I != ABegin)
      AOut += ',';
    qxAppendJsonString(AOut, *I, true);
  }
  AOut += ']';
}

// The markup that walks the rows of a qxAddRows component that the scrolled box shows, and no
// more: opens, inside the box's scrolled content, template elements that bind the row index to
// "i" (and need qxVisibleRowsEnd after the row's markup). The box keeps its scroll offset in the
// page-only member X__sy.
struct TqxVisibleRows {
  const TComponent* Component;
  int32_t RowHeight;
  int32_t Extra; // pixels of the box that hold no rows (a heading)
};
inline TqxVisibleRows qxVisibleRows(const TComponent* AComponent, int32_t ARowHeight,
                                    int32_t AExtra = 0) {
  return {AComponent, ARowHeight, AExtra};
}
inline constexpr std::string_view qxVisibleRowsEnd = "</template></template></template>";
// The script expression of row "i" of a qxAddRows component.
struct TqxRow {
  const TComponent* Component;
};
inline TqxRow qxRow(const TComponent* AComponent) {
  return {AComponent};
}

// The text the control's tooltip shows: its Hint while ShowHint is set, else "" (no tooltip).
const std::string& qxShownHint(const TControl* AControl);

// --- Markup lines ----------------------------------------------------------------------------

// Writes the lines of a renderer's head or tail as page generation takes them: each line ended
// by a NUL byte (qxWriteHead, qxWriteTail). qxGetHead and qxGetTail make a JSON array of them.
class TqxLines {
public:
  explicit TqxLines(std::string& AOut) : FOut(AOut) {}
  TqxLines(const TqxLines&) = delete;
  TqxLines& operator=(const TqxLines&) = delete;

  TqxLines& operator<<(std::string_view AText) {
    FOut.append(AText);
    return *this;
  }
  TqxLines& operator<<(char AChar) {
    FOut += AChar;
    return *this;
  }

private:
  std::string& FOut;
};

// Pieces of markup for TqxLines, written in place without temporaries.
struct TqxEnd {}; // ends the line
inline constexpr TqxEnd qxEnd{};
struct TqxMemberRef { // "X__prop", X checked by qxCheckedName
  const TComponent* Component;
  std::string_view Prop;
};
struct TqxControlAttrs { // the markup side of the common members, for the root element
  const TControl* Control;
  unsigned Set;
  std::string_view Class;
};
struct TqxDisabled { // ":disabled=\"!X__ena\""
  const TControl* Control;
};
struct TqxEventCall { // "qxevent(0,'X','<value>','<event>',[!handle!])"
  const TComponent* Component;
  std::string_view ValueExpr; // script text, or empty for "this.X__<ValueProp>"
  std::string_view ValueProp;
  std::string_view Event;
};

inline TqxMemberRef qxMember(const TComponent* AComponent, std::string_view AProp) {
  return {AComponent, AProp};
}
// " data-qx=\"X\" class=\"qx-ctl AClass\" v-show=\"X__vis\" :style=\"{...}\"".
inline TqxControlAttrs qxAttrs(const TControl* AControl, unsigned ASet,
                               std::string_view AClass = {}) {
  return {AControl, ASet, AClass};
}
inline TqxDisabled qxDisabled(const TControl* AControl) {
  return {AControl};
}
// AValueExpr is script text that the page evaluates inside the Vue instance, such as "0".
inline TqxEventCall qxEvent(const TComponent* AComponent, std::string_view AValueExpr,
                            std::string_view AEvent) {
  return {AComponent, AValueExpr, {}, AEvent};
}
// The value text for qxEvent of a script expression over the markup's own variables (such as
// a v-for index), which the page's qxevent cannot see: the value is taken where the event
// happens and handed over as a literal.
inline std::string qxLocal(std::string_view AExpr) {
  return "'+JSON.stringify(String(" + std::string(AExpr) + "))+'";
}
// The event call whose value is the component's own page member "this.X__<AProp>".
inline TqxEventCall qxMemberEvent(const TComponent* AComponent, std::string_view AProp,
                                  std::string_view AEvent) {
  return {AComponent, {}, AProp, AEvent};
}

// A tooltip (qx-tip, an el-tooltip; the renderer's extras include qxBaseScript) around a
// control's root element, showing __hnt (so the renderer's set holds qmHint) and switched off
// while that is empty. It is there whether or not the control has a
// hint now, so that a handler setting Hint or ShowHint changes a member and not the markup:
//   L << qxTooltipOpen(C) << "<el-button ...>...</el-button>" << qxTooltipClose(C)
// The tooltip gives the root element a tabindex of its own when mounted (none that counts, so
// the element's focus stays its own); a root element that is itself the tab stop names its
// tabindex as a script expression in ATabIndex.
struct TqxTooltipOpen {
  const TControl* Control;
  std::string TabIndex;
};
struct TqxTooltipClose {
  const TControl* Control;
};
inline TqxTooltipOpen qxTooltipOpen(const TControl* AControl, std::string ATabIndex = {}) {
  return {AControl, std::move(ATabIndex)};
}
inline TqxTooltipClose qxTooltipClose(const TControl* AControl) {
  return {AControl};
}
TqxLines& operator<<(TqxLines& L, const TqxTooltipOpen& T);
TqxLines& operator<<(TqxLines& L, const TqxTooltipClose& T);

TqxLines& operator<<(TqxLines& L, TqxEnd);
TqxLines& operator<<(TqxLines& L, const TqxMemberRef& M);
TqxLines& operator<<(TqxLines& L, const TqxControlAttrs& A);
TqxLines& operator<<(TqxLines& L, const TqxDisabled& D);
TqxLines& operator<<(TqxLines& L, const TqxEventCall& E);
TqxLines& operator<<(TqxLines& L, const TqxVisibleRows& V);
TqxLines& operator<<(TqxLines& L, const TqxRow& R);
inline TqxLines& operator<<(TqxLines& L, int64_t AValue) {
  return L << std::string_view(std::to_string(AValue));
}

// The JSON array of NUL-ended lines.
std::string qxLinesArray(std::string_view ALines);

// qxGetHead and qxWriteHead of a renderer from one function void AFill(TqxLines&, TClass*);
// QX_TAIL_EXPORTS the same for qxGetTail and qxWriteTail.
#define QX_LINES_EXPORTS(AGet, AWrite, TClass, AFill)                                              \
  QX_EXPORT std::string AGet(::tarvo::TComponent* ACtrl) {                                         \
    std::string Lines;                                                                             \
    ::tarvo::TqxLines L(Lines);                                                                    \
    AFill(L, ::tarvo::qxCast<TClass>(ACtrl));                                                      \
    return ::tarvo::qxLinesArray(Lines);                                                           \
  }                                                                                                \
  QX_EXPORT void AWrite(::tarvo::TComponent* ACtrl, std::string& AOut) {                           \
    ::tarvo::TqxLines L(AOut);                                                                     \
    AFill(L, ::tarvo::qxCast<TClass>(ACtrl));                                                      \
  }
#define QX_HEAD_EXPORTS(TClass, AFill) QX_LINES_EXPORTS(qxGetHead, qxWriteHead, TClass, AFill)
#define QX_TAIL_EXPORTS(TClass, AFill) QX_LINES_EXPORTS(qxGetTail, qxWriteTail, TClass, AFill)

// The rules every renderer's markup relies on, as one <style> line for qxGetExtra.
std::string_view qxBaseStyle();
// The <script> line that defines the page's tooltip element, qx-tip (see qxTooltipOpen).
std::string_view qxBaseScript();
// The extra lines of a renderer whose extras are the same for every component: qxBaseStyle(),
// qxBaseScript(), then its own <style> line AStyle, each ended by a NUL.
void qxAppendStyleExtra(std::string& AOut, std::string_view AStyle);
// qxGetExtra and qxWriteExtra of such a renderer.
#define QX_STYLE_EXTRA_EXPORTS(AStyle)                                                             \
  QX_EXPORT std::string qxGetExtra(::tarvo::TComponent*) {                                         \
    std::string Lines;                                                                             \
    ::tarvo::qxAppendStyleExtra(Lines, AStyle);                                                    \
    return ::tarvo::qxLinesArray(Lines);                                                           \
  }                                                                                                \
  QX_EXPORT void qxWriteExtra(::tarvo::TComponent*, std::string& AOut) {                           \
    ::tarvo::qxAppendStyleExtra(AOut, AStyle);                                                     \
  }

inline std::string qxEmptyArray() {
  return "[]";
}

// --- Event commands ---------------------------------------------------------------------------

// The command object of qxGetEvent's AData; throws std::invalid_argument if it is not one.
nlohmann::ordered_json qxParseCommand(const std::string& AData);
// ACommand as qxTakeEvent gets it; throws std::invalid_argument, as qxParseCommand does, if it
// is no object.
const nlohmann::ordered_json& qxCheckCommand(const nlohmann::ordered_json& ACommand);
// The event name "e", lower-cased; "" when the command has none (a timer's tick).
std::string qxEventName(const nlohmann::ordered_json& ACommand);
// The value "v" as the user gave it: the page sends it escape()-encoded. Throws when absent.
std::string qxEventValue(const nlohmann::ordered_json& ACommand);

// The value "v" as a decimal integer; throws std::invalid_argument for any other text.
int qxEventInt(const nlohmann::ordered_json& ACommand);

// Whether ACommand is a keystroke of the text controls, whose markup sends "onchange" with
// the whole text on each one (the name exactly as the markup writes it).
bool qxIsKeystroke(const nlohmann::ordered_json& ACommand);

// qxGetEvent and qxTakeEvent of a renderer from one function
// void AHandle(TClass*, const nlohmann::ordered_json& ACommand), which gets the command object.
#define QX_EVENT_EXPORTS(TClass, AHandle)                                                          \
  QX_EXPORT std::string qxGetEvent(::tarvo::TComponent* ACtrl, const std::string& AData) {         \
    auto* C = ::tarvo::qxCast<TClass>(ACtrl);                                                      \
    AHandle(C, ::tarvo::qxParseCommand(AData));                                                    \
    return ::tarvo::qxEmptyArray();                                                                \
  }                                                                                                \
  QX_EXPORT void qxTakeEvent(::tarvo::TComponent* ACtrl, const nlohmann::ordered_json& ACommand) { \
    auto* C = ::tarvo::qxCast<TClass>(ACtrl);                                                      \
    AHandle(C, ::tarvo::qxCheckCommand(ACommand));                                                 \
  }

// The component as the class this renderer serves; a host handing over anything else is a
// fault worth an error rather than a crash.
template <class T> T* qxCast(TComponent* AComponent) {
  // The exact class is the common case and much cheaper to confirm than a dynamic_cast.
  if (AComponent && typeid(*AComponent) == typeid(T))
    return static_cast<T*>(AComponent);
  auto* Result = dynamic_cast<T*>(AComponent);
  if (!Result)
    throw std::invalid_argument("renderer of " + std::string(T::StaticClass()->Name) + " got " +
                                (AComponent ? std::string(AComponent->ClassName()) : "null"));
  return Result;
}

} // namespace tarvo
