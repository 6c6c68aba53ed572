// [!name!]: one form per browser tab, with a button that greets.
#include "Vcl.h"
using namespace tarvo;

class TFormMain : public TForm { // form class names start with "TForm"
  QX_CLASS(TFormMain, TForm)
public:
  explicit TFormMain(TComponent* AOwner) : TForm(AOwner) {
    Name = "FormMain"; // every form needs a Name
    SetBounds(0, 0, 400, 120);
    Caption = "[!name!]";
    Button1 = Create<TButton>(this, "Button1", this); // owner, name, parent
    Button1->SetBounds(16, 16, 120, 32);              // left, top, width, height
    Button1->Caption = "Say hi";
    Label1 = Create<TLabel>(this, "Label1", this);
    Label1->SetBounds(16, 64, 240, 20);
    Button1->OnClick = [this](TObject*) { Label1->Caption = "Hi!"; };
  }
  TButton* Button1;
  TLabel* Label1;
};

QX_EXPORT TForm* qxLoad(const std::string&, TADOConnection*, TApplication*, TScreen*) {
  return new TFormMain(nullptr); // the server owns it and frees it when the session ends
}
