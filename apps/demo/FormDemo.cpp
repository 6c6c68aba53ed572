// The demo app: one form with the standard controls. Each browser tab gets its own TFormDemo.
#include "Vcl.h"

#include <string>

using namespace tarvo;

class TFormDemo : public TForm {
  QX_CLASS(TFormDemo, TForm)
public:
  explicit TFormDemo(TComponent* AOwner);

  TMainMenu* MainMenu1;
  TMenuItem *File1, *Greet1, *Clear1, *About1;
  TLabel* Label1;
  TButton* Button1;
  TEdit* Edit1;
  TMemo* Memo1;
  TPanel* Panel1;
  TLabel* LabelTicks;
  TCheckBox* CheckBox1;
  TTimer* Timer1;

private:
  int FTicks = 0;

  // Creates a control owned by the form, named and placed inside AParent.
  template <class T>
  T* Place(const char* AName, TWinControl* AParent, int L, int T_, int W, int H) {
    auto* C = new T(this);
    C->Name = AName;
    C->SetParent(AParent);
    C->SetBounds(L, T_, W, H);
    return C;
  }

  TMenuItem* MenuItem(const char* AName, const char* ACaption, TMenuItem* AParent) {
    auto* Item = new TMenuItem(this);
    Item->Name = AName;
    Item->Caption = ACaption;
    AParent->Add(Item);
    return Item;
  }
};

TFormDemo::TFormDemo(TComponent* AOwner) : TForm(AOwner) {
  Name = "FormDemo";
  Caption = "Tarvo demo";
  SetBounds(0, 0, 520, 380);
  Color = clWhite;

  Label1 = Place<TLabel>("Label1", this, 16, 16, 300, 20);
  Label1->Caption = "Hello from the server";
  Label1->Font.Size = 12;

  Button1 = Place<TButton>("Button1", this, 16, 48, 120, 32);
  Button1->Caption = "Say hi";
  Button1->OnClick = [this](TObject*) { Label1->Caption = "Hi, " + Edit1->Text + "!"; };

  Edit1 = Place<TEdit>("Edit1", this, 152, 50, 200, 28);
  Edit1->Text = "world";
  Edit1->OnChange = [this](TObject*) { Memo1->SetText("You typed:\n" + Edit1->Text); };

  Memo1 = Place<TMemo>("Memo1", this, 16, 96, 336, 100);
  Memo1->SetText("Type in the edit above.");

  CheckBox1 = Place<TCheckBox>("CheckBox1", this, 16, 212, 200, 20);
  CheckBox1->Caption = "Button enabled";
  CheckBox1->Checked = true;
  CheckBox1->OnClick = [this](TObject*) { Button1->Enabled = CheckBox1->Checked; };

  Panel1 = Place<TPanel>("Panel1", this, 16, 248, 336, 48);
  LabelTicks = Place<TLabel>("LabelTicks", Panel1, 12, 14, 200, 20);
  LabelTicks->Caption = "Ticks: 0";

  Timer1 = new TTimer(this);
  Timer1->Name = "Timer1";
  Timer1->SetInterval(1000);
  Timer1->SetOnTimer(
      [this](TObject*) { LabelTicks->Caption = "Ticks: " + std::to_string(++FTicks); });
  Timer1->SetEnabled(true);

  MainMenu1 = new TMainMenu(this);
  MainMenu1->Name = "MainMenu1";
  Menu = MainMenu1;
  File1 = MenuItem("File1", "File", MainMenu1->Items());
  Greet1 = MenuItem("Greet1", "Greet", File1);
  Greet1->OnClick = [this](TObject*) { Label1->Caption = "Greetings from the menu"; };
  Clear1 = MenuItem("Clear1", "Clear", File1);
  Clear1->OnClick = [this](TObject*) {
    Edit1->Text.clear();
    Memo1->Lines.Clear();
  };
  About1 = MenuItem("About1", "About", MainMenu1->Items());
  About1->OnClick = [this](TObject*) { Label1->Caption = "Tarvo Server demo app"; };
}

// A new form for every session; the host owns it. Creating it registers it with Screen.
QX_EXPORT TForm* qxLoad(const std::string& AParams, TADOConnection* AConnection, TApplication* AApp,
                        TScreen* AScreen) {
  auto* Form = new TFormDemo(nullptr);
  Form->Hint = R"({"app":"demo"})";
  return Form;
}

// Form-less calls: GET /demo.dll?text or {"m":"direct","n":"demo","data":text}.
QX_EXPORT const char* qxDirectInteraction(const char* AData) {
  static std::string Reply; // the host copies it after the call returns
  Reply = std::string("demo: ") + (AData ? AData : "");
  return Reply.c_str();
}
