// Renderer of TCheckListBox: the list box with a check box in each row (__chk, the checked rows).
#include "qxListBox.h"

using namespace tarvo;

namespace {

void Members(TqxMembers& M, TCheckListBox* B) {
  qxAddListMembers(M, B);
  std::vector<int> Checked;
  for (int I = 0; I < B->Items.Count(); ++I)
    if (B->Checked(I))
      Checked.push_back(I);
  std::string Json;
  qxAppendIndexArray(Json, Checked);
  M.AddJson(B, "chk", Json);
}

} // namespace

QX_STYLE_EXTRA_EXPORTS(qxListStyle)

void Head(TqxLines& L, TCheckListBox* B) {
  qxListHead(L, B, true);
}
QX_HEAD_EXPORTS(TCheckListBox, Head)

QX_MEMBER_EXPORTS(TCheckListBox, Members)

void Event(TCheckListBox* B, const nlohmann::ordered_json& ACommand) {
  const std::string Name = qxEventName(ACommand);
  if (qxListEvent(B, Name, ACommand) || Name != "onclickcheck")
    return;
  // The row ticked or cleared, then every checked row.
  const std::vector<int> V = qxParseIndexList(qxEventValue(ACommand));
  if (V.empty())
    throw std::invalid_argument("check list click without a row");
  const int Row = V[0];
  if (Row < 0 || Row >= B->Items.Count())
    return;
  bool Now = false;
  for (size_t K = 1; K < V.size(); ++K)
    Now = Now || V[K] == Row;
  B->ItemIndex = Row;
  B->SetChecked(Row, Now);
  qxFire(B->OnClickCheck, B);
}
QX_EVENT_EXPORTS(TCheckListBox, Event)
