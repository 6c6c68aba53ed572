#pragma once

#include "Forms.h"

namespace tarvo {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TARVO_API TButton : public TWinControl {
  QX_SDK_CLASS(TButton)
public:
  explicit TButton(TComponent* AOwner);
  bool Default = false;
  bool Cancel = false;
};

class TARVO_API TLabel : public TGraphicControl {
  QX_SDK_CLASS(TLabel)
public:
  explicit TLabel(TComponent* AOwner);
  TAlignment Alignment = taLeftJustify;
  bool AutoSize = true;
  bool Transparent = true;
  bool WordWrap = false;
};

class TARVO_API TEdit : public TWinControl {
  QX_SDK_CLASS(TEdit)
public:
  explicit TEdit(TComponent* AOwner);
  std::string Text;
  bool ReadOnly = false;
  int32_t MaxLength = 0;
  char PasswordChar = 0;
  TNotifyEvent OnChange;
};

class TARVO_API TMemo : public TWinControl {
  QX_SDK_CLASS(TMemo)
public:
  explicit TMemo(TComponent* AOwner);
  TStrings Lines;
  bool ReadOnly = false;
  bool WordWrap = true;
  TNotifyEvent OnChange;

  // The text as typed: the lines joined by "\n", with the final line break kept when the last
  // SetText had one, so what the browser sends comes back unchanged.
  std::string Text() const;
  void SetText(std::string_view S);

private:
  bool FTrailingBreak = false;
};

class TARVO_API TCheckBox : public TWinControl {
  QX_SDK_CLASS(TCheckBox)
public:
  explicit TCheckBox(TComponent* AOwner);
  bool Checked = false;
};

} // namespace tarvo
