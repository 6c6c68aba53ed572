// The renderers of the list, choice, container and common controls: every property reaches the
// page the same way through data, statements and change records; hostile text stays data; rows
// travel in chunks so that an update carries only the changed ones; events apply as a desktop
// control would and bad values are refused.
#include "RendererFixture.h"

#include "DynLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace tarvo;
using namespace vclstest;

namespace {

// The text mixes a closing script tag, a tag with an event attribute, both quote kinds, a
// backslash, a template expression and multi-byte UTF-8 sequences; no part of it may reach the
// markup.
const std::string Hostile =
    "</script><img src=x onerror=alert(1)>\"'\\ {{x}} \xE4\xB8\xAD\xE2\x80\xA8";

// One control of every class here, owned by one form, items and cells holding hostile text.
struct TPalette {
  // The destructor deletes only Form, so every control is created with Form as its first argument.
  // The radio buttons are created with GroupBox1 as their third argument, and the sheets with
  // PageControl1.
  TForm* Form = new TForm(nullptr);
  TListBox* ListBox1 = Create<TListBox>(Form, "ListBox1", Form);
  TCheckListBox* CheckListBox1 = Create<TCheckListBox>(Form, "CheckListBox1", Form);
  TComboBox* ComboBox1 = Create<TComboBox>(Form, "ComboBox1", Form);
  TGroupBox* GroupBox1 = Create<TGroupBox>(Form, "GroupBox1", Form);
  TRadioButton* RadioButton1 = Create<TRadioButton>(Form, "RadioButton1", GroupBox1);
  TRadioButton* RadioButton2 = Create<TRadioButton>(Form, "RadioButton2", GroupBox1);
  TRadioGroup* RadioGroup1 = Create<TRadioGroup>(Form, "RadioGroup1", Form);
  TProgressBar* ProgressBar1 = Create<TProgressBar>(Form, "ProgressBar1", Form);
  TStatusBar* StatusBar1 = Create<TStatusBar>(Form, "StatusBar1", Form);
  TSpinEdit* SpinEdit1 = Create<TSpinEdit>(Form, "SpinEdit1", Form);
  TTrackBar* TrackBar1 = Create<TTrackBar>(Form, "TrackBar1", Form);
  TStringGrid* StringGrid1 = Create<TStringGrid>(Form, "StringGrid1", Form);
  TListView* ListView1 = Create<TListView>(Form, "ListView1", Form);
  TPageControl* PageControl1 = Create<TPageControl>(Form, "PageControl1", Form);
  TTabSheet* TabSheet1 = Create<TTabSheet>(Form, "TabSheet1", PageControl1);
  TTabSheet* TabSheet2 = Create<TTabSheet>(Form, "TabSheet2", PageControl1);
  TScrollBox* ScrollBox1 = Create<TScrollBox>(Form, "ScrollBox1", Form);
  TImage* Image1 = Create<TImage>(Form, "Image1", Form);
  TDateTimePicker* DateTimePicker1 = Create<TDateTimePicker>(Form, "DateTimePicker1", Form);
  TTreeView* TreeView1 = Create<TTreeView>(Form, "TreeView1", Form);
  // Handlers append their names here in firing order; EventsActAsTheDesktopControls compares it
  // with each case's expected list.
  std::vector<std::string> Log;

  TPalette() {
    // Each list gets one, two and three. The list box, combo box and radio group then get Hostile
    // as item 3, which the round-trip test reads at index 3; the check list box has only three
    // items.
    for (TStrings* S :
         {&ListBox1->Items, &CheckListBox1->Items, &ComboBox1->Items, &RadioGroup1->Items})
      for (const char* T : {"one", "two", "three"})
        S->Add(T);
    ListBox1->Items.Add(Hostile);
    ComboBox1->Items.Add(Hostile);
    RadioGroup1->Items.Add(Hostile);
    GroupBox1->Caption = Hostile;
    RadioButton1->Caption = "A";
    RadioButton2->Caption = "B";
    StatusBar1->Panels.Add()->Text = Hostile;
    // Cell column 1, row 1 is read back as r0[1][1].
    StringGrid1->Cells(1, 1) = Hostile;
    ListView1->Columns.Add()->Caption = Hostile;
    ListView1->Columns.Add()->Caption = "Size";
    for (const char* T : {"a", "b", "c"}) {
      TListItem* I = ListView1->Items.Add();
      I->Caption = T;
      I->SubItems.Add(std::string(T) + "1");
    }
    TabSheet1->Caption = "First";
    TabSheet2->Caption = Hostile;
    // The bytes start with the PNG signature.
    Image1->Picture.LoadFromBytes("\x89PNG\r\n\x1a\n0000");
    // Top(0) is the Hostile root with the child "leaf", and Top(1) is "closed". The event cases
    // address the root as 1 and "closed" as 3, so the collapsed leaf is counted in between.
    TTreeNode* Root = TreeView1->Items.AddChild(nullptr, Hostile);
    TreeView1->Items.AddChild(Root, "leaf");
    TreeView1->Items.AddChild(nullptr, "closed");

    // AName is captured by value, so each returned handler logs its own name.
    auto Note = [this](std::string AName) {
      return [this, AName](TObject*) { Log.push_back(AName); };
    };
    ListBox1->OnClick = Note("ListBox1.OnClick");
    ListBox1->OnDblClick = Note("ListBox1.OnDblClick");
    CheckListBox1->OnClickCheck = Note("CheckListBox1.OnClickCheck");
    ComboBox1->OnSelect = Note("ComboBox1.OnSelect");
    ComboBox1->OnChange = Note("ComboBox1.OnChange");
    RadioButton1->OnClick = Note("RadioButton1.OnClick");
    RadioGroup1->OnClick = Note("RadioGroup1.OnClick");
    SpinEdit1->OnChange = Note("SpinEdit1.OnChange");
    TrackBar1->OnChange = Note("TrackBar1.OnChange");
    PageControl1->OnChange = Note("PageControl1.OnChange");
    DateTimePicker1->OnChange = Note("DateTimePicker1.OnChange");
    ListView1->OnDblClick = Note("ListView1.OnDblClick");
    ListView1->OnSelectItem = [this](TObject*, TListItem* I, bool Sel) {
      Log.push_back("ListView1.OnSelectItem " + I->Caption + (Sel ? " on" : " off"));
    };
    StringGrid1->OnSelectCell = [this](TObject*, int C, int R, bool& Can) {
      Log.push_back("StringGrid1.OnSelectCell " + std::to_string(C) + "," + std::to_string(R));
      Can = C != 3; // column 3 cannot be selected
    };
    StringGrid1->OnSetEditText = [this](TObject*, int C, int R, const std::string& V) {
      Log.push_back("StringGrid1.OnSetEditText " + std::to_string(C) + "," + std::to_string(R) +
                    " " + V);
    };
    TreeView1->OnChange = [this](TObject*, TTreeNode* N) {
      Log.push_back("TreeView1.OnChange " + N->Text);
    };
    TreeView1->OnExpanding = [this](TObject*, TTreeNode* N, bool& Allow) {
      Log.push_back("TreeView1.OnExpanding " + N->Text);
      // Only the node named "closed" refuses to open.
      Allow = N->Text != "closed";
    };
  }
  ~TPalette() { delete Form; }

