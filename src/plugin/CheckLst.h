#pragma once

#include "StdCtrlsExtra.h"

namespace tarvo {

// A list box whose items carry check boxes.
class TARVO_API TCheckListBox : public TCustomListBox {
  QX_SDK_CLASS(TCheckListBox)
public:
  using TCustomListBox::TCustomListBox;
  bool Checked(int AIndex) const;
  void SetChecked(int AIndex, bool AValue);
  // Runs when the user ticks or clears an item; ItemIndex is that item.
  TNotifyEvent OnClickCheck;

};

} // namespace tarvo
