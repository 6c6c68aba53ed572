// Renderer of TStringGrid: fixed rows as a heading above a scrolled body that holds only the
// rows in view. Rows reach the page in chunks (qxAddRows), so an edit resends its chunk alone.
// A click asks to select the cell ("onselectcell"); with goEditing a double click edits it and
// Enter or leaving the field reports "onsetedittext".
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmHint;

void Members(TqxMembers& M, TStringGrid* G) {
  qxAddControlMembers(M, G, Set, clWindow);
  // The fixed counts are clamped to the grid's size, so the heading never asks for rows or columns
  // that do not exist: FixedRows 3 on a 2-row grid sends 2.
  M.AddInt(G, "fr", std::clamp(G->FixedRows, 0, G->RowCount()));
  M.AddInt(G, "fc", std::clamp(G->FixedCols, 0, G->ColCount()));
  M.AddInt(G, "row", G->Row);
  M.AddInt(G, "col", G->Col);
  // edt decides only whether a double click opens the editor on the page; Event checks goEditing
  // again before it stores any text.
  M.Add(G, "edt", (G->Options & goEditing) != 0);
  std::string Widths = "[";
  for (int C = 0; C < G->ColCount(); ++C) {
    if (C)
      Widths += ',';
    qxAppendInt(Widths, std::max(G->ColWidths(C), 0));
  }
  Widths += ']';
  M.AddJson(G, "cw", Widths);
  // Each row is sent as an array of its cell texts; Head finds row i in chunk __r<floor(i/__cs)>.
  qxAddRows(M, G, G->RowCount(), [G](std::string& AOut, int R) {
    const auto& Row = G->Rows(R);
    qxAppendTextArray(AOut, Row.begin(), Row.end());
  });
  M.AddPageOnly(G, "sy", "0");
  M.AddPageOnly(G, "sx", "0");
  // ed holds the editor's text, and edit is true while the editor is open.
  M.AddPageOnly(G, "ed", ""); // the text being edited
  M.AddPageOnly(G, "edit", "");
}

} // namespace

QX_STYLE_EXTRA_EXPORTS(
    "<style>.qx-grid{border:1px solid #DCDFE6;overflow:hidden;font-size:13px;"
    "background-color:var(--qx-bg,#FFF)}"
    ".qx-grid-head{position:absolute;top:0;white-space:nowrap}"
    ".qx-grid-body{position:absolute;left:0;right:0;bottom:0;overflow:auto}"
    ".qx-grid-rows{position:relative}"
    ".qx-grid-row{position:absolute;left:0;white-space:nowrap;display:flex}"
    ".qx-grid-head .qx-grid-row{position:relative}"
    ".qx-grid-cell{flex-shrink:0;box-sizing:border-box;border-right:1px solid #EBEEF5;"
    "border-bottom:1px solid #EBEEF5;padding:0 4px;overflow:hidden;text-overflow:ellipsis;"
    "display:flex;align-items:center;cursor:default}"
    ".qx-grid-cell.qx-fixed{background-color:#F5F7FA;font-weight:bold;color:#909399}"
    ".qx-grid-cell.qx-sel{background-color:#409EFF;color:#FFF}"
    ".qx-grid-cell input{width:100%;height:100%;border:0;outline:1px solid #409EFF;font:inherit;"
    "padding:0}</style>")