  // The order matters: the hint cases pick a control by its index here in two different palettes.
  // RadioButton2 and TabSheet2 are left out, giving 18 controls.
  std::vector<TControl*> Controls() const {
    return {ListBox1,     CheckListBox1, ComboBox1,  GroupBox1, RadioButton1,    RadioGroup1,
            ProgressBar1, StatusBar1,    SpinEdit1,  TrackBar1, StringGrid1,     ListView1,
            PageControl1, TabSheet1,     ScrollBox1, Image1,    DateTimePicker1, TreeView1};
  }
};

std::string Record(TComponent* C) {
  using PState = void (*)(TComponent*, std::string&);
  // The library name comes from the lower-cased class name: a TListBox loads vcls/qxtlistbox.dll
  // under HomeDir.
  TModuleHandle H = LoadLibrary(HomeDir() + "vcls/qx" + LowerCase(C->ClassName()) + ".dll");
  auto State = H ? reinterpret_cast<PState>(GetProcAddress(H, "qxWriteState")) : nullptr;
  // A missing library or export fails the test and yields an empty record, so comparisons still
  // run.
  if (!State) {
    ADD_FAILURE() << "no qxWriteState for " << C->ClassName();
    return {};
  }
  std::string Out;
  State(C, Out);
  return Out;
}

std::string Markup(TComponent* C) {
  const TRenderer& R = RendererFor(C);
  std::string Html;
  // The head lines come first, then the tail lines when the renderer has GetTail; each line ends
  // with a newline.
  for (const std::string& L : ParseLines(R.GetHead(C)))
    Html += L + "\n";
  if (R.GetTail)
    for (const std::string& L : ParseLines(R.GetTail(C)))
      Html += L + "\n";
  return Html;
}

std::map<std::string, ordered_json> Statements(TComponent* C) {
  // A std::map keeps one value per member name and iterates in sorted order, which the difference
  // lists below rely on.
  std::map<std::string, ordered_json> Out;
  for (auto& [Name, Value] : ParseStatements(RendererFor(C).GetMethod(C)))
    Out[Name] = Value;
  return Out;
}

void Send(TComponent* C, std::string_view AEvent, std::string_view AValue) {
  // The renderer's reply is discarded.
  RendererFor(C).GetEvent(C, EventCommand(C->Name, AEvent, AValue));
}

} // namespace

