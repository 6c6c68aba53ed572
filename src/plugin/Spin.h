#pragma once

#include "StdCtrls.h"

namespace tarvo {

// An integer edit with up and down buttons.
class TARVO_API TSpinEdit : public TWinControl {
  QX_SDK_CLASS(TSpinEdit)
public:
  explicit TSpinEdit(TComponent* AOwner);
  int32_t MinValue = 0, MaxValue = 0; // both 0: no range check
  int32_t Increment = 1;
  TNotifyEvent OnChange;
  int32_t Value() const { return FValue; }
  // Every change of the value, typed or set by the program, runs OnChange.
  void SetValue(int32_t AValue);
  // AValue kept within MinValue..MaxValue when a range is set.
  int32_t CheckValue(int32_t AValue) const;

private:
  int32_t FValue = 0;
};

} // namespace tarvo
