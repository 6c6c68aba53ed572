/*
 * Gives each list, choice and grouping control a runtime class record and holds its selection
 * rules. In a multi-select list box, each item's selection is a mark stored in Items; in a
 * single-select one it is just ItemIndex. A combo box works out its index from Text, so the index
 * stays right when the user types. A radio button clears its siblings under the same parent. A
 * spin edit clamps values and signals changes.
 */
#include "CheckLst.h"
#include "Spin.h"
#include "StdCtrlsExtra.h"

#include <algorithm>

namespace tarvo {

namespace {
const TClassInfo TCustomListBoxInfo{"TCustomListBox", TWinControl::StaticClass()};
const TClassInfo TListBoxInfo{"TListBox", &TCustomListBoxInfo};
const TClassInfo TCustomCheckListBoxInfo{"TCustomCheckListBox", &TCustomListBoxInfo};
const TClassInfo TCheckListBoxInfo{"TCheckListBox", &TCustomCheckListBoxInfo};
const TClassInfo TCustomComboBoxInfo{"TCustomComboBox", TWinControl::StaticClass()};
const TClassInfo TComboBoxInfo{"TComboBox", &TCustomComboBoxInfo};
const TClassInfo TCustomGroupBoxInfo{"TCustomGroupBox", TCustomControl::StaticClass()};
const TClassInfo TGroupBoxInfo{"TGroupBox", &TCustomGroupBoxInfo};
const TClassInfo TRadioButtonInfo{"TRadioButton", TWinControl::StaticClass()};
const TClassInfo TSpinEditInfo{"TSpinEdit", TWinControl::StaticClass()};

// With 3 items, only 0 to 2 pass; -1 and 3 fail.
bool InRange(int AIndex, const TStrings& AItems) {
  return AIndex >= 0 && AIndex < AItems.Count();
}

} // namespace

const TClassInfo* TCustomListBox::StaticClass() { return &TCustomListBoxInfo; }
const TClassInfo* TListBox::StaticClass() { return &TListBoxInfo; }
const TClassInfo* TCheckListBox::StaticClass() { return &TCheckListBoxInfo; }
const TClassInfo* TComboBox::StaticClass() { return &TComboBoxInfo; }
const TClassInfo* TGroupBox::StaticClass() { return &TGroupBoxInfo; }
const TClassInfo* TRadioButton::StaticClass() { return &TRadioButtonInfo; }
const TClassInfo* TSpinEdit::StaticClass() { return &TSpinEditInfo; }

TCustomListBox::TCustomListBox(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 121, 97);
  Color = clWindow;
}

bool TCustomListBox::Selected(int AIndex) const {
  if (!InRange(AIndex, Items))
    return false;
  // In single-select mode, selection marks are ignored.
  return MultiSelect ? Items.HasMark(AIndex, TStrings::lmSelected) : AIndex == ItemIndex;
}

void TCustomListBox::SetSelected(int AIndex, bool AValue) {
  if (!InRange(AIndex, Items))
    return;
  if (MultiSelect) {
    Items.SetMark(AIndex, TStrings::lmSelected, AValue);
    // Selecting with MultiSelect on also moves the focus there; deselecting leaves ItemIndex where
    // it is.
    if (AValue)
      ItemIndex = AIndex;
  } else if (AValue) {
    ItemIndex = AIndex;
  } else if (ItemIndex == AIndex) {
    ItemIndex = -1;
  }
}

// A stale ItemIndex beyond Count counts as no selection.
int TCustomListBox::SelCount() const {
  if (!MultiSelect)
    return InRange(ItemIndex, Items) ? 1 : 0;
  int N = 0;
  for (int I = 0; I < Items.Count(); ++I)
    N += Items.HasMark(I, TStrings::lmSelected);
  return N;
}

void TCustomListBox::ClearSelection() {
  Items.ClearMark(TStrings::lmSelected);
  ItemIndex = -1;
}

bool TCheckListBox::Checked(int AIndex) const {
  return Items.HasMark(AIndex, TStrings::lmChecked);
}

void TCheckListBox::SetChecked(int AIndex, bool AValue) {
  Items.SetMark(AIndex, TStrings::lmChecked, AValue);
}

TComboBox::TComboBox(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 145, 25);
  Color = clWindow;
}

// For example, with Items {"a","b"}, a stored index of 1 and Text typed as "a", the stored index
// fails the check and the search for "a" gives 0.
int TComboBox::ItemIndex() const {
  // Items may have changed under the index, and typing may have left the picked item.
  if (!InRange(FItemIndex, Items) || Items[FItemIndex] != Text)
    return Items.IndexOf(Text);
  return FItemIndex;
}

void TComboBox::SetItemIndex(int AIndex) {
  // Text follows the picked item, so ItemIndex's check passes right after this call.
  FItemIndex = InRange(AIndex, Items) ? AIndex : -1;
  Text = FItemIndex >= 0 ? Items[FItemIndex] : std::string();
}

TGroupBox::TGroupBox(TComponent* AOwner) : TCustomControl(AOwner) { SetBounds(0, 0, 185, 105); }

TRadioButton::TRadioButton(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 113, 17); }

// Unchecking clears only this button and runs no handler. Siblings are cleared through FChecked,
// not SetChecked, so their handlers do not run and the calls do not recurse.
void TRadioButton::SetChecked(bool AValue) {
  if (AValue == FChecked)
    return;
  FChecked = AValue;
  if (!FChecked)
    return;
  if (TWinControl* P = Parent())
    for (int I = 0; I < P->ControlCount(); ++I)
      if (auto* R = dynamic_cast<TRadioButton*>(P->Controls(I)); R && R != this)
        R->FChecked = false;
  if (OnClick)
    OnClick(this);
}

TSpinEdit::TSpinEdit(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 121, 25);
  Color = clWindow;
}

// Only both bounds being zero turns the range off. A MaxValue below MinValue is raised to MinValue
// so that clamp gets a valid range; for example, Min 5, Max 2 and value 9 give 5.
int32_t TSpinEdit::CheckValue(int32_t AValue) const {
  if (MinValue == 0 && MaxValue == 0)
    return AValue;
  return std::clamp(AValue, MinValue, std::max(MinValue, MaxValue));
}

// The value is stored without calling CheckValue. OnChange runs only on a real change.
void TSpinEdit::SetValue(int32_t AValue) {
  if (AValue == FValue)
    return;
  FValue = AValue;
  if (OnChange)
    OnChange(this);
}

} // namespace tarvo
