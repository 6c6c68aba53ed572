// A small app whose form reports, in its labels, every handler the host runs. It lets the tests
// see the session protocol from the outside.
#include "Vcl.h"

#include <stdexcept>
#include <string>

using namespace tarvo;

namespace {

class TFormOther : public TForm {
  QX_CLASS(TFormOther, TForm)
public:
  explicit TFormOther(TComponent* AOwner) : TForm(AOwner) {
    Name = "FormOther";
    Caption = "Other";
  }
};

class TFormHost : public TForm {
  QX_CLASS(TFormHost, TForm)
public:
  TLabel* Label1 = Make<TLabel>("Label1");
  TLabel* Label2 = Make<TLabel>("Label2");
  TEdit* Edit1 = Make<TEdit>("Edit1");
  TButton* ButtonClick = Make<TButton>("ButtonClick");
  TButton* ButtonFull = Make<TButton>("ButtonFull");
  TButton* ButtonShow = Make<TButton>("ButtonShow");
  TButton* ButtonScript = Make<TButton>("ButtonScript");
  TButton* ButtonFail = Make<TButton>("ButtonFail");
  TButton* ButtonBag = Make<TButton>("ButtonBag");
  TButton* ButtonQuiet = Make<TButton>("ButtonQuiet");
  TButton* ButtonNormal = Make<TButton>("ButtonNormal");
  // Handlers that end what runs them: the sender, its parent, the whole form.
  TPanel* PanelGone = Make<TPanel>("PanelGone");
  TCheckBox* CheckSelf = Make<TCheckBox>("CheckSelf", PanelGone);
  TButton* ButtonParent = Make<TButton>("ButtonParent", PanelGone);
  TButton* ButtonDestroy = Make<TButton>("ButtonDestroy");
  TButton* ButtonRelease = Make<TButton>("ButtonRelease");
  TButton* ButtonAsk = Make<TButton>("ButtonAsk");

  TFormHost(TComponent* AOwner, bool AWithHandlers) : TForm(AOwner) {
    Name = "FormHost";
    Caption = "Host fixture";
    Hint = R"({"app":"hostfix","height":"300"})";
    ButtonClick->OnClick = [this](TObject*) { Label1->Caption = "clicked"; };
    Edit1->OnChange = [this](TObject*) { Label1->Caption = "typed:" + Edit1->Text; };
    ButtonFull->OnClick = [this](TObject*) { ParentFont = true; };
    ButtonShow->OnClick = [this](TObject*) {
      auto* Other = new TFormOther(this);
      Tag = Other->Handle();
      HelpKeyword = "create";
    };
    ButtonScript->OnClick = [this](TObject*) {
      HelpFile = "console.log('from app');";
      Label1->Caption = "scripted";
    };
    ButtonFail->OnClick = [](TObject*) { throw std::runtime_error("handler failed"); };
    ButtonBag->OnClick = [this](TObject*) { Label2->Caption = Hint; };
    // A reply mode of the app's own silences replies; the script it leaves must not outlive
    // the next event.
    ButtonQuiet->OnClick = [this](TObject*) {
      HelpFile = "stale();";
      HelpKeyword = "quiet";
    };
    ButtonNormal->OnClick = [this](TObject*) {
      HelpKeyword = "normal";
      Label1->Caption = "normal again";
    };
    // Each handler goes on using its closure after the deletion, as app code does.
    CheckSelf->OnClick = [this](TObject* Sender) {
      delete Sender;
      CheckSelf = nullptr;
      Label1->Caption = "self gone";
    };
    ButtonParent->OnClick = [this](TObject*) {
      delete PanelGone;
      PanelGone = nullptr;
      Label1->Caption = "parent gone";
    };
    ButtonDestroy->OnClick = [this](TObject*) { delete this; };
    ButtonRelease->OnClick = [this](TObject*) {
      Release();
      Label1->Caption = "released";
    };
    ButtonAsk->OnClick = [this](TObject*) {
      MessageDlg(this, "Delete \"it\"?", mtConfirmation, mbYesNoCancel,
                 [this](TModalResult R) { Label2->Caption = "answer:" + std::to_string(R); });
    };
    if (!AWithHandlers)
      return;
    OnMouseUp = [this](TObject*, TMouseButton Button, TShiftState Shift, int X, int Y) {
      Label2->Caption = "mouseup:" + std::to_string(Button) + "," + std::to_string(Shift) + "," +
                        std::to_string(X) + "," + std::to_string(Y);
    };
    OnHelp = [this](uint16_t Command, intptr_t Data, bool&) {
      Label2->Caption = "scroll:" + std::to_string(Command) + "," + std::to_string(Data);
      return true;
    };
    OnStartDock = [this](TObject* Sender, TDragObject*&) {
      Label2->Caption = std::string("interaction:") + (Sender ? "sender" : "null") + ":" +
                        qxGetProp(this, "interactionmethod") + "=" +
                        qxGetProp(this, "interactionvalue");
    };
  }

private:
  template <class T> T* Make(const char* AName, TWinControl* AParent = nullptr) {
    return Create<T>(this, AName, AParent ? AParent : this);
  }
};

} // namespace

// "plain" in the page's query gives a form without screen, scroll and interaction handlers.
// The static export calls without parameters: only then is the form marked exportable.
QX_EXPORT TForm* qxLoad(const std::string& AParams, TADOConnection*, TApplication*, TScreen*) {
  auto* Form = new TFormHost(nullptr, AParams.find("plain") == std::string::npos);
  Form->AlphaBlend = AParams.empty();
  return Form;
}

QX_EXPORT const char* qxDirectInteraction(const char* AData) {
  static std::string Result;
  Result = std::string("echo:") + AData;
  return Result.c_str();
}