// Data lines and statements name the same members with the same values (data may add members the
// page keeps for itself), and the markup is well formed with the hostile texts nowhere in it.
TEST(Palette, DataAndStatementsAgreeAndMarkupHoldsNoText) {
  TPalette P;
  for (TControl* C : P.Controls()) {
    SCOPED_TRACE(C->Name);
    const TRenderer& R = RendererFor(C);
    // The data, statement and event entry points must all be present for every control.
    ASSERT_TRUE(R.GetHead && R.GetData && R.GetMethod && R.GetEvent);
    const auto Data = ParseData(R.GetData(C));
    const auto Stmts = ParseStatements(R.GetMethod(C));
    ASSERT_FALSE(Stmts.empty());
    // K advances only on a match, so the statements must appear in the data's order, with extra
    // data members allowed between them. For data a,b,c and statements a,c, K ends at 2, the
    // number of statements.
    size_t K = 0;
    for (const auto& [Name, Value] : Data) {
      // Every data member is named after the control followed by "__".
      ASSERT_EQ(Name.rfind(C->Name + "__", 0), 0u) << Name;
      if (K < Stmts.size() && Stmts[K].first == Name) {
        EXPECT_EQ(Stmts[K].second, Value) << Name;
        ++K;
      }
    }
    EXPECT_EQ(K, Stmts.size()) << "a statement without its data member";

    const std::string Html = Markup(C);
    // No self-closing tags, and neither the event attribute nor the UTF-8 bytes of the hostile
    // text may appear: the text travels as data only.
    EXPECT_EQ(Html.find("/>"), std::string::npos) << Html;
    EXPECT_EQ(Html.find("onerror"), std::string::npos) << Html;
    EXPECT_EQ(Html.find("\xE4\xB8\xAD"), std::string::npos) << Html;
    EXPECT_NE(Html.find("data-qx=\"" + C->Name + "\""), std::string::npos) << Html;
    // The tooltip wraps the whole control, hint or not, so that a handler's hint needs no new
    // markup (a sheet shows its page control's tabs, not a hint of its own).
    if (C != P.TabSheet1) {
      EXPECT_TRUE(Html.starts_with("<qx-tip :c=\"" + C->Name + "__hnt\"")) << Html;
      EXPECT_TRUE(Html.ends_with("></qx-tip>\n")) << Html;
    }
    // Page text inside a <script> element must not end it.
    EXPECT_EQ(R.GetData(C).find("</script"), std::string::npos);
  }
}

TEST(Palette, HostileTextsRoundTripThroughData) {
  TPalette P;
  auto Data = [](TComponent* C) { return ParseData(RendererFor(C).GetData(C)); };
  // Index 3 is the hostile item after one, two and three. The status panel, the column and the tab
  // hold their text in field 0, and a tree row holds it in field 2.
  EXPECT_EQ(ValueOf(Data(P.ListBox1), "ListBox1__r0")[3], Hostile);
  EXPECT_EQ(ValueOf(Data(P.ComboBox1), "ComboBox1__items")[3], Hostile);
  EXPECT_EQ(ValueOf(Data(P.RadioGroup1), "RadioGroup1__items")[3], Hostile);
  EXPECT_EQ(ValueOf(Data(P.GroupBox1), "GroupBox1__cap"), Hostile);
  EXPECT_EQ(ValueOf(Data(P.StatusBar1), "StatusBar1__pnl")[0][0], Hostile);
  EXPECT_EQ(ValueOf(Data(P.StringGrid1), "StringGrid1__r0")[1][1], Hostile);
  EXPECT_EQ(ValueOf(Data(P.ListView1), "ListView1__cols")[0][0], Hostile);
  EXPECT_EQ(ValueOf(Data(P.PageControl1), "PageControl1__tabs")[1][0], Hostile);
  EXPECT_EQ(ValueOf(Data(P.TreeView1), "TreeView1__r0")[0][2], Hostile);
}

