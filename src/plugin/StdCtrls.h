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

// A file upload: the browser chooses a file (OnChange, ChosenName holds the client's file name)
// and posts it to the upload folder; when that is done OnEndDock runs with FileName holding the
// stored name, which the host left in the form's property bag under "__upload".
class TARVO_API TUpload : public TWinControl {
  QX_SDK_CLASS(TUpload)
public:
  // Caption is the text of the choosing button; it shows the chosen file's name once there is one.
  explicit TUpload(TComponent* AOwner);
  std::string ChosenName;
  std::string FileName;
  TNotifyEvent OnChange;
  TNotifyEvent OnEndDock;
};

} // namespace tarvo
