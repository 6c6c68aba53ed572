// The gallery app: every standard control on the tabs of a page control. Each event the
// controls raise is written at the top of the log list beside them and counted in the status
// bar, so a user (or a test) sees what the server received.
#include "Vcl.h"

#include <cstdio>
#include <string>

using namespace tarvo;

namespace {

// A small picture for the image control; SVG keeps it readable here.
constexpr std::string_view Picture =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80" viewBox="0 0 120 80">)"
    R"(<rect width="120" height="80" rx="8" fill="#409EFF"/><circle cx="38" cy="40" r="22" )"
    R"(fill="#FFF"/><rect x="70" y="20" width="36" height="40" rx="4" fill="#E6A23C"/></svg>)";

// Splits the date into year, month and day and writes them zero-padded with dashes, so year 5,
// month 3, day 7 gives "0005-03-07"; the 16-byte buffer holds the ten characters and the
// terminator, and snprintf truncates rather than overruns if the year had more digits.
std::string DateText(TDateTime ADate) {
  int Y, M, D;
  DecodeDate(ADate, Y, M, D);
  char Buf[16];
  std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d", Y, M, D);
  return Buf;
}

} // namespace

class TFormGallery : public TForm {
  QX_CLASS(TFormGallery, TForm)
public:
  explicit TFormGallery(TComponent* AOwner);

  TPageControl* PageControl1;
  TTabSheet *TabLists, *TabChoices, *TabGrid, *TabViews, *TabMore;
  TListBox* ListBox1;
  TCheckListBox* CheckListBox1;
  TComboBox* ComboBox1;
  TComboBox* ComboBox2;
  TGroupBox* GroupBox1;
  TRadioButton *RadioButton1, *RadioButton2;
  TRadioGroup* RadioGroup1;
  TSpinEdit* SpinEdit1;
  TTrackBar* TrackBar1;
  TProgressBar* ProgressBar1;
  TDateTimePicker *DateTimePicker1, *DateTimePicker2;
  TStringGrid* StringGrid1;
  TListView* ListView1;
  TTreeView* TreeView1;
  TScrollBox* ScrollBox1;
  TButton* ButtonFar;
  TImage* Image1;
  TLabel* LabelLog;
  TListBox* ListLog;
  TStatusBar* StatusBar1;

private:
  // Counts every Log call since the form was made; the 200-row trim in Log never lowers it, so the
  // status bar can show more events than the list holds.
  int FEvents = 0;
  // Writes AText at the top of the log and counts it.
  void Log(const std::string& AText);
  // Creates a component owned by the form and parented to AParent, then places it, in one call;
  // the top coordinate is named T_ because T is already the template parameter.
  template <class T> T* Make(const char* AName, TWinControl* AParent, int L, int T_, int W, int H) {
    auto* C = Create<T>(this, AName, AParent);
    C->SetBounds(L, T_, W, H);
    return C;
  }
  // Attaches the new tab to PageControl1, so PageControl1 must exist before the first call; tabs
  // appear in the order of the calls.
  TTabSheet* Sheet(const char* AName, const char* ACaption) {
    auto* S = Create<TTabSheet>(this, AName);
    S->SetPageControl(PageControl1);
    S->Caption = ACaption;
    S->Color = clWhite;
    return S;
  }
};

// Inserting at index 0 keeps the newest entry first; when an insert takes the count to 201,
// deleting index 200 drops the oldest, so the list stays at 200 rows.
void TFormGallery::Log(const std::string& AText) {
  ListLog->Items.Insert(0, AText);
  if (ListLog->Items.Count() > 200)
    ListLog->Items.Delete(200);
  ++FEvents;
  // Relies on the two status panels added at the end of the constructor, so no Log call may happen
  // before they exist.
  StatusBar1->Panels[0]->Text = std::to_string(FEvents) + " events";
  StatusBar1->Panels[1]->Text = AText;
}