// Each change of a property changes the change record and exactly the statements it should; an
// untouched control keeps its record.
TEST(Palette, EveryPropertyReachesRecordAndStatements) {
  // Change sets one property on a fresh palette and returns the control whose statements should
  // change, which need not be the control it touched.
  struct TCase {
    std::string What;
    std::function<TComponent*(TPalette&)> Change;
    std::vector<std::string> Members; // the statements expected to change
  };
  std::vector<TCase> Cases = {
      {"list item",
       [](TPalette& P) {
         P.ListBox1->Items[1] = "2";
         return P.ListBox1;
       },
       {"ListBox1__r0"}},
      {"list index",
       [](TPalette& P) {
         P.ListBox1->ItemIndex = 2;
         return P.ListBox1;
       },
       {"ListBox1__idx"}},
      {"multi-select",
       [](TPalette& P) {
         P.ListBox1->MultiSelect = true;
         // Turning on MultiSelect also changes __idx, besides the flag and the selection.
         P.ListBox1->SetSelected(1, true);
         return P.ListBox1;
       },
       {"ListBox1__ms", "ListBox1__idx", "ListBox1__sel"}},
      {"check",
       [](TPalette& P) {
         P.CheckListBox1->SetChecked(2, true);
         return P.CheckListBox1;
       },
       {"CheckListBox1__chk"}},
      {"combo text",
       [](TPalette& P) {
         P.ComboBox1->SetItemIndex(1);
         return P.ComboBox1;
       },
       {"ComboBox1__txt"}},
      {"combo style",
       [](TPalette& P) {
         P.ComboBox1->Style = csDropDownList;
         return P.ComboBox1;
       },
       {"ComboBox1__free"}},
      {"combo items",
       [](TPalette& P) {
         P.ComboBox1->Items.Add("x");
         return P.ComboBox1;
       },
       {"ComboBox1__items"}},
      {"group caption",
       [](TPalette& P) {
         P.GroupBox1->Caption = "G";
         return P.GroupBox1;
       },
       {"GroupBox1__cap"}},
      {"radio",
       [](TPalette& P) {
         P.RadioButton1->SetChecked(true);
         return P.RadioButton1;
       },
       {"RadioButton1__chk"}},
      {"radio caption",
       [](TPalette& P) {
         P.RadioButton1->Caption = "Z";
         return P.RadioButton1;
       },
       {"RadioButton1__cap"}},
      {"radio group index",
       [](TPalette& P) {
         P.RadioGroup1->ItemIndex = 1;
         return P.RadioGroup1;
       },
       {"RadioGroup1__idx"}},
      {"radio group columns",
       [](TPalette& P) {
         P.RadioGroup1->Columns = 2;
         return P.RadioGroup1;
       },
       {"RadioGroup1__cols"}},
      {"progress",
       [](TPalette& P) {
         P.ProgressBar1->Position = 50;
         return P.ProgressBar1;
       },
       {"ProgressBar1__pct"}},
      {"progress range",
       [](TPalette& P) {
         // Position and Max both change, yet only the single __pct member differs: the page gets a
         // derived percentage and no raw range.
         P.ProgressBar1->Position = 5;
         P.ProgressBar1->Max = 10;
         return P.ProgressBar1;
       },
       {"ProgressBar1__pct"}},
      {"status text",
       [](TPalette& P) {
         P.StatusBar1->SimpleText = "s";
         return P.StatusBar1;
       },
       {"StatusBar1__stx"}},
      {"status simple",
       [](TPalette& P) {
         P.StatusBar1->SimplePanel = true;
         return P.StatusBar1;
       },
       {"StatusBar1__simple"}},
      {"status panel",
       [](TPalette& P) {
         (*P.StatusBar1->Panels[0]).Width = 9;
         return P.StatusBar1;
       },
       {"StatusBar1__pnl"}},
      {"spin value",
       [](TPalette& P) {
         P.SpinEdit1->SetValue(7);
         return P.SpinEdit1;
       },
       {"SpinEdit1__val"}},
      {"spin range",
       [](TPalette& P) {
         // Setting only the maximum is expected to change both __min and __max.
         P.SpinEdit1->MaxValue = 9;
         return P.SpinEdit1;
       },
       {"SpinEdit1__min", "SpinEdit1__max"}},
      {"spin step",
       [](TPalette& P) {
         P.SpinEdit1->Increment = 5;
         return P.SpinEdit1;
       },
       {"SpinEdit1__inc"}},
      {"track",
       [](TPalette& P) {
         P.TrackBar1->Position = 3;
         return P.TrackBar1;
       },
       {"TrackBar1__pos"}},
      {"track range",
       [](TPalette& P) {
         P.TrackBar1->Min = 1;
         P.TrackBar1->Max = 20;
         return P.TrackBar1;
       },
       {"TrackBar1__min", "TrackBar1__max"}},
      {"cell",
       [](TPalette& P) {
         P.StringGrid1->Cells(2, 2) = "c";
         return P.StringGrid1;
       },
       {"StringGrid1__r0"}},
      {"grid cursor",
       [](TPalette& P) {
         P.StringGrid1->Row = 2;
         P.StringGrid1->Col = 3;
         return P.StringGrid1;
       },
       {"StringGrid1__row", "StringGrid1__col"}},
      {"column width",
       [](TPalette& P) {
         P.StringGrid1->ColWidths(0) = 20;
         return P.StringGrid1;
       },
       {"StringGrid1__cw"}},
      {"fixed",
       [](TPalette& P) {
         P.StringGrid1->FixedRows = 2;
         P.StringGrid1->FixedCols = 0;
         return P.StringGrid1;
       },
       {"StringGrid1__fr", "StringGrid1__fc"}},
      {"grid editing",
       [](TPalette& P) {
         P.StringGrid1->Options = goEditing;
         return P.StringGrid1;
       },
       {"StringGrid1__edt"}},
      {"grid rows",
       [](TPalette& P) {
         // A new row count changes the count member and the first chunk.
         P.StringGrid1->SetRowCount(6);
         return P.StringGrid1;
       },
       {"StringGrid1__n", "StringGrid1__r0"}},
      {"grid columns",
       [](TPalette& P) {
         // Fewer columns change the widths and the first chunk, not a count member.
         P.StringGrid1->SetColCount(2);
         return P.StringGrid1;
       },
       {"StringGrid1__cw", "StringGrid1__r0"}},
      {"list view item",
       [](TPalette& P) {
         P.ListView1->Items[1]->SubItems[0] = "x";
         return P.ListView1;
       },
       {"ListView1__r0"}},
      {"list view column",
       [](TPalette& P) {
         (*P.ListView1->Columns[1]).Width = 5;
         return P.ListView1;
       },
       {"ListView1__cols"}},
      {"list view index",
       [](TPalette& P) {
         P.ListView1->ItemIndex = 1;
         return P.ListView1;
       },
       {"ListView1__idx"}},
      {"active page",
       [](TPalette& P) {
         P.PageControl1->SetActivePage(P.TabSheet2);
         return P.PageControl1;
       },
       {"PageControl1__act"}},
      {"tab caption",
       [](TPalette& P) {
         P.TabSheet1->Caption = "x";
         // The sheet's caption appears in PageControl1's tabs, so the page control is returned.
         return P.PageControl1;
       },
       {"PageControl1__tabs"}},
      {"tab hidden",
       [](TPalette& P) {
         P.TabSheet1->TabVisible = false;
         return P.PageControl1;
       },
       {"PageControl1__tabs"}},
      {"picture",
       [](TPalette& P) {
         P.Image1->Picture.LoadFromBytes("GIF89a...");
         return P.Image1;
       },
       {"Image1__src"}},
      {"no picture",
       [](TPalette& P) {
         P.Image1->Picture.Clear();
         return P.Image1;
       },
       {"Image1__src"}},
      {"stretch",
       [](TPalette& P) {
         P.Image1->Stretch = true;
         return P.Image1;
       },
       {"Image1__fit"}},
      {"center",
       [](TPalette& P) {
         P.Image1->Center = true;
         return P.Image1;
       },
       {"Image1__pos"}},
      {"date",
       [](TPalette& P) {
         P.DateTimePicker1->SetDate(EncodeDate(2024, 2, 29));
         return P.DateTimePicker1;
       },
       {"DateTimePicker1__val"}},
      {"time kind",
       [](TPalette& P) {
         P.DateTimePicker1->Kind = dtkTime;
         return P.DateTimePicker1;
       },
       {"DateTimePicker1__val"}},
      {"tree open",
       [](TPalette& P) {
         // Opening the root changes the node count as well as the first chunk, since the closed
         // leaf counted in neither before.
         P.TreeView1->Items.Top(0)->Expanded = true;
         return P.TreeView1;
       },
       {"TreeView1__n", "TreeView1__r0"}},
      {"tree text",
       [](TPalette& P) {
         P.TreeView1->Items.Top(1)->Text = "t";
         return P.TreeView1;
       },
       {"TreeView1__r0"}},
      {"tree selection",
       [](TPalette& P) {
         P.TreeView1->Selected = P.TreeView1->Items.Top(1);
         return P.TreeView1;
       },
       {"TreeView1__sel"}},
      {"bounds",
       [](TPalette& P) {
         P.TreeView1->Left = 3;
         return P.TreeView1;
       },
       {"TreeView1__lef"}},
  };
  // Every control's hint: its text travels once ShowHint is set, and only then.
  const TPalette Named;
  const std::vector<TControl*> All = Named.Controls();
  for (size_t K = 0; K < All.size(); ++K) {
    const std::string Name = All[K]->Name;
    if (Name == "TabSheet1")
      continue;
    Cases.push_back({"hint of " + Name,
                     [K](TPalette& P) {
                       TControl* C = P.Controls()[K];
                       C->Hint = "tip";
                       C->ShowHint = true;
                       return C;
                     },
                     {Name + "__hnt"}});
  }
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    // Each case gets a fresh palette, so changes do not pile up from case to case.
    TPalette P;
    std::map<TComponent*, std::string> Before;
    std::map<TComponent*, std::map<std::string, ordered_json>> Was;
    for (TControl* C : P.Controls()) {
      Before[C] = Record(C);
      Was[C] = Statements(C);
    }
    TComponent* Changed = Case.Change(P);
    for (TControl* C : P.Controls()) {
      const auto Now = Statements(C);
      std::vector<std::string> Differ;
      for (const auto& [Name, Value] : Now)
        if (Was[C][Name] != Value)
          Differ.push_back(Name);
      if (C == Changed) {
        EXPECT_NE(Record(C), Before[C]);
        std::vector<std::string> Expected = Case.Members;
        // Differ was built from a sorted map, so the expected list is sorted before the
        // comparison.
        std::sort(Expected.begin(), Expected.end()); // Differ comes from a sorted map
        EXPECT_EQ(Differ, Expected);
      } else if (C != P.RadioButton1 && C != P.TabSheet1) {
        EXPECT_EQ(Record(C), Before[C]) << C->Name;
        // The message after << is evaluated only when the expectation fails, so front() runs only
        // on a non-empty Differ.
        EXPECT_TRUE(Differ.empty()) << C->Name << " " << Differ.front();
      }
      EXPECT_EQ(Now.size(), Was[C].size()) << C->Name << ": statement count must not change";
    }
  }
}

