// The markup and members shared by the list box renderers (TListBox, TCheckListBox): a box that
// scrolls through its rows and shows only those in view.
#pragma once

#include "qxCommon.h"

#include <charconv>

namespace tarvo {

// Builds the list box's page markup and state, and applies the page's click events back to the
// control. qxAddListMembers publishes the box's state under names that qxListHead's Vue markup
// reads with the N__ prefix: multi-select flag, focused index, selection, rows and scroll offset.
// Clicks, keys and check boxes send a comma-joined string, the focused row first and then the
// selection or checks, which qxListEvent parses with qxParseIndexList before setting ItemIndex and
// the selection and firing OnClick or OnDblClick. qxListStyle supplies the CSS and the qxListKey
// and qx-notab helpers that the markup calls.
inline constexpr unsigned qxListSet = qmEnabled | qmColor | qmFont | qmHint;

// "3,1,4" as numbers; throws std::invalid_argument for anything else. The page writes these.
inline std::vector<int> qxParseIndexList(std::string_view AText) {
  std::vector<int> Out;
  if (AText.empty())
    return Out;
  // Each pass takes the text up to the next comma, so "3,1,4" gives {3,1,4}; an empty string gives
  // an empty vector, not an error.
  size_t From = 0;
  for (;;) {
    const size_t Comma = AText.find(',', From);
    const std::string_view Part =
        AText.substr(From, Comma == std::string_view::npos ? std::string_view::npos : Comma - From);
    int V = 0;
    const auto R = std::from_chars(Part.data(), Part.data() + Part.size(), V);
    // Rejects an empty part ("3,,4" or a trailing comma), text after the digits ("3x") and values
    // that overflow int; from_chars takes a leading minus, so "-1" parses, but not spaces or '+'.
    if (Part.empty() || R.ec != std::errc() || R.ptr != Part.data() + Part.size())
      throw std::invalid_argument("list event value \"" + std::string(AText) +
                                  "\" is no list of numbers");
    Out.push_back(V);
    if (Comma == std::string_view::npos)
      return Out;
    From = Comma + 1;
  }
}

// Writes "[]" for no indexes; {0,2} becomes "[0,2]".
inline void qxAppendIndexArray(std::string& AOut, const std::vector<int>& AIndexes) {
  AOut += '[';
  for (size_t K = 0; K < AIndexes.size(); ++K) {
    if (K)
      AOut += ',';
    qxAppendInt(AOut, AIndexes[K]);
  }
  AOut += ']';
}

inline void qxAddListMembers(TqxMembers& M, TCustomListBox* B) {
  qxAddControlMembers(M, B, qxListSet, clWindow);
  M.Add(B, "ms", B->MultiSelect);
  M.AddInt(B, "idx", B->ItemIndex);
  // Filled only with MultiSelect; a single-select box sends "[]" and the page marks its row
  // through idx alone.
  std::vector<int> Sel;
  if (B->MultiSelect)
    for (int I = 0; I < B->Items.Count(); ++I)
      if (B->Selected(I))
        Sel.push_back(I);
  std::string Json;
  qxAppendIndexArray(Json, Sel);
  M.AddJson(B, "sel", Json);
  qxAddRows(M, B, B->Items.Count(),
            [B](std::string& AOut, int R) { qxAppendJsonString(AOut, B->Items[R], true); });
  // Starts at 0; the box's @scroll handler keeps N__sy at the current scrollTop.
  M.AddPageOnly(B, "sy", "0");
}

inline constexpr std::string_view qxListStyle =
    "<style>.qx-list{overflow-y:auto;overflow-x:hidden;border:1px solid #DCDFE6;"
    "border-radius:4px;background-color:var(--qx-bg,#FFF)}"
    ".qx-list-rows{position:relative}.qx-list-row{position:absolute;left:0;right:0;"
    "padding:0 8px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;cursor:pointer;"
    "display:flex;align-items:center;box-sizing:border-box}"
    ".qx-list-row:hover{background-color:#F5F7FA}"
    ".qx-list-row.qx-sel{background-color:#409EFF;color:#FFF}"
    ".qx-list-row .el-checkbox{margin-right:6px}</style>"
    // The box is one tab stop: arrows, Home, End, PageUp and PageDown move its focused row
    // (scrolled into view) as a click does, which qxListKey reports by returning true. Rows'
    // check boxes are the mouse's; the keyboard's is Space on the row.
    "<script>Vue.prototype.qxListKey=function(e,n,h){var k=e.key,c=this[n+\"__n\"],"
    "i=this[n+\"__idx\"],b=e.currentTarget,p=Math.max(1,Math.floor(b.clientHeight/h)-1),"
    "j=k==\"ArrowDown\"?i+1:k==\"ArrowUp\"?i-1:k==\"Home\"?0:k==\"End\"?c-1:k==\"PageDown\"?"
    "i+p:k==\"PageUp\"?i-p:null;if(j===null||!this[n+\"__ena\"]||!c)return false;"
    "e.preventDefault();j=Math.max(0,Math.min(c-1,j));if(j===i)return false;this[n+\"__idx\"]=j;"
    "var t=j*h;if(t<b.scrollTop)b.scrollTop=t;else if(t+h>b.scrollTop+b.clientHeight)"
    "b.scrollTop=t+h-b.clientHeight;return true};"
    "Vue.directive(\"qx-notab\",{inserted:function(e){e.querySelectorAll(\"input\").forEach("
    "function(x){x.tabIndex=-1})}})</script>";

// The box; AChecks adds a check box to each row.
inline void qxListHead(TqxLines& L, TCustomListBox* B, bool AChecks) {
  const std::string& N = qxCheckedName(B);
  const std::string H = std::to_string(B->ItemHeight);
  // With MultiSelect a row is marked when its index is in the selection, otherwise when it equals
  // the focused index.
  const std::string Sel = N + "__ms?" + N + "__sel.includes(i):" + N + "__idx===i";
  // With focus 2 and selection [0,2] this yields "2,0,2", which qxListEvent reads as focus 2 and
  // selection {0,2}.
  const std::string ClickValue = "[this." + N + "__idx].concat(this." + N + "__sel).join()";
  const std::string CheckValue = "[this." + N + "__idx].concat(this." + N + "__chk).join()";
  const std::string ToggleCheck = N + "__chk=" + N + "__chk.includes(" + N + "__idx)?" + N +
                                  "__chk.filter(x=>x!==" + N + "__idx):" + N + "__chk.concat([" +
                                  N + "__idx]),";
  // When qxListKey moves the focus, a multi-select box selects just the new row before onclick is
  // sent. Enter sends ondblclick for the focused row; .self limits Enter and Space to keys pressed
  // on the box itself.
  L << qxTooltipOpen(B, N + "__ena?0:-1") << "<div"
    << qxAttrs(B, qxListSet | qmColorVars, "qx-list")
    << " role=\"listbox\" :aria-multiselectable=\"String(" << N << "__ms)\" :tabindex=\"" << N
    << "__ena?0:-1\" :aria-activedescendant=\"" << N << "__idx>=0?'" << N << "__o'+" << N
    << "__idx:null\" @keydown=\"qxListKey($event,'" << N << "'," << H << ")&&(" << N << "__ms&&("
    << N << "__sel=[" << N << "__idx])," << qxEvent(B, ClickValue, "onclick")
    << ")\" @keydown.enter.self=\"" << N << "__ena&&" << N << "__idx>=0&&"
    << qxEvent(B, "this." + N + "__idx", "ondblclick") << "\" @keydown.space.self.prevent=\"" << N
    << "__ena&&" << N << "__idx>=0&&(";
  // Space toggles the focused row's check; without check boxes it toggles the selection only with
  // MultiSelect, and a single-select box sends nothing.
  if (AChecks)
    L << ToggleCheck << qxEvent(B, CheckValue, "onclickcheck");
  else
    L << N << "__ms&&(" << N << "__sel=" << N << "__sel.includes(" << N << "__idx)?" << N
      << "__sel.filter(x=>x!==" << N << "__idx):" << N << "__sel.concat([" << N << "__idx]),"
      << qxEvent(B, ClickValue, "onclick") << ')';
  L << ")\" @scroll=\"" << N << "__sy=$event.target.scrollTop\">" << qxEnd;
  // The inner block is as tall as all rows together, for example 100 rows at 20 px give 2000 px,
  // so the scroll bar spans the whole list while only visible rows are built, each placed at i
  // times the row height.
  L << "<div class=\"qx-list-rows\" :style=\"{height:(" << N << "__n*" << H << ")+'px'}\">"
    << qxVisibleRows(B, B->ItemHeight) << qxEnd;
  // A click focuses the row; with MultiSelect it also toggles the row's selection. The page
  // sends the focused row first, then the selection.
  L << "<div class=\"qx-list-row\" role=\"option\" :id=\"'" << N
    << "__o'+i\" :aria-selected=\"String(" << Sel << ")\"";
  if (AChecks)
    L << " :aria-checked=\"String(" << N << "__chk.includes(i))\"";
  L << " :key=\"i\" :class=\"{'qx-sel':" << Sel << ",'qx-disabled':!" << N
    << "__ena}\" :style=\"{top:(i*" << H << ")+'px',height:'" << H << "px'}\" @click=\"" << N
    << "__ena&&(" << N << "__idx=i," << N << "__ms&&(" << N << "__sel=" << N << "__sel.includes(i)?"
    << N << "__sel.filter(x=>x!==i):" << N << "__sel.concat([i])),"
    << qxEvent(B, "[this." + N + "__idx].concat(this." + N + "__sel).join()", "onclick")
    << ")\" @dblclick=\"" << N << "__ena&&" << qxEvent(B, qxLocal("i"), "ondblclick") << "\">"
    << qxEnd;
  // click.native.stop keeps a check box click from reaching the row, so checking moves the focus
  // but not the selection; v-qx-notab takes its input out of the tab order, leaving the box one
  // tab stop.
  if (AChecks)
    L << "<el-checkbox v-qx-notab aria-hidden=\"true\" :value=\"" << N << "__chk.includes(i)\" "
      << qxDisabled(B) << " @click.native.stop=\"\" @change=\"" << N << "__idx=i;" << N
      << "__chk=" << N << "__chk.includes(i)?" << N << "__chk.filter(x=>x!==i):" << N
      << "__chk.concat([i]);"
      << qxEvent(B, "[this." + N + "__idx].concat(this." + N + "__chk).join()", "onclickcheck")
      << "\"></el-checkbox>" << qxEnd;
  L << "<span>{{" << qxRow(B) << "}}</span></div>" << qxVisibleRowsEnd << "</div></div>"
    << qxTooltipClose(B) << qxEnd;
}

// Applies "onclick" (the focused row, then the selection) and "ondblclick"; true when the
// event was one of those. Rows outside the list are ignored: it may have changed since.
inline bool qxListEvent(TCustomListBox* B, const std::string& AName,
                        const nlohmann::ordered_json& ACommand) {
  if (AName == "onclick") {
    const std::vector<int> V = qxParseIndexList(qxEventValue(ACommand));
    if (V.empty())
      throw std::invalid_argument("list click without a row");
    // A focused row outside the list, such as "-1" or one past the end, sets ItemIndex to -1.
    const bool InList = V[0] >= 0 && V[0] < B->Items.Count();
    B->ItemIndex = InList ? V[0] : -1;
    if (B->MultiSelect) {
      // The focus is saved and restored around the rebuild so ItemIndex ends as the row the page
      // sent first.
      const int Focus = B->ItemIndex;
      B->ClearSelection();
      for (size_t K = 1; K < V.size(); ++K)
        B->SetSelected(V[K], true);
      B->ItemIndex = Focus;
    }
    qxFire(B->OnClick, B);
    return true;
  }
  if (AName == "ondblclick") {
    const std::vector<int> V = qxParseIndexList(qxEventValue(ACommand));
    // An out-of-range row leaves ItemIndex as it was, but OnDblClick still fires.
    if (V.size() != 1)
      throw std::invalid_argument("list double click without one row");
    if (V[0] >= 0 && V[0] < B->Items.Count())
      B->ItemIndex = V[0];
    qxFire(B->OnDblClick, B);
    return true;
  }
  // Other event names leave the box unchanged.
  return false;
}

} // namespace tarvo
