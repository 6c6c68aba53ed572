// Renderer of TTreeView: the nodes in view, as rows of a scrolled box ([id, depth, text,
// 0 leaf / 1 closed / 2 open]); only open nodes' children are rows. Clicking a node's arrow
// asks the server to open or close it ("onexpanding", OnExpanding may refuse); clicking its
// text selects it ("onchange").
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmEnabled | qmColor | qmFont | qmHint;
constexpr int32_t RowHeight = 26;

struct TRow {
  const TTreeNode* Node;
  int Depth;
};

// Depth-first: a node, then its children only while it is Expanded, each one level deeper. An open
// A with a closed B and a leaf C gives rows A/0, B/1, C/1, and B's children are skipped.
void Visible(const TTreeNode* N, int ADepth, std::vector<TRow>& AOut) {
  AOut.push_back({N, ADepth});
  if (N->Expanded)
    for (int K = 0; K < N->Count(); ++K)
      Visible(N->Item(K), ADepth + 1, AOut);
}

void Members(TqxMembers& M, TTreeView* T) {
  qxAddControlMembers(M, T, Set, clWindow);
  // The selected node's Id, or 0 with no selection; the page compares it with each row's id to
  // mark the selected row.
  M.AddInt(T, "sel", T->Selected ? T->Selected->Id() : 0);
  std::vector<TRow> Rows;
  for (int K = 0; K < T->Items.TopCount(); ++K)
    Visible(T->Items.Top(K), 0, Rows);
  qxAddRows(M, T, static_cast<int>(Rows.size()), [&Rows](std::string& AOut, int R) {
    const TRow& Row = Rows[static_cast<size_t>(R)];
    AOut += '[';
    qxAppendInt(AOut, Row.Node->Id());
    AOut += ',';
    qxAppendInt(AOut, Row.Depth);
    AOut += ',';
    qxAppendJsonString(AOut, Row.Node->Text, true);
    // A node without children is 0 even when Expanded, so its arrow stays hidden.
    AOut += Row.Node->Count() == 0 ? ",0]" : Row.Node->Expanded ? ",2]" : ",1]";
  });
  // Page-only, so the statements sent on later requests never reset the user's scroll position.
  M.AddPageOnly(T, "sy", "0");
}

} // namespace

QX_STYLE_EXTRA_EXPORTS(
    "<style>.qx-tree{overflow:auto;border:1px solid #DCDFE6;background-color:var(--qx-bg,#FFF)}"
    ".qx-tree-rows{position:relative}.qx-tree-row{position:absolute;left:0;right:0;"
    "display:flex;align-items:center;white-space:nowrap;cursor:pointer}"
    ".qx-tree-row:hover{background-color:#F5F7FA}.qx-tree-row.qx-sel{background-color:#ECF5FF;"
    "color:#409EFF}.qx-tree-arrow{width:18px;flex-shrink:0;text-align:center;color:#C0C4CC;"
    "transition:transform .2s}.qx-tree-arrow.qx-open{transform:rotate(90deg)}"
    ".qx-tree-arrow.qx-leaf{visibility:hidden}</style>")

void Head(TqxLines& L, TTreeView* T) {
  const std::string& N = qxCheckedName(T);
  const std::string H = std::to_string(RowHeight);
  // Row i is item i%cs of chunk floor(i/cs): with __cs 16, row 37 is __r2[5].
  const std::string Row = "$data['" + N + "__r'+Math.floor(i/" + N + "__cs)][i%" + N + "__cs]";
  L << qxTooltipOpen(T) << "<div" << qxAttrs(T, Set | qmColorVars, "qx-tree") << " @scroll=\"" << N
    << "__sy=$event.target.scrollTop\">" << qxEnd;
  L << "<div class=\"qx-tree-rows\" :style=\"{height:(" << N << "__n*" << H << ")+'px'}\">"
    << qxVisibleRows(T, RowHeight) << qxEnd;
  // The selection changes in the page first, so the highlight moves at once. A click on the row
  // that is already selected, or on a disabled view, sends nothing.
  L << "<div class=\"qx-tree-row\" :key=\"" << Row << "[0]\" :class=\"{'qx-sel':" << N
    << "__sel===" << Row << "[0],'qx-disabled':!" << N << "__ena}\" :style=\"{top:(i*" << H
    << ")+'px',height:'" << H << "px',paddingLeft:(" << Row << "[1]*18)+'px'}\" @click=\"" << N
    << "__ena&&" << N << "__sel!==" << Row << "[0]&&(" << N << "__sel=" << Row << "[0],"
    << qxMemberEvent(T, "sel", "onchange") << ")\">" << qxEnd;
  // The .stop modifier keeps an arrow click from also selecting the row. Leaves (state 0) send
  // nothing. The id goes through qxLocal because i is a template variable that qxevent cannot see.
  L << "<i class=\"el-icon-caret-right qx-tree-arrow\" :class=\"{'qx-open':" << Row
    << "[3]===2,'qx-leaf':" << Row << "[3]===0}\" @click.stop=\"" << N << "__ena&&" << Row
    << "[3]&&" << qxEvent(T, qxLocal(Row + "[0]"), "onexpanding") << "\"></i><span>{{" << Row
    << "[2]}}</span></div>" << qxVisibleRowsEnd << "</div></div>" << qxTooltipClose(T) << qxEnd;
}
QX_HEAD_EXPORTS(TTreeView, Head)

QX_MEMBER_EXPORTS(TTreeView, Members)

void Event(TTreeView* T, const nlohmann::ordered_json& ACommand) {
  const std::string Name = qxEventName(ACommand);
  if (Name != "onchange" && Name != "onexpanding")
    return;
  TTreeNode* Node = T->Items.FindById(qxEventInt(ACommand));
  if (!Node)
    return; // deleted since the page drew it
  if (Name == "onchange") {
    T->Selected = Node;
    qxFire(T->OnChange, T, Node);
    return;
  }
  // Closing a node needs no consent; only opening asks OnExpanding.
  if (Node->Expanded) {
    Node->Expanded = false;
    return;
  }
  bool Allow = true;
  const int Id = qxEventInt(ACommand);
  // The handler may destroy the view or delete the node, so after it runs the code checks the view
  // is still alive and looks the node up again by its id before expanding it.
  TComponentWatch Alive(T); // the handler may destroy the view or delete the node
  qxFire(T->OnExpanding, T, Node, Allow);
  if (Allow && !Alive.Destroyed() && (Node = T->Items.FindById(Id)))
    Node->Expanded = true;
}
QX_EVENT_EXPORTS(TTreeView, Event)