// Rows reach the page in a fixed number of chunks: the statement count is the same for any
// number of rows, and changing one row of ten thousand resends one chunk.
TEST(Palette, RowsTravelInChunks) {
  TForm Form(nullptr);
  auto* L = Create<TListBox>(&Form, "L", &Form);
  size_t Count = 0;
  // For every size the statement count stays the same, and chunks r0 to r31 together hold all N
  // rows; at() throws if a chunk member is missing.
  for (int N : {0, 1, 17, 513, 10000, 100000}) {
    L->Items.Clear();
    for (int I = 0; I < N; ++I)
      L->Items.Add("row " + std::to_string(I));
    const auto S = Statements(L);
    if (Count) {
      EXPECT_EQ(S.size(), Count) << N;
    }
    Count = S.size();
    size_t Rows = 0;
    for (int K = 0; K < 32; ++K)
      Rows += S.at("L__r" + std::to_string(K)).size();
    EXPECT_EQ(Rows, static_cast<size_t>(N));
  }
  // 10,000 rows: 512 a chunk.
  L->Items.Clear();
  for (int I = 0; I < 10000; ++I)
    L->Items.Add("row " + std::to_string(I));
  const auto Was = Statements(L);
  // Row 5000 lies in chunk 9 (4608 to 5119) and the appended row 10000 in chunk 19 (9728 to
  // 10239); the count changes too. In sorted order this gives L__n, L__r19, L__r9.
  L->Items[5000] = "changed";
  L->Items.Add("appended");
  std::vector<std::string> Differ;
  for (const auto& [Name, Value] : Statements(L))
    if (Was.at(Name) != Value)
      Differ.push_back(Name);
  EXPECT_EQ(Differ, (std::vector<std::string>{"L__n", "L__r19", "L__r9"}));
}

