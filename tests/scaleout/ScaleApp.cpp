// The app the scale-out tests drive through nginx. Each session says which instance holds it
// (the process id) and records itself in the database all instances share, so a test can count
// where sessions went and whether one database serves them all.
#include "ADODB.h"
#include "Vcl.h"

#include <string>
#include <unistd.h>

using namespace tarvo;

class TFormScale : public TForm {
  QX_CLASS(TFormScale, TForm)
public:
  TFormScale(TComponent* AOwner, TADOConnection* AConnection)
      : TForm(AOwner), FConnection(AConnection) {
    Name = "FormScale";
    Caption = "Scale-out";
    SetBounds(0, 0, 480, 900); // taller than a browser window: the page scrolls
    Color = clWhite;
    int Top = 8;
    auto Place = [&Top](TControl* C) {
      C->SetBounds(8, Top, 300, 28);
      Top += 36;
    };
    LabelWho = Create<TLabel>(this, "LabelWho", this);
    Place(LabelWho);
    LabelWho->Caption = "pid:" + std::to_string(::getpid());

    ButtonClick = Create<TButton>(this, "ButtonClick", this);
    Place(ButtonClick);
    ButtonClick->Caption = "Click";
    LabelClicks = Create<TLabel>(this, "LabelClicks", this);
    Place(LabelClicks);
    ButtonClick->OnClick = [this](TObject*) {
      LabelClicks->Caption = "clicks:" + std::to_string(++FClicks);
    };

    Timer1 = Create<TTimer>(this, "Timer1");
    Timer1->SetInterval(1000);
    LabelTicks = Create<TLabel>(this, "LabelTicks", this);
    Place(LabelTicks);
    Timer1->SetOnTimer(
        [this](TObject*) { LabelTicks->Caption = "ticks:" + std::to_string(++FTicks); });

    LabelScroll = Create<TLabel>(this, "LabelScroll", this);
    Place(LabelScroll);
    OnHelp = [this](uint16_t, intptr_t AOffset, bool&) {
      LabelScroll->Caption = "scroll:" + std::to_string(AOffset);
      return true;
    };

    ButtonAsk = Create<TButton>(this, "ButtonAsk", this);
    Place(ButtonAsk);
    ButtonAsk->Caption = "Ask";
    ButtonAsk->OnClick = [this](TObject*) { InputQuery(this, "Question", "Name", "", "askname"); };
    LabelAnswer = Create<TLabel>(this, "LabelAnswer", this);
    Place(LabelAnswer);
    OnStartDock = [this](TObject*, TDragObject*&) {
      if (qxGetProp(this, "interactionmethod") == "askname")
        LabelAnswer->Caption = "answer:" + qxGetProp(this, "interactionvalue");
    };

    Upload1 = Create<TUpload>(this, "Upload1", this);
    Place(Upload1);
    LabelUpload = Create<TLabel>(this, "LabelUpload", this);
    Place(LabelUpload);
    Upload1->OnEndDock = [this](TObject*) { LabelUpload->Caption = "stored:" + Upload1->FileName; };

    ButtonReload = Create<TButton>(this, "ButtonReload", this);
    Place(ButtonReload);
    ButtonReload->Caption = "New page";
    ButtonReload->OnClick = [this](TObject*) { ParentFont = true; };

    // What the shared database holds: rows, and how many instances wrote them.
    ButtonCount = Create<TButton>(this, "ButtonCount", this);
    Place(ButtonCount);
    ButtonCount->Caption = "Count";
    LabelCount = Create<TLabel>(this, "LabelCount", this);
    Place(LabelCount);
    ButtonCount->OnClick = [this](TObject*) {
      auto Rows = FConnection->Query("SELECT count(*), count(DISTINCT pid) FROM scale_sessions");
      LabelCount->Caption =
          "rows:" + Rows.at(0).at(0).value_or("") + " instances:" + Rows.at(0).at(1).value_or("");
    };
  }

  // The session's row. Instances start together, so the table may be made by another one
  // between this one's failed insert and its own attempt to make it.
  void Record() {
    const auto Insert = [this] {
      FConnection->ExecSQL("INSERT INTO scale_sessions (pid, handle) VALUES (:1, :2)",
                           {static_cast<long long>(::getpid()), static_cast<long long>(Handle())});
    };
    try {
      Insert();
    } catch (const std::exception&) {
      try {
        FConnection->ExecSQL("CREATE TABLE scale_sessions (pid integer, handle bigint)");
      } catch (const std::exception&) {
      }
      Insert();
    }
  }

  TLabel *LabelWho, *LabelClicks, *LabelTicks, *LabelScroll, *LabelAnswer, *LabelUpload,
      *LabelCount;
  TButton *ButtonClick, *ButtonAsk, *ButtonReload, *ButtonCount;
  TTimer* Timer1;
  TUpload* Upload1;

private:
  TADOConnection* FConnection;
  int FClicks = 0, FTicks = 0;
};

QX_EXPORT TForm* qxLoad(const std::string&, TADOConnection* AConnection, TApplication*, TScreen*) {
  auto* Form = new TFormScale(nullptr, AConnection);
  try {
    Form->Record();
  } catch (...) {
    delete Form;
    throw;
  }
  return Form;
}
