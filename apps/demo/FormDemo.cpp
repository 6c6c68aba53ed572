// The demo app: a form with the standard controls that uses every way a page and its form talk
// to each other. Each browser tab gets its own TFormDemo.
#include "Vcl.h"

#include <string>

using namespace tarvo;

// Sent in place of the demo's page. The app creates it, so it carries no session mark: the host
// neither reaps nor destroys it; the TFormDemo that owns it does.
class TFormSecond : public TForm {
  QX_CLASS(TFormSecond, TForm)
public:
  explicit TFormSecond(TComponent* AOwner);

  TLabel* LabelSecond;
  TButton* ButtonPress;
  TLabel* LabelPresses;
  TLabel* LabelClock;
  TTimer* TimerClock;
  TButton* ButtonBack;

private:
  int FPresses = 0;
  int FTicks = 0;
};

class TFormDemo : public TForm {
  QX_CLASS(TFormDemo, TForm)
public:
  explicit TFormDemo(TComponent* AOwner);

  TMainMenu* MainMenu1;
  TMenuItem *File1, *Greet1, *Clear1, *About1;
  TLabel* Label1;
  TButton* Button1;
  TEdit* Edit1;
  TLabel* LabelEcho;
  TMemo* Memo1;
  TCheckBox* CheckBox1;
  TPanel* Panel1;
  TLabel* LabelTicks;
  TTimer* Timer1;
  TUpload* Upload1;
  TLabel* LabelUpload;
  TLabel* LabelScreen;
  TLabel* LabelScroll;
  TButton* ButtonAsk;
  TLabel* LabelAnswer;
  TButton* ButtonReload;
  TButton* ButtonSecond;
  TButton* ButtonScript;
  TFormSecond* FormSecond;

private:
  int FTicks = 0;

  TMenuItem* MenuItem(const char* AName, const char* ACaption, TMenuItem* AParent) {
    auto* Item = Create<TMenuItem>(this, AName);
    Item->Caption = ACaption;
    AParent->Add(Item);
    return Item;
  }
};

namespace {

// The host sends the page of the form whose handle is in Tag when HelpKeyword is "create". A
// page drives the timer of its form, and the page it replaces stopped it, so it starts again.
void ShowInstead(TForm* AFrom, TForm* ATo, TTimer* ATimer) {
  ATimer->SetEnabled(true);
  AFrom->Tag = ATo->Handle();
  AFrom->HelpKeyword = "create";
}

} // namespace

TFormSecond::TFormSecond(TComponent* AOwner) : TForm(AOwner) {
  Name = "FormSecond";
  Caption = "Second form";
  qxSetProp(this, "locale", "en"); // its page's language, as the first form's
  SetBounds(0, 0, 400, 200);
  Color = clWhite;

  LabelSecond = Create<TLabel>(this, "LabelSecond", this);
  LabelSecond->SetBounds(16, 16, 368, 20);
  LabelSecond->Caption = "A second form, sent in place of the first.";

  ButtonPress = Create<TButton>(this, "ButtonPress", this);
  ButtonPress->SetBounds(16, 48, 120, 32);
  ButtonPress->Caption = "Press me";
  ButtonPress->OnClick = [this](TObject*) {
    LabelPresses->Caption = "Presses: " + std::to_string(++FPresses);
  };
  LabelPresses = Create<TLabel>(this, "LabelPresses", this);
  LabelPresses->SetBounds(152, 54, 232, 20);
  LabelPresses->Caption = "Not pressed yet";

  LabelClock = Create<TLabel>(this, "LabelClock", this);
  LabelClock->SetBounds(16, 96, 368, 20);
  TimerClock = Create<TTimer>(this, "TimerClock");
  TimerClock->SetInterval(500);
  TimerClock->SetOnTimer(
      [this](TObject*) { LabelClock->Caption = "Ticks here: " + std::to_string(++FTicks); });
  TimerClock->SetEnabled(false); // runs while the form is shown

  ButtonBack = Create<TButton>(this, "ButtonBack", this);
  ButtonBack->SetBounds(16, 136, 160, 32);
  ButtonBack->Caption = "Back to the demo";
}