TEST(Palette, EventsActAsTheDesktopControls) {
  struct TCase {
    const char* What;
    std::function<TComponent*(TPalette&)> Target;
    const char* Event;
    std::string Value;
    std::function<bool(TPalette&)> Check;
    std::vector<std::string> Log;
  };
  // Each case arms the palette through Target, sends one event, and then checks both the state and
  // the exact handler log.
  const std::vector<TCase> Cases = {
      {"list click",
       [](TPalette& P) { return P.ListBox1; },
       "onclick",
       "2",
       [](TPalette& P) { return P.ListBox1->ItemIndex == 2; },
       {"ListBox1.OnClick"}},
      {"list click past the end",
       [](TPalette& P) { return P.ListBox1; },
       "onclick",
       "9",
       [](TPalette& P) { return P.ListBox1->ItemIndex == -1; },
       {"ListBox1.OnClick"}},
      {"multi-select click",
       [](TPalette& P) {
         P.ListBox1->MultiSelect = true;
         return P.ListBox1;
       },
       "onclick",
       "2,0,2,7",
       [](TPalette& P) {
         // The value "2,0,2,7" sets ItemIndex to 2 and selects 0 and 2. The duplicate counts once
         // and the out-of-range 7 is dropped, so SelCount is 2.
         return P.ListBox1->ItemIndex == 2 && P.ListBox1->Selected(0) && !P.ListBox1->Selected(1) &&
                P.ListBox1->Selected(2) && P.ListBox1->SelCount() == 2;
       },
       {"ListBox1.OnClick"}},
      {"list double click",
       [](TPalette& P) { return P.ListBox1; },
       "ondblclick",
       "1",
       [](TPalette& P) { return P.ListBox1->ItemIndex == 1; },
       {"ListBox1.OnDblClick"}},
      {"tick",
       [](TPalette& P) { return P.CheckListBox1; },
       "onclickcheck",
       "1,1",
       [](TPalette& P) { return P.CheckListBox1->Checked(1) && P.CheckListBox1->ItemIndex == 1; },
       {"CheckListBox1.OnClickCheck"}},
      {"untick",
       [](TPalette& P) {
         P.CheckListBox1->SetChecked(0, true);
         return P.CheckListBox1;
       },
       "onclickcheck",
       "0,2",
       [](TPalette& P) { return !P.CheckListBox1->Checked(0) && !P.CheckListBox1->Checked(2); },
       {"CheckListBox1.OnClickCheck"}},
      {"combo pick",
       [](TPalette& P) { return P.ComboBox1; },
       "onchange",
       "two",
       [](TPalette& P) { return P.ComboBox1->ItemIndex() == 1 && P.ComboBox1->Text == "two"; },
       {"ComboBox1.OnSelect", "ComboBox1.OnChange"}},
      {"combo typed",
       [](TPalette& P) { return P.ComboBox1; },
       "onchange",
       "typed \xE4\xB8\xAD",
       [](TPalette& P) {
         // A typed text matching no item leaves ItemIndex at -1 and fires OnChange without
         // OnSelect.
         return P.ComboBox1->ItemIndex() == -1 && P.ComboBox1->Text == "typed \xE4\xB8\xAD";
       },
       {"ComboBox1.OnChange"}},
      {"drop-down list refuses a text",
       [](TPalette& P) {
         // A drop-down list takes no free text: Text stays empty and no handler runs.
         P.ComboBox1->Style = csDropDownList;
         return P.ComboBox1;
       },
       "onchange",
       "typed",
       [](TPalette& P) { return P.ComboBox1->Text.empty(); },
       {}},
      {"radio",
       [](TPalette& P) {
         // RadioButton2 is checked first, so the click must uncheck it, leaving one button
         // checked.
         P.RadioButton2->SetChecked(true);
         return P.RadioButton1;
       },
       "onclick",
       "true",
       [](TPalette& P) { return P.RadioButton1->Checked() && !P.RadioButton2->Checked(); },
       {"RadioButton1.OnClick"}},
      {"radio group",
       [](TPalette& P) { return P.RadioGroup1; },
       "onclick",
       "3",
       [](TPalette& P) { return P.RadioGroup1->ItemIndex == 3; },
       {"RadioGroup1.OnClick"}},
      {"radio group past the end",
       [](TPalette& P) { return P.RadioGroup1; },
       "onclick",
       "4",
       [](TPalette& P) { return P.RadioGroup1->ItemIndex == -1; },
       {}},
      {"spin in range",
       [](TPalette& P) {
         P.SpinEdit1->MinValue = -5;
         P.SpinEdit1->MaxValue = 100;
         return P.SpinEdit1;
       },
       "onchange",
       "-3",
       [](TPalette& P) { return P.SpinEdit1->Value() == -3; },
       {"SpinEdit1.OnChange"}},
      {"spin above its range",
       [](TPalette& P) {
         P.SpinEdit1->MaxValue = 100;
         return P.SpinEdit1;
       },
       "onchange",
       "150",
       [](TPalette& P) { return P.SpinEdit1->Value() == 100; },
       {"SpinEdit1.OnChange"}},
      {"spin emptied",
       [](TPalette& P) { return P.SpinEdit1; },
       "onchange",
       "",
       [](TPalette& P) { return P.SpinEdit1->Value() == 0; },
       {}},
      {"track",
       [](TPalette& P) { return P.TrackBar1; },
       "onchange",
       "7",
       [](TPalette& P) { return P.TrackBar1->Position == 7; },
       {"TrackBar1.OnChange"}},
      {"track past its end",
       [](TPalette& P) { return P.TrackBar1; },
       "onchange",
       "70",
       [](TPalette& P) { return P.TrackBar1->Position == 10; },
       {"TrackBar1.OnChange"}},
      {"select a cell",
       [](TPalette& P) { return P.StringGrid1; },
       "onselectcell",
       "2,3",
       [](TPalette& P) { return P.StringGrid1->Col == 2 && P.StringGrid1->Row == 3; },
       {"StringGrid1.OnSelectCell 2,3"}},
      {"cell refused",
       [](TPalette& P) { return P.StringGrid1; },
       "onselectcell",
       "3,2",
       [](TPalette& P) { return P.StringGrid1->Col == 1 && P.StringGrid1->Row == 1; },
       {"StringGrid1.OnSelectCell 3,2"}},
      {"cell outside",
       [](TPalette& P) { return P.StringGrid1; },
       "onselectcell",
       "9,1",
       [](TPalette& P) { return P.StringGrid1->Col == 1; },
       {}},
      {"edit a cell",
       [](TPalette& P) {
         P.StringGrid1->Options = goEditing;
         return P.StringGrid1;
       },
       "onsetedittext",
       "2,1,a,b \xE4\xB8\xAD",
       [](TPalette& P) { return P.StringGrid1->Cells(2, 1) == "a,b \xE4\xB8\xAD"; },
       {"StringGrid1.OnSetEditText 2,1 a,b \xE4\xB8\xAD"}},
      {"edit without goEditing",
       [](TPalette& P) { return P.StringGrid1; },
       "onsetedittext",
       "2,1,x",
       [](TPalette& P) { return P.StringGrid1->Cells(2, 1).empty(); },
       {}},
      {"edit a fixed cell",
       [](TPalette& P) {
         P.StringGrid1->Options = goEditing;
         return P.StringGrid1;
       },
       "onsetedittext",
       "0,1,x",
       [](TPalette& P) { return P.StringGrid1->Cells(0, 1).empty(); },
       {}},
      {"select an item",
       [](TPalette& P) {
         P.ListView1->ItemIndex = 0;
         return P.ListView1;
       },
       "onselectitem",
       "2",
       [](TPalette& P) { return P.ListView1->Selected()->Caption == "c"; },
       {"ListView1.OnSelectItem a off", "ListView1.OnSelectItem c on"}},
      {"list view double click",
       [](TPalette& P) { return P.ListView1; },
       "ondblclick",
       "1",
       [](TPalette& P) { return P.ListView1->ItemIndex == 1; },
       {"ListView1.OnDblClick"}},
      {"tab",
       [](TPalette& P) { return P.PageControl1; },
       "onchange",
       "1",
       [](TPalette& P) { return P.PageControl1->ActivePage() == P.TabSheet2; },
       {"PageControl1.OnChange"}},
      {"no such tab",
       [](TPalette& P) { return P.PageControl1; },
       "onchange",
       "5",
       [](TPalette& P) { return P.PageControl1->ActivePage() == P.TabSheet1; },
       {}},
      {"leap day",
       [](TPalette& P) { return P.DateTimePicker1; },
       "onchange",
       "2024-02-29",
       [](TPalette& P) { return P.DateTimePicker1->Date() == EncodeDate(2024, 2, 29); },
       {"DateTimePicker1.OnChange"}},
      {"time keeps the date",
       [](TPalette& P) { return P.DateTimePicker1; },
       "onchange",
       "13:45:10",
       [](TPalette& P) {
         // A time value keeps the date the check expects, 2000-01-01. The time is a fraction of a
         // day, so it is compared within a tolerance.
         return P.DateTimePicker1->Date() == EncodeDate(2000, 1, 1) &&
                std::abs(P.DateTimePicker1->Time() - EncodeTime(13, 45, 10)) < 1e-9;
       },
       {"DateTimePicker1.OnChange"}},
      {"select a node",
       [](TPalette& P) { return P.TreeView1; },
       "onchange",
       "3",
       [](TPalette& P) { return P.TreeView1->Selected == P.TreeView1->Items.Top(1); },
       {"TreeView1.OnChange closed"}},
      {"open a node",
       [](TPalette& P) { return P.TreeView1; },
       "onexpanding",
       "1",
       [](TPalette& P) { return P.TreeView1->Items.Top(0)->Expanded; },
       {"TreeView1.OnExpanding " + Hostile}},
      {"opening refused",
       [](TPalette& P) { return P.TreeView1; },
       "onexpanding",
       "3",
       [](TPalette& P) { return !P.TreeView1->Items.Top(1)->Expanded; },
       {"TreeView1.OnExpanding closed"}},
      {"close a node",
       [](TPalette& P) {
         P.TreeView1->Items.Top(0)->Expanded = true;
         return P.TreeView1;
       },
       "onexpanding",
       "1",
       [](TPalette& P) { return !P.TreeView1->Items.Top(0)->Expanded; },
       {}},
      {"deleted node",
       [](TPalette& P) { return P.TreeView1; },
       "onchange",
       "99",
       [](TPalette& P) { return P.TreeView1->Selected == nullptr; },
       {}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    TPalette P;
    // Target may set up state before returning the control the event goes to.
    TComponent* C = Case.Target(P);
    Send(C, Case.Event, Case.Value);
    EXPECT_TRUE(Case.Check(P));
    EXPECT_EQ(P.Log, Case.Log);
  }
}

// A handler that destroys its own control (a list that removes itself when clicked, a grid
// replaced by another) leaves nothing for the renderer to touch afterwards: the sanitized build
// runs this too, where a read of the freed control fails the test.
TEST(Palette, HandlersMayDestroyTheirOwnControl) {
  struct TCase {
    const char* What;
    const char* Event;
    std::string Value;
    std::function<TComponent*(TPalette&)> Arm; // sets a handler that deletes the control
  };
  // The generic lambda accepts any handler signature, bool& parameters included, and frees the
  // control.
  auto Gone = [](TComponent* C) { return [C](auto&&...) { delete C; }; };
  const std::vector<TCase> Cases = {
      {"list click", "onclick", "1",
       [&](TPalette& P) { P.ListBox1->OnClick = Gone(P.ListBox1); return P.ListBox1; }},
      {"list double click", "ondblclick", "1",
       [&](TPalette& P) { P.ListBox1->OnDblClick = Gone(P.ListBox1); return P.ListBox1; }},
      {"check list tick", "onclickcheck", "0,0",
       [&](TPalette& P) {
         P.CheckListBox1->OnClickCheck = Gone(P.CheckListBox1);
         return P.CheckListBox1;
       }},
      {"combo select, then change", "onchange", "two",
       [&](TPalette& P) { P.ComboBox1->OnSelect = Gone(P.ComboBox1); return P.ComboBox1; }},
      {"radio group", "onclick", "1",
       [&](TPalette& P) { P.RadioGroup1->OnClick = Gone(P.RadioGroup1); return P.RadioGroup1; }},
      {"track bar", "onchange", "7",
       [&](TPalette& P) { P.TrackBar1->OnChange = Gone(P.TrackBar1); return P.TrackBar1; }},
      {"grid cell selected, then moved to", "onselectcell", "2,3",
       [&](TPalette& P) {
         P.StringGrid1->OnSelectCell = Gone(P.StringGrid1);
         return P.StringGrid1;
       }},
      {"list view, the item left first", "onselectitem", "2",
       [&](TPalette& P) {
         P.ListView1->ItemIndex = 0;
         P.ListView1->OnSelectItem = Gone(P.ListView1);
         return P.ListView1;
       }},
      {"tab", "onchange", "1",
       [&](TPalette& P) {
         P.PageControl1->OnChange = Gone(P.PageControl1);
         return P.PageControl1;
       }},
      {"date", "onchange", "2024-02-29",
       [&](TPalette& P) {
         P.DateTimePicker1->OnChange = Gone(P.DateTimePicker1);
         return P.DateTimePicker1;
       }},
      {"tree node opened", "onexpanding", "1",
       [&](TPalette& P) { P.TreeView1->OnExpanding = Gone(P.TreeView1); return P.TreeView1; }},
      {"image", "onclick", "",
       [&](TPalette& P) { P.Image1->OnClick = Gone(P.Image1); return P.Image1; }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TPalette P;
    TComponent* Target = C.Arm(P);
    // The name is copied before the send, since the control is freed during it.
    const std::string Name = Target->Name;
    Send(Target, C.Event, C.Value);
    // The form no longer finds the control, and ~TPalette then deletes Form, which must not reach
    // the freed control.
    EXPECT_EQ(P.Form->FindComponent(Name), nullptr);
  }
}

TEST(Palette, MalformedValuesAreRefused) {
  // Refused values include an exponent and a fraction where an integer is due, a non-leap 29
  // February, hour 24, an unpadded date, and trailing characters after a number. They also include
  // too few or too many comma-separated fields for events that take a fixed number.
  const std::vector<std::tuple<std::string, const char*, std::string>> Cases = {
      {"ListBox1", "onclick", ""},
      {"ListBox1", "onclick", "1,x"},
      {"ListBox1", "ondblclick", "1,2"},
      {"CheckListBox1", "onclickcheck", ""},
      {"RadioGroup1", "onclick", "one"},
      {"SpinEdit1", "onchange", "1e3"},
      {"TrackBar1", "onchange", "3.5"},
      {"StringGrid1", "onselectcell", "1"},
      {"StringGrid1", "onselectcell", "1,2,3"},
      {"StringGrid1", "onsetedittext", "1,2"},
      {"ListView1", "onselectitem", "-"},
      {"PageControl1", "onchange", ""},
      {"DateTimePicker1", "onchange", "2023-02-29"},
      {"DateTimePicker1", "onchange", "24:00:00"},
      {"DateTimePicker1", "onchange", "2023-1-1"},
      {"TreeView1", "onchange", "1x"},
  };
  for (const auto& [Name, Event, Value] : Cases) {
    SCOPED_TRACE(Name + " " + Event + " " + Value);
    TPalette P;
    TComponent* C = P.Form->FindComponent(Name);
    ASSERT_NE(C, nullptr);
    EXPECT_THROW(Send(C, Event, Value), std::invalid_argument);
    // Nothing is logged, so the value is refused before any handler runs.
    EXPECT_TRUE(P.Log.empty());
  }
}