TFormGallery::TFormGallery(TComponent* AOwner) : TForm(AOwner) {
  Name = "FormGallery";
  Caption = "Tarvo gallery";
  SetBounds(0, 0, 800, 560);
  Color = clWhite;

  // Made before the Sheet calls below, which attach each tab to it.
  PageControl1 = Make<TPageControl>("PageControl1", this, 8, 8, 540, 500);
  TabLists = Sheet("TabLists", "Lists");
  TabChoices = Sheet("TabChoices", "Choices");
  TabGrid = Sheet("TabGrid", "Grid");
  TabViews = Sheet("TabViews", "Views");
  TabMore = Sheet("TabMore", "More");
  PageControl1->OnChange = [this](TObject*) {
    Log("PageControl1.OnChange " + PageControl1->ActivePage()->Caption);
  };

  // Lists.
  ListBox1 = Make<TListBox>("ListBox1", TabLists, 12, 12, 240, 200);
  // A thousand rows give the list box something to scroll.
  for (int I = 1; I <= 1000; ++I)
    ListBox1->Items.Add("Item " + std::to_string(I));
  ListBox1->OnClick = [this](TObject*) {
    Log("ListBox1.OnClick " + ListBox1->Items[ListBox1->ItemIndex]);
  };
  ListBox1->OnDblClick = [this](TObject*) {
    Log("ListBox1.OnDblClick " + ListBox1->Items[ListBox1->ItemIndex]);
  };
  CheckListBox1 = Make<TCheckListBox>("CheckListBox1", TabLists, 272, 12, 240, 200);
  for (const char* T : {"Milk", "Bread", "Eggs", "Apples", "Coffee", "Rice", "Tea"})
    CheckListBox1->Items.Add(T);
  // Ticks "Bread", the item at index 1.
  CheckListBox1->SetChecked(1, true);
  CheckListBox1->OnClickCheck = [this](TObject*) {
    const int I = CheckListBox1->ItemIndex;
    Log("CheckListBox1.OnClickCheck " + CheckListBox1->Items[I] +
        (CheckListBox1->Checked(I) ? " ticked" : " cleared"));
  };
  ComboBox1 = Make<TComboBox>("ComboBox1", TabLists, 12, 236, 240, 30);
  for (const char* T : {"Red", "Green", "Blue"})
    ComboBox1->Items.Add(T);
  // The drop-down-list style limits the choice to the three items, so index 0 shows "Red";
  // ComboBox2 keeps its default style, which is why it can show free text and log OnChange as the
  // text changes.
  ComboBox1->Style = csDropDownList;
  ComboBox1->SetItemIndex(0);
  ComboBox1->OnSelect = [this](TObject*) { Log("ComboBox1.OnSelect " + ComboBox1->Text); };
  ComboBox2 = Make<TComboBox>("ComboBox2", TabLists, 272, 236, 240, 30);
  for (const char* T : {"Tallinn", "Tartu", "Helsinki"})
    ComboBox2->Items.Add(T);
  ComboBox2->Text = "Type or pick";
  ComboBox2->OnChange = [this](TObject*) { Log("ComboBox2.OnChange " + ComboBox2->Text); };

  // Choices.
  GroupBox1 = Make<TGroupBox>("GroupBox1", TabChoices, 12, 16, 240, 90);
  GroupBox1->Caption = "Size";
  RadioButton1 = Make<TRadioButton>("RadioButton1", GroupBox1, 12, 24, 200, 24);
  RadioButton1->Caption = "Small";
  RadioButton2 = Make<TRadioButton>("RadioButton2", GroupBox1, 12, 54, 200, 24);
  RadioButton2->Caption = "Large";
  RadioButton1->SetChecked(true);
  RadioButton1->OnClick = [this](TObject*) { Log("RadioButton1.OnClick"); };
  RadioButton2->OnClick = [this](TObject*) { Log("RadioButton2.OnClick"); };
  RadioGroup1 = Make<TRadioGroup>("RadioGroup1", TabChoices, 272, 16, 240, 90);
  RadioGroup1->Caption = "Speed";
  for (const char* T : {"Slow", "Normal", "Fast", "Max"})
    RadioGroup1->Items.Add(T);
  // The four items are laid out in two columns; index 1 selects "Normal".
  RadioGroup1->Columns = 2;
  RadioGroup1->ItemIndex = 1;
  RadioGroup1->OnClick = [this](TObject*) {
    Log("RadioGroup1.OnClick " + RadioGroup1->Items[RadioGroup1->ItemIndex]);
  };
  // The range 0 to 100 matches the track bar, and all three controls start at 30, so they agree
  // before any change.
  SpinEdit1 = Make<TSpinEdit>("SpinEdit1", TabChoices, 12, 130, 150, 30);
  SpinEdit1->MinValue = 0;
  SpinEdit1->MaxValue = 100;
  SpinEdit1->SetValue(30);
  // ProgressBar1 is created further down, but the handler reads it only when the event fires,
  // after the constructor has finished; whichever of the spin edit or the track bar changed last
  // sets the bar.
  SpinEdit1->OnChange = [this](TObject*) {
    ProgressBar1->Position = SpinEdit1->Value();
    Log("SpinEdit1.OnChange " + std::to_string(SpinEdit1->Value()));
  };
  TrackBar1 = Make<TTrackBar>("TrackBar1", TabChoices, 180, 126, 332, 40);
  TrackBar1->Max = 100;
  TrackBar1->Position = 30;
  TrackBar1->OnChange = [this](TObject*) {
    ProgressBar1->Position = TrackBar1->Position;
    Log("TrackBar1.OnChange " + std::to_string(TrackBar1->Position));
  };
  ProgressBar1 = Make<TProgressBar>("ProgressBar1", TabChoices, 12, 184, 500, 16);
  ProgressBar1->Position = 30;
  DateTimePicker1 = Make<TDateTimePicker>("DateTimePicker1", TabChoices, 12, 224, 200, 32);
  DateTimePicker1->SetDate(EncodeDate(2026, 12, 13));
  DateTimePicker1->OnChange = [this](TObject*) {
    Log("DateTimePicker1.OnChange " + DateText(DateTimePicker1->Date()));
  };
  DateTimePicker2 = Make<TDateTimePicker>("DateTimePicker2", TabChoices, 232, 224, 160, 32);
  // The time kind makes this picker edit a time of day; EncodeTime(9, 30, 0) shows 09:30:00.
  DateTimePicker2->Kind = dtkTime;
  DateTimePicker2->SetTime(EncodeTime(9, 30, 0));
  DateTimePicker2->OnChange = [this](TObject*) {
    // Formats the picked time with two digits per field, so 9, 5, 0 becomes "09:05:00".
    int H, M, S;
    DecodeTime(DateTimePicker2->Time(), H, M, S);
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, "%02d:%02d:%02d", H, M, S);
    Log(std::string("DateTimePicker2.OnChange ") + Buf);
  };

  // A grid of ten thousand rows; double-click a cell to edit it.
  StringGrid1 = Make<TStringGrid>("StringGrid1", TabGrid, 8, 8, 520, 440);
  StringGrid1->SetColCount(4);
  // Row 0 is the header, rows 1 to 10000 hold the data, across four columns.
  StringGrid1->SetRowCount(10001);
  // Lets cells be edited, which is what raises OnSetEditText.
  StringGrid1->Options = goEditing;
  StringGrid1->ColWidths(0) = 70;
  StringGrid1->ColWidths(1) = 150;
  StringGrid1->ColWidths(2) = 140;
  StringGrid1->ColWidths(3) = 120;
  StringGrid1->Cells(0, 0) = "#";
  StringGrid1->Cells(1, 0) = "Name";
  StringGrid1->Cells(2, 0) = "City";
  StringGrid1->Cells(3, 0) = "Amount";
  const char* Cities[] = {"Tallinn", "Tartu", "Narva", "Pärnu"};
  for (int R = 1; R <= 10000; ++R) {
    StringGrid1->Cells(0, R) = std::to_string(R);
    StringGrid1->Cells(1, R) = "Customer " + std::to_string(R);
    // Cycles the four cities by row: row 1 gets "Tartu", row 4 "Tallinn".
    StringGrid1->Cells(2, R) = Cities[R % 4];
    // Derives a repeatable amount from the row: row 27 gives 999 and "999.00", row 30 gives 1110 %
    // 1000 = 110 and "110.00".
    StringGrid1->Cells(3, R) = std::to_string(R * 37 % 1000) + ".00";
  }
  StringGrid1->OnSelectCell = [this](TObject*, int C, int R, bool&) {
    Log("StringGrid1.OnSelectCell " + std::to_string(C) + "," + std::to_string(R));
  };
  StringGrid1->OnSetEditText = [this](TObject*, int C, int R, const std::string& V) {
    Log("StringGrid1.OnSetEditText " + std::to_string(C) + "," + std::to_string(R) + " " + V);
  };

  // Views.
  ListView1 = Make<TListView>("ListView1", TabViews, 12, 12, 300, 200);
  // Only the first column gets a width here; the second keeps the default.
  ListView1->Columns.Add()->Caption = "File";
  (*ListView1->Columns[0]).Width = 150;
  ListView1->Columns.Add()->Caption = "Size";
  for (const auto& [F, S] :
       std::initializer_list<std::pair<const char*, const char*>>{{"readme.txt", "2 KB"},
                                                                  {"photo.jpg", "1.2 MB"},
                                                                  {"notes.md", "5 KB"},
                                                                  {"data.csv", "830 KB"}}) {
    // Each item's Caption fills the File column and its first sub-item the Size column.
    TListItem* I = ListView1->Items.Add();
    I->Caption = F;
    I->SubItems.Add(S);
  }
  // The handler gets the item and a Selected flag; only the case where Selected is true is logged.
  ListView1->OnSelectItem = [this](TObject*, TListItem* I, bool Selected) {
    if (Selected)
      Log("ListView1.OnSelectItem " + I->Caption);
  };
  ListView1->OnDblClick = [this](TObject*) {
    Log("ListView1.OnDblClick " + ListView1->Selected()->Caption);
  };
  TreeView1 = Make<TTreeView>("TreeView1", TabViews, 328, 12, 190, 200);
  // A null parent makes a root node; the children below are added under it.
  TTreeNode* Fruit = TreeView1->Items.AddChild(nullptr, "Fruit");
  for (const char* T : {"Apple", "Pear", "Plum"})
    TreeView1->Items.AddChild(Fruit, T);
  TTreeNode* Veg = TreeView1->Items.AddChild(nullptr, "Vegetables");
  for (const char* T : {"Carrot", "Leek"})
    TreeView1->Items.AddChild(Veg, T);
  TTreeNode* Locked = TreeView1->Items.AddChild(nullptr, "Locked");
  TreeView1->Items.AddChild(Locked, "Secret");
  // Fruit starts open; Vegetables and Locked start closed.
  Fruit->Expanded = true;
  TreeView1->OnChange = [this](TObject*, TTreeNode* N) { Log("TreeView1.OnChange " + N->Text); };
  // Refuses to expand the node whose text is exactly "Locked", so its "Secret" child stays hidden;
  // the refusal is logged too.
  TreeView1->OnExpanding = [this](TObject*, TTreeNode* N, bool& Allow) {
    Allow = N->Text != "Locked";
    Log("TreeView1.OnExpanding " + N->Text + (Allow ? "" : " refused"));
  };

  // More: a scroll box with a button far down, and an image.
  ScrollBox1 = Make<TScrollBox>("ScrollBox1", TabMore, 12, 12, 240, 160);
  // Eight labels 40 pixels apart reach a top of 288, and the button at 340 lies below the box's
  // 160-pixel height, so the box needs scrolling to reach it.
  for (int I = 0; I < 8; ++I) {
    auto* L =
        Make<TLabel>(("LabelLine" + std::to_string(I)).c_str(), ScrollBox1, 8, 8 + I * 40, 200, 20);
    L->Caption = "Line " + std::to_string(I + 1) + " of the scroll box";
  }
  ButtonFar = Make<TButton>("ButtonFar", ScrollBox1, 8, 340, 140, 30);
  ButtonFar->Caption = "Far button";
  ButtonFar->OnClick = [this](TObject*) { Log("ButtonFar.OnClick"); };
  Image1 = Make<TImage>("Image1", TabMore, 272, 12, 200, 120);
  // Copies the SVG text into a string and loads it as the picture's bytes; Proportional keeps its
  // shape when it is scaled.
  Image1->Picture.LoadFromBytes(std::string(Picture));
  Image1->Proportional = true;
  Image1->OnClick = [this](TObject*) { Log("Image1.OnClick"); };

  // The log beside the tabs.
  LabelLog = Make<TLabel>("LabelLog", this, 560, 8, 230, 20);
  LabelLog->Caption = "Events, newest first";
  // Parented to the form rather than to a tab, so the log stays visible whichever tab is active.
  ListLog = Make<TListBox>("ListLog", this, 560, 32, 230, 476);
  StatusBar1 = Make<TStatusBar>("StatusBar1", this, 0, 520, 800, 26);
  // Panel 0 takes the event count and panel 1 the latest entry, the two indexes Log writes.
  StatusBar1->Panels.Add()->Width = 120;
  StatusBar1->Panels.Add();
  StatusBar1->Panels[0]->Text = "0 events";
  StatusBar1->Panels[1]->Text = "Use a control; its events show in the log.";
}

QX_EXPORT TForm* qxLoad(const std::string& AParams, TADOConnection* AConnection, TApplication* AApp,
                        TScreen* AScreen) {
  auto* Form = new TFormGallery(nullptr);
  // Sets the language of the page, as the demo form's constructor does for its own.
  qxSetProp(Form, "locale", "en"); // its page's language
  return Form;
}
