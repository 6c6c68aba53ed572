// Renderer of TListView, in report style: a heading of the columns above a scrolled body that
// holds only the rows in view; rows ([caption, subitems...]) reach the page in chunks.
#include "qxCommon.h"

using namespace tarvo;

namespace {

// The same mask goes to qxAddControlMembers here and to qxAttrs in Head, where qmColorVars is
// added for the attributes only.
constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmHint;

// Sends idx, a cols array of [caption,width] pairs, the rows through qxAddRows, and the page-only
// scroll offsets that Head's markup reads back.
void Members(TqxMembers& M, TListView* V) {
  qxAddControlMembers(M, V, Set, clWindow);
  M.AddInt(V, "idx", V->ItemIndex);
  std::string Cols = "[";
  for (int C = 0; C < V->Columns.Count(); ++C) {
    if (C)
      Cols += ',';
    Cols += '[';
    qxAppendJsonString(Cols, V->Columns[C]->Caption, true);
    Cols += ',';
    // A negative width is sent as 0, so the row width that Head sums stays non-negative: widths
    // 100 and -5 give [[..,100],[..,0]].
    qxAppendInt(Cols, std::max(V->Columns[C]->Width, 0));
    Cols += ']';
  }
  Cols += ']';
  M.AddJson(V, "cols", Cols);
  // Each row is a JSON array of the caption followed by its subitems, so a row can hold more or
  // fewer cells than there are columns.
  qxAddRows(M, V, V->Items.Count(), [V](std::string& AOut, int R) {
    const TListItem* I = V->Items[R];
    AOut += '[';
    qxAppendJsonString(AOut, I->Caption, true);
    for (const std::string& S : I->SubItems) {
      AOut += ',';
      qxAppendJsonString(AOut, S, true);
    }
    AOut += ']';
  });
  // The body's scroll handler writes sy and sx; the heading shifts left by sx so it stays over the
  // scrolled columns.
  M.AddPageOnly(V, "sy", "0");
  M.AddPageOnly(V, "sx", "0");
}

} // namespace

QX_STYLE_EXTRA_EXPORTS(
    "<style>.qx-lv{border:1px solid #DCDFE6;overflow:hidden;font-size:13px;"
    "background-color:var(--qx-bg,#FFF)}.qx-lv-head{position:absolute;top:0;white-space:nowrap;"
    "display:flex;background-color:#F5F7FA;color:#909399;font-weight:bold}"
    ".qx-lv-body{position:absolute;left:0;right:0;bottom:0;overflow:auto}"
    ".qx-lv-rows{position:relative}.qx-lv-row{position:absolute;left:0;display:flex;"
    "cursor:pointer;min-width:100%}.qx-lv-row:hover{background-color:#F5F7FA}"
    ".qx-lv-row.qx-sel{background-color:#409EFF;color:#FFF}"
    ".qx-lv-cell{flex-shrink:0;box-sizing:border-box;padding:0 6px;overflow:hidden;"
    "white-space:nowrap;text-overflow:ellipsis;display:flex;align-items:center;"
    "border-bottom:1px solid #EBEEF5}</style>")

void Head(TqxLines& L, TListView* V) {
  // H sets the heading height, the body's top offset and the height of every row.
  const std::string& N = qxCheckedName(V);
  const std::string H = std::to_string(V->RowHeight);
  L << qxTooltipOpen(V) << "<div" << qxAttrs(V, Set | qmColorVars, "qx-lv") << '>' << qxEnd;
  L << "<div class=\"qx-lv-head\" :style=\"{left:(-" << N << "__sx)+'px',height:'" << H
    << "px'}\"><div v-for=\"(c,k) in " << N << "__cols\" :key=\"k\" class=\"qx-lv-cell\" "
    << ":style=\"{width:c[1]+'px'}\">{{c[0]}}</div></div>" << qxEnd;
  L << "<div class=\"qx-lv-body\" :style=\"{top:'" << H << "px'}\" @scroll=\"" << N
    << "__sy=$event.target.scrollTop;" << N << "__sx=$event.target.scrollLeft\">" << qxEnd;
  // The container is as tall as all rows even though only the visible ones are drawn, so the
  // scrollbar spans the whole list: 50 rows at H=20 give 1000px.
  L << "<div class=\"qx-lv-rows\" :style=\"{height:(" << N << "__n*" << H << ")+'px',width:" << N
    << "__cols.reduce((a,c)=>a+c[1],0)+'px'}\">" << qxVisibleRows(V, V->RowHeight, V->RowHeight)
    << qxEnd;
  // A click on an enabled view that picks a new row sets idx on the page at once, then reports it;
  // a double click reports the row index whether or not it is selected.
  L << "<div class=\"qx-lv-row\" :key=\"i\" :class=\"{'qx-sel':" << N << "__idx===i,"
    << "'qx-disabled':!" << N << "__ena}\" :style=\"{top:(i*" << H << ")+'px',height:'" << H
    << "px'}\" @click=\"" << N << "__ena&&" << N << "__idx!==i&&(" << N << "__idx=i,"
    << qxMemberEvent(V, "idx", "onselectitem") << ")\" @dblclick=\"" << N << "__ena&&"
    << qxEvent(V, qxLocal("i"), "ondblclick") << "\">" << qxEnd;
  L << "<div v-for=\"(c,k) in " << N << "__cols\" :key=\"k\" class=\"qx-lv-cell\" "
    << ":style=\"{width:c[1]+'px'}\">{{" << qxRow(V) << "[k]}}</div></div>" << qxVisibleRowsEnd
    << "</div></div></div>" << qxTooltipClose(V) << qxEnd;
}
QX_HEAD_EXPORTS(TListView, Head)

QX_MEMBER_EXPORTS(TListView, Members)

void Event(TListView* V, const nlohmann::ordered_json& ACommand) {
  const std::string Name = qxEventName(ACommand);
  if (Name != "onselectitem" && Name != "ondblclick")
    return;
  // The index comes from the page, so it is checked against the current item count before use.
  const int Index = qxEventInt(ACommand);
  if (Index < 0 || Index >= V->Items.Count())
    return; // the list changed since the page drew it
  // A double click sets ItemIndex without firing OnSelectItem.
  if (Name == "ondblclick") {
    V->ItemIndex = Index;
    qxFire(V->OnDblClick, V);
    return;
  }
  // Picking the row that is already selected raises no event.
  if (Index == V->ItemIndex)
    return;
  // The old item is taken before ItemIndex changes, so the handler can be told which item lost the
  // selection.
  TListItem* Old = V->Selected();
  V->ItemIndex = Index;
  if (V->OnSelectItem) {
    // The handler for the item left may destroy the view or change its items.
    TComponentWatch Alive(V);
    if (Old)
      qxFire(V->OnSelectItem, V, Old, false);
    // After the handler for the old item runs, stop if the view is gone, if the handler moved the
    // selection, or if it removed the row.
    if (Alive.Destroyed() || V->ItemIndex != Index || Index >= V->Items.Count())
      return;
    qxFire(V->OnSelectItem, V, V->Items[Index], true);
  }
}
QX_EVENT_EXPORTS(TListView, Event)