void Head(TqxLines& L, TStringGrid* G) {
  const std::string& N = qxCheckedName(G);
  const std::string H = std::to_string(G->DefaultRowHeight);
  // Row i sits in chunk floor(i/cs) at position i%cs: with cs=50, row 120 is read as __r2[20][c].
  const std::string Cell = "$data['" + N + "__r'+Math.floor(i/" + N + "__cs)][i%" + N + "__cs][c]";
  const std::string Sel = "i===" + N + "__row&&c===" + N + "__col";
  L << qxTooltipOpen(G) << "<div" << qxAttrs(G, Set | qmColorVars, "qx-grid") << '>' << qxEnd;
  // The heading follows the body's horizontal scroll.
  L << "<div class=\"qx-grid-head\" :style=\"{left:(-" << N << "__sx)+'px'}\">"
    << "<div v-for=\"i in [...Array(" << N << "__fr).keys()]\" :key=\"i\" class=\"qx-grid-row\" "
    << ":style=\"{height:'" << H << "px'}\"><div v-for=\"(w,c) in " << N
    << "__cw\" :key=\"c\" class=\"qx-grid-cell qx-fixed\" :style=\"{width:w+'px'}\">{{" << Cell
    << "}}</div></div></div>" << qxEnd;
  // The body starts below the fixed rows, so with fr=1 and H=24 it begins at 24px.
  L << "<div class=\"qx-grid-body\" :style=\"{top:(" << N << "__fr*" << H << ")+'px'}\" @scroll=\""
    << N << "__sy=$event.target.scrollTop;" << N << "__sx=$event.target.scrollLeft\">" << qxEnd;
  // The body's height covers only the non-fixed rows, because the fixed rows are drawn in the
  // heading above it.
  L << "<div class=\"qx-grid-rows\" :style=\"{height:((" << N << "__n-" << N << "__fr)*" << H
    << ")+'px',width:" << N << "__cw.reduce((a,b)=>a+b,0)+'px'}\">" << qxEnd;
  // The rows below the heading that are in view: f is the first of them.
  L << "<template v-for=\"f in [" << N << "__fr+Math.floor(" << N << "__sy/" << H << ")]\">"
    << "<template v-for=\"k in Math.max(0,Math.min(" << N << "__n-f,Math.ceil(parseInt(" << N
    << "__hei)/" << H << ")+1))\"><template v-for=\"i in [f+k-1]\">" << qxEnd;
  // A click selects only a non-fixed column, and not the cell being edited. A double click sets
  // row and col on the page, copies the cell's text into ed, opens the editor, and focuses it on
  // the next tick once the input exists.
  L << "<div class=\"qx-grid-row\" :key=\"i\" :style=\"{top:((i-" << N << "__fr)*" << H
    << ")+'px',height:'" << H << "px'}\"><div v-for=\"(w,c) in " << N << "__cw\" :key=\"c\" "
    << "class=\"qx-grid-cell\" :class=\"{'qx-fixed':c<" << N << "__fc,'qx-sel':" << Sel << "&&!("
    << N << "__edit&&" << Sel << ")}\" :style=\"{width:w+'px'}\" @click=\"" << N
    << "__ena&&c>=" << N << "__fc&&!(" << N << "__edit&&" << Sel << ")&&"
    << qxEvent(G, qxLocal("c+','+i"), "onselectcell") << "\" @dblclick=\"" << N << "__ena&&" << N
    << "__edt&&c>=" << N << "__fc&&(" << N << "__row=i," << N << "__col=c," << N << "__ed=" << Cell
    << "," << N << "__edit=true,$nextTick(()=>{let e=$el.querySelector('[data-qx-edit=" << N
    << "]');e&&e.focus()}))\">" << qxEnd;
  // The editor sends its text once, on Enter or on leaving it, whichever comes first.
  const std::string Send = N + "__edit&&(" + N + "__edit=false," + "qxevent(0,'" + N + "','[this." +
                           N + "__col,this." + N + "__row,this." + N +
                           "__ed].join()','onsetedittext',[!handle!]))";
  // Send turns edit off before it reports, so the blur that follows Enter, or follows Esc closing
  // the editor, sends nothing more.
  L << "<input v-if=\"" << N << "__edit&&" << Sel << "\" data-qx-edit=\"" << N << "\" v-model=\""
    << N << "__ed\" @keyup.enter=\"" << Send << "\" @blur=\"" << Send << "\" @keyup.esc=\"" << N
    << "__edit=false\">" << qxEnd;
  L << "<span v-else>{{" << Cell << "}}</span></div></div>" << qxVisibleRowsEnd << qxEnd;
  L << "</div></div></div>" << qxTooltipClose(G) << qxEnd;
}
QX_HEAD_EXPORTS(TStringGrid, Head)

QX_MEMBER_EXPORTS(TStringGrid, Members)

namespace {

// "col,row" then, for an edit, ",text" (the text may hold commas).
void ReadCell(const std::string& AValue, int& ACol, int& ARow, std::string* AText) {
  // A is the first comma and B the second, or npos when A is missing.
  const size_t A = AValue.find(',');
  const size_t B = A == std::string::npos ? A : AValue.find(',', A + 1);
  // A part counts as a number only if it is non-empty and from_chars reads all of it, so "3x" or
  // "" fail while "-1" passes and is later rejected by Inside.
  auto Int = [&](std::string_view S, int& Out) {
    const auto R = std::from_chars(S.data(), S.data() + S.size(), Out);
    return !S.empty() && R.ec == std::errc() && R.ptr == S.data() + S.size();
  };
  const std::string_view V = AValue;
  // Without a text, the row is everything after the first comma; with one, the row lies between
  // the two commas and a second comma is required. "2,5,a,b" gives column 2, row 5 and text "a,b",
  // while "2,5" with a text throws.
  const bool Ok =
      A != std::string::npos && Int(V.substr(0, A), ACol) &&
      Int(AText ? V.substr(A + 1, B == std::string::npos ? B : B - A - 1) : V.substr(A + 1),
          ARow) &&
      (!AText || B != std::string::npos);
  if (!Ok)
    throw std::invalid_argument("grid event value \"" + AValue + "\" names no cell");
  if (AText)
    *AText = AValue.substr(B + 1);
}

} // namespace

void Event(TStringGrid* G, const nlohmann::ordered_json& ACommand) {
  const std::string Name = qxEventName(ACommand);
  int Col = 0, Row = 0;
  // Inside checks both indices against the grid's current size.
  auto Inside = [&] { return Col >= 0 && Col < G->ColCount() && Row >= 0 && Row < G->RowCount(); };
  if (Name == "onselectcell") {
    ReadCell(qxEventValue(ACommand), Col, Row, nullptr);
    if (!Inside())
      return; // the grid shrank since the page drew it
    // CanSelect starts true, and the handler can set it to false to refuse the move.
    bool CanSelect = true;
    TComponentWatch Alive(G); // the handler may destroy the grid
    qxFire(G->OnSelectCell, G, Col, Row, CanSelect);
    if (Alive.Destroyed())
      return;
    if (CanSelect) {
      G->Col = Col;
      G->Row = Row;
    }
  } else if (Name == "onsetedittext") {
    std::string Text;
    ReadCell(qxEventValue(ACommand), Col, Row, &Text);
    // Edits are refused unless goEditing is set, and also for fixed cells, judged by the unclamped
    // FixedCols and FixedRows.
    if (!Inside() || !(G->Options & goEditing) || Col < G->FixedCols || Row < G->FixedRows)
      return;
    // The text is stored before OnSetEditText fires, so the handler sees the cell already changed.
    G->Cells(Col, Row) = Text;
    qxFire(G->OnSetEditText, G, Col, Row, Text);
  }
}
QX_EVENT_EXPORTS(TStringGrid, Event)
