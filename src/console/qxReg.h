// The hint dialog: which per-process handle quota to raise, and to what. Created hidden at
// start-up; only the console's "Tips" button shows it.
#pragma once

#include "Vcl.h"

namespace tarvo {

class TForm_Reg : public TForm {
  QX_CLASS(TForm_Reg, TForm)
public:
  explicit TForm_Reg(TComponent* AOwner);

  TLabel* Label1;
  TEdit* Edit1;
  TButton* Button1;

  void Button1Click(TObject* Sender);
};

extern TForm_Reg* Form_Reg;

} // namespace tarvo
