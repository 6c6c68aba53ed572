// The to-do app: a list kept in the database the host hands over (the embedded SQLite file
// without any configuration, PostgreSQL through "connectionstring"). Add, edit in place, tick
// done, delete after a Yes/No question, filter, and a count at the bottom. The form fills the
// browser window; its parts are docked and anchored, so they follow the window.
//
// The rows are a fixed pool of docked panels that show and hide: an update changes their
// members and never needs a new page.
#include "ADODB.h"
#include "Vcl.h"

#include <string>
#include <vector>

using namespace tarvo;

namespace {

constexpr int RowCount = 60;

enum TFilter { fiAll, fiActive, fiDone };

} // namespace

class TFormTodo : public TForm {
  QX_CLASS(TFormTodo, TForm)
public:
  TFormTodo(TComponent* AOwner, TADOConnection* AConnection);

  TPanel* PanelTop;
  TEdit* EditNew;
  TButton* ButtonAdd;
  TButton* ButtonClear;
  TButton* ButtonAll;
  TButton* ButtonActive;
  TButton* ButtonDone;
  TPanel* PanelList;
  TPanel* PanelStatus;
  TLabel* LabelStatus;

  struct TRow {
    TPanel* Panel;
    TCheckBox* Check;
    TEdit* Edit;
    TButton* Delete;
    long long Id = 0; // 0: the row shows nothing
  };
  std::vector<TRow> Rows;

private:
  void OpenDatabase();
  void Reload();
  void AddTodo();
  void SetFilter(TFilter AFilter);
  TRow* RowOf(TObject* ASender);

  TADOConnection* FDb;
  TFilter FFilter = fiAll;
  std::string FDbError;
};

TFormTodo::TFormTodo(TComponent* AOwner, TADOConnection* AConnection)
    : TForm(AOwner), FDb(AConnection) {
  Name = "FormTodo";
  Caption = "To-do";
  Color = clWhite;
  SetBounds(0, 0, 640, 480);
  WindowState = wsMaximized;

  PanelTop = Create<TPanel>(this, "PanelTop", this);
  PanelTop->SetBounds(0, 0, 640, 48);
  PanelTop->Align = alTop;
  PanelTop->BevelOuter = bvNone;
  EditNew = Create<TEdit>(this, "EditNew", PanelTop);
  EditNew->SetBounds(8, 8, 340, 32);
  EditNew->Anchors = akLeft | akTop | akRight;
  EditNew->Hint = "What needs doing? Enter adds it.";
  EditNew->ShowHint = true;
  EditNew->TabOrder = 0;
  ButtonAdd = Create<TButton>(this, "ButtonAdd", PanelTop);
  ButtonAdd->SetBounds(356, 8, 60, 32);
  ButtonAdd->Anchors = akTop | akRight;
  ButtonAdd->Caption = "Add";
  ButtonAdd->Default = true;
  ButtonAdd->TabOrder = 1;
  ButtonAdd->OnClick = [this](TObject*) { AddTodo(); };
  ButtonClear = Create<TButton>(this, "ButtonClear", PanelTop);
  ButtonClear->SetBounds(0, 0, 0, 0); // Escape clears the edit; it needs no room on the bar
  ButtonClear->Cancel = true;
  ButtonClear->OnClick = [this](TObject*) {
    EditNew->Text.clear();
    EditNew->SetFocus();
  };
  int X = 424;
  for (auto [Button, Name, Caption, Filter] :
       {std::tuple{&ButtonAll, "ButtonAll", "All", fiAll},
        std::tuple{&ButtonActive, "ButtonActive", "Active", fiActive},
        std::tuple{&ButtonDone, "ButtonDone", "Done", fiDone}}) {
    *Button = Create<TButton>(this, Name, PanelTop);
    (*Button)->SetBounds(X, 8, 68, 32);
    (*Button)->Anchors = akTop | akRight;
    (*Button)->Caption = Caption;
    (*Button)->OnClick = [this, F = Filter](TObject*) { SetFilter(F); };
    X += 72;
  }

  PanelStatus = Create<TPanel>(this, "PanelStatus", this);
  PanelStatus->SetBounds(0, 452, 640, 28);
  PanelStatus->Align = alBottom;
  PanelStatus->BevelOuter = bvNone;
  LabelStatus = Create<TLabel>(this, "LabelStatus", PanelStatus);
  LabelStatus->SetBounds(8, 6, 600, 18);
  LabelStatus->Anchors = akLeft | akTop | akRight;

  PanelList = Create<TPanel>(this, "PanelList", this);
  PanelList->Align = alClient;
  PanelList->BevelOuter = bvNone;
  PanelList->Color = clWhite;
  for (int I = 0; I < RowCount; ++I) {
    const std::string N = std::to_string(I);
    TRow R;
    R.Panel = Create<TPanel>(this, "Row" + N, PanelList);
    R.Panel->SetBounds(0, 0, 640, 36);
    R.Panel->Align = alTop;
    R.Panel->BevelOuter = bvNone;
    R.Panel->Color = clWhite;
    R.Panel->Visible = false;
    R.Check = Create<TCheckBox>(this, "Check" + N, R.Panel);
    R.Check->SetBounds(8, 8, 24, 20);
    R.Edit = Create<TEdit>(this, "Edit" + N, R.Panel);
    R.Edit->SetBounds(36, 2, 520, 32);
    R.Edit->Anchors = akLeft | akTop | akRight;
    R.Delete = Create<TButton>(this, "Delete" + N, R.Panel);
    R.Delete->SetBounds(564, 2, 68, 32);
    R.Delete->Anchors = akTop | akRight;
    R.Delete->Caption = "Delete";
    R.Check->OnClick = [this](TObject* Sender) {
      if (TRow* Row = RowOf(Sender)) {
        FDb->ExecSQL("update todo set done = :1 where id = :2",
                     {Row->Check->Checked ? 1 : 0, Row->Id});
        Reload();
      }
    };
    R.Edit->OnChange = [this](TObject* Sender) {
      if (TRow* Row = RowOf(Sender))
        FDb->ExecSQL("update todo set title = :1 where id = :2", {Row->Edit->Text, Row->Id});
    };
    R.Delete->OnClick = [this](TObject* Sender) {
      TRow* Row = RowOf(Sender);
      if (!Row)
        return;
      const long long Id = Row->Id;
      MessageDlg(this, "Delete \"" + Row->Edit->Text + "\"?", mtConfirmation, mbYesNo,
                 [this, Id](TModalResult AResult) {
                   if (AResult != mrYes)
                     return;
                   FDb->ExecSQL("delete from todo where id = :1", {Id});
                   Reload();
                 });
    };
    Rows.push_back(R);
  }
  OpenDatabase();
  Reload();
}