TFormDemo::TFormDemo(TComponent* AOwner) : TForm(AOwner) {
  Name = "FormDemo";
  Caption = "Tarvo demo";
  SetBounds(0, 0, 640, 460);
  Color = clWhite;

  // Clicks, typing and a check box.
  Label1 = Create<TLabel>(this, "Label1", this);
  Label1->SetBounds(16, 16, 336, 20);
  Label1->Caption = "Hello from the server";
  Label1->Font.Size = 12;

  Button1 = Create<TButton>(this, "Button1", this);
  Button1->SetBounds(16, 48, 120, 32);
  Button1->Caption = "Say hi";
  Button1->OnClick = [this](TObject*) { Label1->Caption = "Hi, " + Edit1->Text + "!"; };

  // While the user types, the update leaves the edit itself alone.
  Edit1 = Create<TEdit>(this, "Edit1", this);
  Edit1->SetBounds(152, 50, 200, 28);
  Edit1->Text = "world";
  Edit1->OnChange = [this](TObject*) { LabelEcho->Caption = "You typed: " + Edit1->Text; };
  LabelEcho = Create<TLabel>(this, "LabelEcho", this);
  LabelEcho->SetBounds(16, 86, 336, 20);
  LabelEcho->Caption = "Type in the edit above.";

  Memo1 = Create<TMemo>(this, "Memo1", this);
  Memo1->SetBounds(16, 112, 336, 72);
  Memo1->SetText("Notes: the File menu clears them.");

  CheckBox1 = Create<TCheckBox>(this, "CheckBox1", this);
  CheckBox1->SetBounds(16, 196, 200, 20);
  CheckBox1->Caption = "Button enabled";
  CheckBox1->Checked = true;
  CheckBox1->OnClick = [this](TObject*) { Button1->Enabled = CheckBox1->Checked; };

  // The page runs the timer and sends each tick.
  Panel1 = Create<TPanel>(this, "Panel1", this);
  Panel1->SetBounds(16, 228, 336, 44);
  LabelTicks = Create<TLabel>(this, "LabelTicks", Panel1);
  LabelTicks->SetBounds(12, 12, 200, 20);
  LabelTicks->Caption = "Ticks: 0";
  Timer1 = Create<TTimer>(this, "Timer1");
  Timer1->SetInterval(500);
  Timer1->SetOnTimer(
      [this](TObject*) { LabelTicks->Caption = "Ticks: " + std::to_string(++FTicks); });

  // The page posts the file to the upload folder, then reports the end of the upload.
  Upload1 = Create<TUpload>(this, "Upload1", this);
  Upload1->SetBounds(16, 288, 336, 32);
  Upload1->OnEndDock = [this](TObject*) {
    LabelUpload->Caption = "Stored as " + Upload1->FileName;
  };
  LabelUpload = Create<TLabel>(this, "LabelUpload", this);
  LabelUpload->SetBounds(16, 328, 336, 20);
  LabelUpload->Caption = "Nothing uploaded yet";

  // The page reports its size at the start and on every resize, and its scroll position.
  LabelScreen = Create<TLabel>(this, "LabelScreen", this);
  LabelScreen->SetBounds(16, 360, 336, 20);
  OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int X, int Y) {
    LabelScreen->Caption = "Screen " + std::to_string(X) + "x" + std::to_string(Y) + ", window " +
                           qxGetProp(this, "innerwidth") + "x" + qxGetProp(this, "innerheight");
  };
  LabelScroll = Create<TLabel>(this, "LabelScroll", this);
  LabelScroll->SetBounds(16, 388, 336, 20);
  LabelScroll->Caption = "Not scrolled yet";
  OnHelp = [this](uint16_t, intptr_t Data, bool&) {
    LabelScroll->Caption = "Scrolled to " + std::to_string(Data) + "px";
    return true;
  };

  // The page asks, and its answer comes back as an interaction.
  ButtonAsk = Create<TButton>(this, "ButtonAsk", this);
  ButtonAsk->SetBounds(376, 48, 168, 32);
  ButtonAsk->Caption = "Ask my name";
  ButtonAsk->OnClick = [this](TObject*) {
    InputQuery(this, "Question", "Your name", Edit1->Text, "askname");
  };
  LabelAnswer = Create<TLabel>(this, "LabelAnswer", this);
  LabelAnswer->SetBounds(376, 86, 248, 20);
  OnStartDock = [this](TObject*, TDragObject*&) {
    if (qxGetProp(this, "interactionmethod") == "askname")
      LabelAnswer->Caption = "Hello, " + qxGetProp(this, "interactionvalue") + "!";
  };

  // A whole new page, another form's page, and script of the app's own.
  ButtonReload = Create<TButton>(this, "ButtonReload", this);
  ButtonReload->SetBounds(376, 112, 168, 32);
  ButtonReload->Caption = "Send a new page";
  ButtonReload->OnClick = [this](TObject*) {
    Timer1->SetEnabled(true); // the old page took the timer over; the new one runs it again
    ParentFont = true;
  };

  FormSecond = new TFormSecond(this);
  ButtonSecond = Create<TButton>(this, "ButtonSecond", this);
  ButtonSecond->SetBounds(376, 152, 168, 32);
  ButtonSecond->Caption = "Open the second form";
  ButtonSecond->OnClick = [this](TObject*) {
    ShowInstead(this, FormSecond, FormSecond->TimerClock);
  };
  FormSecond->ButtonBack->OnClick = [this](TObject*) { ShowInstead(FormSecond, this, Timer1); };

  ButtonScript = Create<TButton>(this, "ButtonScript", this);
  ButtonScript->SetBounds(376, 192, 168, 32);
  ButtonScript->Caption = "Run a script";
  ButtonScript->OnClick = [this](TObject*) {
    HelpFile = "document.title = 'Retitled by the app';";
  };

  MainMenu1 = Create<TMainMenu>(this, "MainMenu1");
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
  About1->OnClick = [this](TObject*) { ShowMessage(this, "Tarvo Server demo app"); };
}

// A new form for every session; the host owns it. Creating it registers it with Screen.
QX_EXPORT TForm* qxLoad(const std::string& AParams, TADOConnection* AConnection, TApplication* AApp,
                        TScreen* AScreen) {
  auto* Form = new TFormDemo(nullptr);
  Form->Hint = R"({"app":"demo","locale":"en"})";
  return Form;
}

// Form-less calls: GET /demo.dll?text or {"m":"direct","n":"demo","data":text}.
QX_EXPORT const char* qxDirectInteraction(const char* AData) {
  static std::string Reply; // the host copies it after the call returns
  Reply = std::string("demo: ") + (AData ? AData : "");
  return Reply.c_str();
}
