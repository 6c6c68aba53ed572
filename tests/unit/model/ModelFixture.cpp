// Built like an app plug-in (own classes, hidden symbols, only extern "C" exports), so the
// loader's tests can check that objects made here are one with the loader's object model.
#include "ExtCtrls.h"
#include "StdCtrls.h"
#include "qxPlugin.h"

#include <stdexcept>

using namespace tarvo;

namespace {

int GDestroyed = 0;

class TFixturePanel : public TPanel {
  QX_CLASS(TFixturePanel, TPanel)
public:
  using TPanel::TPanel;
};

class TFixtureLabel : public TLabel {
  QX_CLASS(TFixtureLabel, TLabel)
public:
  using TLabel::TLabel;
};

class TFormFixture : public TForm {
  QX_CLASS(TFormFixture, TForm)
public:
  explicit TFormFixture(TComponent* AOwner) : TForm(AOwner) {
    Name = "FormFixture";
    Caption = "Fixture";
    Panel1 = new TFixturePanel(this);
    Panel1->Name = "Panel1";
    Panel1->SetParent(this);
    Edit1 = new TEdit(this);
    Edit1->Name = "Edit1";
    Edit1->SetParent(Panel1);
    Label1 = new TFixtureLabel(this);
    Label1->Name = "Label1";
    Label1->SetParent(Panel1);
    Button1 = new TButton(this);
    Button1->Name = "Button1";
    Button1->SetParent(this);
    Button1->OnClick = [this](TObject*) { Label1->Caption = "Hello, " + Edit1->Text; };
  }
  ~TFormFixture() override { ++GDestroyed; }

  TFixturePanel* Panel1;
  TEdit* Edit1;
  TFixtureLabel* Label1;
  TButton* Button1;
};

} // namespace

QX_EXPORT TForm* qxLoad(const std::string& AParams, TADOConnection*, TApplication* AApp, TScreen*) {
  if (AParams == "throw")
    throw std::invalid_argument("fixture refuses: " + AParams);
  auto* Form = new TFormFixture(AApp);
  Form->Hint = AParams;
  return Form;
}

QX_EXPORT int qxFixtureDestroyed() {
  return GDestroyed;
}

// The plug-in's own view of the shared state.
QX_EXPORT TScreen* qxFixtureScreen() {
  return Screen;
}
QX_EXPORT TCustomForm* qxFixtureFind(int64_t AHandle) {
  return FindFormByHandle(AHandle);
}