void TFormTodo::OpenDatabase() {
  try {
    FDb->Open();
    try {
      FDb->ExecSQL("create table if not exists todo (id integer primary key autoincrement, "
                   "title text not null, done integer not null default 0)");
    } catch (const std::exception&) { // not SQLite: the standard spelling
      FDb->ExecSQL("create table if not exists todo (id serial primary key, "
                   "title text not null, done integer not null default 0)");
    }
  } catch (const std::exception& E) {
    FDbError = E.what();
  }
}

TFormTodo::TRow* TFormTodo::RowOf(TObject* ASender) {
  for (TRow& R : Rows)
    if (R.Check == ASender || R.Edit == ASender || R.Delete == ASender)
      return R.Id ? &R : nullptr;
  return nullptr;
}

void TFormTodo::AddTodo() {
  if (EditNew->Text.empty() || !FDbError.empty())
    return;
  FDb->ExecSQL("insert into todo (title, done) values (:1, 0)", {EditNew->Text});
  EditNew->Text.clear();
  EditNew->SetFocus();
  Reload();
}

void TFormTodo::SetFilter(TFilter AFilter) {
  FFilter = AFilter;
  Reload();
}

void TFormTodo::Reload() {
  for (auto [Button, Filter] : {std::pair{ButtonAll, fiAll}, std::pair{ButtonActive, fiActive},
                                std::pair{ButtonDone, fiDone}})
    Button->Font.Style = Filter == FFilter ? fsBold : 0;
  if (!FDbError.empty()) {
    LabelStatus->Caption = "Database unavailable: " + FDbError;
    return;
  }
  std::string Sql = "select id, title, done from todo";
  if (FFilter == fiActive)
    Sql += " where done = 0";
  else if (FFilter == fiDone)
    Sql += " where done <> 0";
  const auto Found = FDb->Query(Sql + " order by id");
  int Done = 0, Total = 0;
  for (const auto& Row : FDb->Query("select done from todo")) {
    ++Total;
    Done += Row[0] && *Row[0] != "0";
  }
  for (size_t I = 0; I < Rows.size(); ++I) {
    TRow& R = Rows[I];
    const bool Used = I < Found.size();
    R.Panel->Visible = Used;
    R.Id = Used ? std::stoll(Found[I][0].value_or("0")) : 0;
    R.Edit->Text = Used ? Found[I][1].value_or("") : "";
    R.Check->Checked = Used && Found[I][2] && *Found[I][2] != "0";
    R.Edit->Font.Style = R.Check->Checked ? fsStrikeOut : 0;
  }
  LabelStatus->Caption = std::to_string(Total - Done) + " to do, " + std::to_string(Done) +
                         " done" +
                         (Found.size() > Rows.size()
                              ? " (showing the first " + std::to_string(Rows.size()) + ")"
                              : "");
}

QX_EXPORT TForm* qxLoad(const std::string&, TADOConnection* AConnection, TApplication*,
                        TScreen*) {
  auto* Form = new TFormTodo(nullptr, AConnection);
  Form->Hint = R"({"app":"todo"})";
  return Form;
}
