// The list, choice and grouping controls of the standard palette.
#pragma once

#include "StdCtrls.h"

#include <vector>

namespace tarvo {

// A scrolling list of text items. With MultiSelect a click toggles an item's selection.
class TARVO_API TCustomListBox : public TWinControl {
  QX_SDK_CLASS(TCustomListBox)
public:
  explicit TCustomListBox(TComponent* AOwner);
  TStrings Items;
  int ItemIndex = -1; // the focused item, -1 for none
  bool MultiSelect = false;
  int32_t ItemHeight = 24; // pixels per row
  TNotifyEvent OnDblClick;

  // Whether item AIndex is selected: with MultiSelect its own mark, otherwise AIndex ==
  // ItemIndex. Out of range: false.
  bool Selected(int AIndex) const;
  void SetSelected(int AIndex, bool AValue);
  int SelCount() const;
  // Clears every selection mark and ItemIndex.
  void ClearSelection();

};

class TARVO_API TListBox : public TCustomListBox {
  QX_SDK_CLASS(TListBox)
public:
  using TCustomListBox::TCustomListBox;
};

enum TComboBoxStyle { csDropDown, csDropDownList };

// An edit with a drop-down list. csDropDown lets the user type any Text; csDropDownList only
// picks items, so Text always is the picked item (or empty).
class TARVO_API TComboBox : public TWinControl {
  QX_SDK_CLASS(TComboBox)
public:
  explicit TComboBox(TComponent* AOwner);
  TStrings Items;
  std::string Text;
  TComboBoxStyle Style = csDropDown;
  // Runs on every change of Text by the user, typed or picked.
  TNotifyEvent OnChange;
  // Runs when the user picks an item, before OnChange.
  TNotifyEvent OnSelect;

  int ItemIndex() const;
  // Picks item AIndex (its text becomes Text); -1 or out of range picks nothing and empties Text.
  void SetItemIndex(int AIndex);

private:
  int FItemIndex = -1;
};

// A captioned frame around child controls.
class TARVO_API TGroupBox : public TCustomControl {
  QX_SDK_CLASS(TGroupBox)
public:
  explicit TGroupBox(TComponent* AOwner);
};

class TARVO_API TRadioButton : public TWinControl {
  QX_SDK_CLASS(TRadioButton)
public:
  explicit TRadioButton(TComponent* AOwner);
  bool Checked() const { return FChecked; }
  // Checking a button unchecks its siblings and runs its click handler; checking the checked
  // one changes nothing.
  void SetChecked(bool AValue);

private:
  bool FChecked = false;
};

} // namespace tarvo
