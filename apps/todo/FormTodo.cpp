// The to-do app: a list kept in the database the host hands over (the embedded SQLite file
// without any configuration, PostgreSQL through "connectionstring"). Add, tick done, edit the
// picked item in place, delete it after a Yes/No question, filter with a combo box, and a count
// in the status bar. The form fills the browser window; its parts are docked and anchored, so
// they follow the window.
//
// The items are the rows of one check list box: an update resends only the rows that changed,
// never a new page. Every tab shares the list, so it is bounded: items of at most
// MaxTitleLength characters, at most MaxItems of them. A refused or failed write (the database
// locked past its wait, say) is shown in the status bar and a message box, never lost silently.
#include "ADODB.h"
#include "Vcl.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace tarvo;

namespace {

enum TFilter { fiAll, fiActive, fiDone };

constexpr size_t MaxTitleLength = 200;
constexpr long long MaxItems = 500;

size_t CharacterCount(const std::string& AText) {
  size_t N = 0;
  for (const char C : AText)
    N += (static_cast<unsigned char>(C) & 0xC0) != 0x80;
  return N;
}

// Why a title cannot be stored; empty when it can.
std::string TitleRefusal(const std::string& ATitle) {
  if (CharacterCount(ATitle) > MaxTitleLength)
    return "An item holds at most " + std::to_string(MaxTitleLength) + " characters.";
  return {};
}

bool IsDone(const std::optional<std::string>& AField) {
  return AField && *AField != "0";
}

} // namespace

class TFormTodo : public TForm {
  QX_CLASS(TFormTodo, TForm)
public:
  TFormTodo(TComponent* AOwner, TADOConnection* AConnection);

  TPanel* PanelTop;
  TEdit* EditNew;
  TButton* ButtonAdd;
  TButton* ButtonClear;
  TComboBox* ComboFilter;
  TCheckListBox* ListTodo;
  TPanel* PanelItem;
  TEdit* EditTitle;
  TButton* ButtonDelete;
  TStatusBar* StatusBar;

private:
  void OpenDatabase();
  void Reload();
  void AddTodo();
  void ShowPicked();
  long long PickedId() const;
  // Runs a database write; false, with the reason shown, when it failed.
  template <class TFn> bool Write(TFn&& AWrite);
  void ShowError(const std::string& AText);

  TADOConnection* FDb;
  std::vector<long long> FIds; // the database id of each row of ListTodo
  long long FPicked = 0;       // the id the item bar edits; 0: none
  std::string FDbError;
};

TFormTodo::TFormTodo(TComponent* AOwner, TADOConnection* AConnection)
    : TForm(AOwner), FDb(AConnection) {
  Name = "FormTodo";
  Caption = "To-do";
  Color = clWhite;
  SetBounds(0, 0, 640, 480);
  WindowState = wsMaximized;

  // A docked bar of 48 pixels with an edit that stretches along it and a hint of its own.
  const auto Bar = [this](const char* AName, TAlign AAlign, const char* AEdit, int AEditWidth,
                           const char* AHint) {
    auto* Panel = Create<TPanel>(this, AName, this);
    Panel->SetBounds(0, 0, 640, 48);
    Panel->Align = AAlign;
    Panel->BevelOuter = bvNone;
    auto* Edit = Create<TEdit>(this, AEdit, Panel);
    Edit->SetBounds(8, 8, AEditWidth, 32);
    Edit->Anchors = akLeft | akTop | akRight;
    Edit->Hint = AHint;
    Edit->ShowHint = true;
    return std::pair{Panel, Edit};
  };

  std::tie(PanelTop, EditNew) =
      Bar("PanelTop", alTop, "EditNew", 380, "What needs doing? Enter adds it, Escape clears it.");
  EditNew->TabOrder = 0;
  EditNew->MaxLength = static_cast<int32_t>(MaxTitleLength);
  ButtonAdd = Create<TButton>(this, "ButtonAdd", PanelTop);
  ButtonAdd->SetBounds(396, 8, 60, 32);
  ButtonAdd->Anchors = akTop | akRight;
  ButtonAdd->Caption = "Add";
  ButtonAdd->Default = true;
  ButtonAdd->TabOrder = 1;
  ButtonAdd->OnClick = [this](TObject*) { AddTodo(); };
  ButtonClear = Create<TButton>(this, "ButtonClear", PanelTop);
  ButtonClear->SetBounds(464, 8, 60, 32);
  ButtonClear->Anchors = akTop | akRight;
  ButtonClear->Caption = "Clear";
  ButtonClear->Cancel = true;
  ButtonClear->TabOrder = 2;
  ButtonClear->OnClick = [this](TObject*) {
    EditNew->Text.clear();
    EditNew->SetFocus();
  };
  ComboFilter = Create<TComboBox>(this, "ComboFilter", PanelTop);
  ComboFilter->SetBounds(532, 8, 100, 32);
  ComboFilter->Anchors = akTop | akRight;
  ComboFilter->Style = csDropDownList;
  for (const char* Choice : {"All", "Active", "Done"})
    ComboFilter->Items.Add(Choice);
  ComboFilter->SetItemIndex(fiAll);
  ComboFilter->TabOrder = 3;
  ComboFilter->OnChange = [this](TObject*) { Reload(); };

  StatusBar = Create<TStatusBar>(this, "StatusBar", this);
  StatusBar->SetBounds(0, 454, 640, 26);
  StatusBar->Align = alBottom;
  StatusBar->SimplePanel = true;

  // The picked item: its title edited in place, and its delete button.
  std::tie(PanelItem, EditTitle) =
      Bar("PanelItem", alBottom, "EditTitle", 548, "The picked item; typing renames it.");
  EditTitle->OnChange = [this](TObject*) {
    const long long Id = PickedId();
    if (!Id || EditTitle->Text.empty())
      return;
    if (const std::string Why = TitleRefusal(EditTitle->Text); !Why.empty())
      return ShowError(Why);
    if (Write([&] {
          FDb->ExecSQL("update todo set title = :1 where id = :2", {EditTitle->Text, Id});
        }))
      ListTodo->Items[ListTodo->ItemIndex] = EditTitle->Text;
  };
  EditTitle->MaxLength = static_cast<int32_t>(MaxTitleLength);
  ButtonDelete = Create<TButton>(this, "ButtonDelete", PanelItem);
  ButtonDelete->SetBounds(564, 8, 68, 32);
  ButtonDelete->Anchors = akTop | akRight;
  ButtonDelete->Caption = "Delete";
  ButtonDelete->OnClick = [this](TObject*) {
    const long long Id = PickedId();
    if (!Id)
      return;
    MessageDlg(this, "Delete \"" + ListTodo->Items[ListTodo->ItemIndex] + "\"?", mtConfirmation,
               mbYesNo, [this, Id](TModalResult AResult) {
                 if (AResult != mrYes)
                   return;
                 if (Write([&] { FDb->ExecSQL("delete from todo where id = :1", {Id}); }))
                   Reload();
               });
  };

  ListTodo = Create<TCheckListBox>(this, "ListTodo", this);
  ListTodo->Align = alClient;
  ListTodo->ItemHeight = 32;
  ListTodo->TabOrder = 4;
  ListTodo->OnClick = [this](TObject*) { ShowPicked(); };
  ListTodo->OnClickCheck = [this](TObject*) {
    const long long Id = PickedId();
    if (!Id)
      return;
    const int Done = ListTodo->Checked(ListTodo->ItemIndex) ? 1 : 0;
    Write([&] { FDb->ExecSQL("update todo set done = :1 where id = :2", {Done, Id}); });
    Reload(); // the row shows what the database holds, ticked or not
  };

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

// The id of the row ListTodo has focused, 0 when none (or the list changed under the page).
long long TFormTodo::PickedId() const {
  const int I = ListTodo->ItemIndex;
  return I >= 0 && static_cast<size_t>(I) < FIds.size() ? FIds[static_cast<size_t>(I)] : 0;
}

void TFormTodo::ShowPicked() {
  FPicked = PickedId();
  EditTitle->Text = FPicked ? ListTodo->Items[ListTodo->ItemIndex] : "";
  EditTitle->Enabled = FPicked != 0;
  ButtonDelete->Enabled = FPicked != 0;
}

template <class TFn> bool TFormTodo::Write(TFn&& AWrite) {
  try {
    AWrite();
    return true;
  } catch (const std::exception& E) {
    ShowError(std::string("Not saved: ") + E.what());
    return false;
  }
}

void TFormTodo::ShowError(const std::string& AText) {
  StatusBar->SimpleText = AText;
  ShowMessage(this, AText);
}

void TFormTodo::AddTodo() {
  if (EditNew->Text.empty() || !FDbError.empty())
    return;
  if (const std::string Why = TitleRefusal(EditNew->Text); !Why.empty())
    return ShowError(Why);
  bool Full = false;
  // The count and the insert are one statement, so tabs adding at once cannot pass the cap.
  if (!Write([&] {
        Full = FDb->ExecSQL("insert into todo (title, done) select :1, 0 "
                            "where (select count(*) from todo) < :2",
                            {EditNew->Text, MaxItems}) == 0;
      }))
    return;
  if (Full)
    return ShowError("The list holds at most " + std::to_string(MaxItems) +
                     " items; delete some first.");
  EditNew->Text.clear();
  EditNew->SetFocus();
  Reload();
}

void TFormTodo::Reload() {
  ListTodo->Items.Clear();
  FIds.clear();
  if (!FDbError.empty()) {
    StatusBar->SimpleText = "Database unavailable: " + FDbError;
    ListTodo->ItemIndex = -1;
    ShowPicked();
    return;
  }
  const int Filter = ComboFilter->ItemIndex();
  std::string Sql = "select id, title, done from todo";
  if (Filter == fiActive)
    Sql += " where done = 0";
  else if (Filter == fiDone)
    Sql += " where done <> 0";
  int Picked = -1;
  for (const auto& Row : FDb->Query(Sql + " order by id")) {
    const int I = ListTodo->Items.Add(Row[1].value_or(""));
    ListTodo->SetChecked(I, IsDone(Row[2]));
    FIds.push_back(std::stoll(Row[0].value_or("0")));
    if (FIds.back() == FPicked)
      Picked = I;
  }
  ListTodo->ItemIndex = Picked; // the picked item stays picked while it is in view
  ShowPicked();
  // The counts of the whole list, whatever the filter shows: the database counts them.
  const auto Counts = FDb->Query("select count(*), sum(case when done <> 0 then 1 else 0 end) "
                                 "from todo");
  const long long Total = std::stoll(Counts.at(0)[0].value_or("0"));
  const long long Done = std::stoll(Counts.at(0)[1].value_or("0")); // null for an empty list
  StatusBar->SimpleText =
      std::to_string(Total - Done) + " to do, " + std::to_string(Done) + " done";
}

QX_EXPORT TForm* qxLoad(const std::string&, TADOConnection* AConnection, TApplication*,
                        TScreen*) {
  auto* Form = new TFormTodo(nullptr, AConnection);
  Form->Hint = R"({"app":"todo","locale":"en"})";
  return Form;
}
