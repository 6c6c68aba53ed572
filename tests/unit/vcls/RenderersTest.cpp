// The page side of the renderers: exports present, results valid, members named and encoded
// so that any text survives the trip into the page.
#include "RendererFixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

using namespace tarvo;
using namespace vclstest;

namespace {

// Not a form, but the host hands it to the form renderer by its name.
class TFormatLabel : public TLabel {
  QX_CLASS(TFormatLabel, TLabel)
public:
  using TLabel::TLabel;
};

// Depth first: each component is followed by the components it owns, but only components that
// IsFormClass accepts are descended into. That is how InnerButton, owned by Inner, is reached.
std::vector<TComponent*> AllComponents(TComponent* AOwner) {
  std::vector<TComponent*> Result;
  for (int K = 0; K < AOwner->ComponentCount(); ++K) {
    TComponent* C = AOwner->Components(K);
    Result.push_back(C);
    if (IsFormClass(C))
      for (TComponent* Sub : AllComponents(C))
        Result.push_back(Sub);
  }
  return Result;
}

// Each element becomes a line ending in "\n"; an empty array gives an empty string.
std::string Joined(const std::string& AJson) {
  std::string Result;
  for (const std::string& L : ParseLines(AJson))
    Result += L + "\n";
  return Result;
}

// GetHead must be present, while GetTail is optional; the tail follows the head so that tags the
// head opens can be closed.
std::string Markup(TComponent* C) {
  const TRenderer& R = RendererFor(C);
  return Joined(R.GetHead(C)) + (R.GetTail ? Joined(R.GetTail(C)) : "");
}

// Opening minus closing tags per tag name, for markup without void elements.
std::map<std::string, int> TagBalance(const std::string& AHtml) {
  std::map<std::string, int> Depth;
  // Every '<' starts a tag whose name is the run of letters, digits and '-', so "el-button" counts
  // as one name. A "<!--" gives an empty name and is ignored. Self-closing "/>" is not seen, which
  // is why callers reject it separately. For "<div><b></b></div>", both div and b end at 0.
  for (size_t P = AHtml.find('<'); P != std::string::npos; P = AHtml.find('<', P + 1)) {
    const bool Closing = AHtml.compare(P + 1, 1, "/") == 0;
    const size_t Start = P + (Closing ? 2 : 1);
    size_t End = Start;
    while (End < AHtml.size() &&
           (std::isalnum(static_cast<unsigned char>(AHtml[End])) || AHtml[End] == '-'))
      ++End;
    if (End > Start)
      Depth[AHtml.substr(Start, End - Start)] += Closing ? -1 : 1;
  }
  return Depth;
}

std::vector<std::string> Names(const std::vector<std::pair<std::string, ordered_json>>& AMembers) {
  std::vector<std::string> Result;
  for (const auto& M : AMembers)
    Result.push_back(M.first);
  return Result;
}

// For example, Prefixed("Label1", {"cap"}) gives {"Label1__cap"}.
std::vector<std::string> Prefixed(const std::string& AName, std::vector<std::string> AProps) {
  for (std::string& P : AProps)
    P = AName + "__" + P;
  return AProps;
}

} // namespace

// GetExtra and GetMount are optional and not checked here. The head, data, method and event
// exports are required of every listed class, and a tail exactly where the table says so.
TEST(Renderers, ExportWhatTheHostCalls) {
  const std::map<std::string, bool> HasTail = {
      {"TForm", true},     {"TButton", false}, {"TLabel", false},    {"TEdit", false},
      {"TMemo", false},    {"TPanel", true},   {"TCheckBox", false}, {"TTimer", false},
      {"TMainMenu", true}, {"TUpload", false}};
  for (const auto& [Class, Tail] : HasTail) {
    const TRenderer& R = RendererFor(Class);
    SCOPED_TRACE(R.File);
    EXPECT_TRUE(R.GetHead && R.GetData && R.GetMethod && R.GetEvent);
    EXPECT_EQ(R.GetTail != nullptr, Tail);
  }
}

// Every export of every renderer, for every component of a form: JSON arrays of strings, data
// lines and statements shaped as the page assembles them, markup with every tag closed.
TEST(Renderers, ResultsAreArraysThePageCanUse) {
  TSampleForm S;
  for (TComponent* C : AllComponents(S.Form)) {
    // Menu items are rendered by their menu.
    if (dynamic_cast<TMenuItem*>(C))
      continue; // rendered by their menu
    const TRenderer& R = RendererFor(C);
    SCOPED_TRACE(R.File + " " + C->Name);
    // Results are discarded because ParseLines itself adds the failure for a non-array or a
    // non-string element.
    if (R.GetExtra)
      ParseLines(R.GetExtra(C));
    if (R.GetMount)
      ParseLines(R.GetMount(C));
    ParseData(R.GetData(C)); // fails on a malformed line
    ParseStatements(R.GetMethod(C));

    const std::string Html = Markup(C);
    // Checked first because TagBalance would count a self-closed tag as opened and never closed.
    EXPECT_EQ(Html.find("/>"), std::string::npos) << "self-closed tag in " << Html;
    for (const auto& [Tag, D] : TagBalance(Html))
      EXPECT_EQ(D, 0) << "<" << Tag << "> not closed in " << Html;
  }
}

TEST(Renderers, MembersAreNamedAfterTheComponent) {
  TSampleForm S;
  const std::vector<std::string> Bounds = {"lef", "top", "wid", "hei", "vis"};
  // Order matters: the expected lists compare with EXPECT_EQ on vectors, so members must come in
  // this order, bounds first and the class's own members last.
  auto Common = [&](std::vector<std::string> AOwn) {
    std::vector<std::string> P = Bounds;
    for (const char* X : {"ena", "col", "fnt", "fsz", "fcl", "fwt", "fsl", "fdc", "hnt"})
      P.push_back(X);
    P.insert(P.end(), AOwn.begin(), AOwn.end());
    return P;
  };
  std::vector<std::string> InnerProps = Bounds;
  InnerProps.push_back("col");
  const std::vector<std::pair<TComponent*, std::vector<std::string>>> Cases = {
      {S.Button1, Prefixed("Button1", Common({"cap", "key"}))},
      {S.Label1, Prefixed("Label1", Common({"cap"}))},
      {S.Edit1, Prefixed("Edit1", Common({"rdo", "lbl", "txt"}))},
      {S.Memo1, Prefixed("Memo1", Common({"rdo", "lbl", "txt"}))},
      {S.Panel1, Prefixed("Panel1", Common({"cap"}))},
      {S.CheckBox1, Prefixed("CheckBox1", Common({"cap", "chk"}))},
      {S.Upload1, Prefixed("Upload1", {"lef", "top", "wid", "hei", "vis", "ena", "fnt", "fsz",
                                       "fcl", "fwt", "fsl", "fdc", "cap"})},
      {S.Inner, Prefixed("FormInner1", InnerProps)},
      {S.Timer1, {}},
  };
  // Data and statements must name the same members in the same order.
  for (const auto& [C, Expected] : Cases) {
    SCOPED_TRACE(C->Name);
    const TRenderer& R = RendererFor(C);
    EXPECT_EQ(Names(ParseData(R.GetData(C))), Expected);
    EXPECT_EQ(Names(ParseStatements(R.GetMethod(C))), Expected);
  }

  // A menu's entries are members of their own; the chosen entry is the page's business only.
  std::vector<std::string> Items;
  // Entries follow the menu tree depth first. Each has cap, vis and ena, and only entries without
  // sub-entries add a chk member.
  for (auto [Name, Leaf] : {std::pair{"File1", false},
                            {"Open1", true},
                            {"Recent1", false},
                            {"Doc1", true},
                            {"Help1", true}}) {
    auto P = Prefixed(Name, {"cap", "vis", "ena"});
    if (Leaf)
      P.push_back(std::string(Name) + "__chk");
    Items.insert(Items.end(), P.begin(), P.end());
  }
  const TRenderer& M = RendererFor(S.MainMenu1);
  EXPECT_EQ(Names(ParseStatements(M.GetMethod(S.MainMenu1))), Items);
  // Only the data carries the selection member, and it comes first; the statements never set it.
  Items.insert(Items.begin(), "MainMenu1__sel");
  EXPECT_EQ(Names(ParseData(M.GetData(S.MainMenu1))), Items);
}

// Captions are changed first, so equality covers edited values as well as defaults.
TEST(Renderers, DataAndStatementsCarryTheSameValues) {
  TSampleForm S;
  S.Button1->Caption = "Go";
  S.Upload1->Caption = "a.txt";
  for (TComponent* C :
       std::vector<TComponent*>{S.Button1, S.Edit1, S.Memo1, S.CheckBox1, S.Upload1}) {
    const TRenderer& R = RendererFor(C);
    EXPECT_EQ(ParseData(R.GetData(C)), ParseStatements(R.GetMethod(C))) << C->Name;
  }
}

TEST(Renderers, CommonMemberValues) {
  TSampleForm S;
  auto Button = [&] { return ParseStatements(RendererFor(S.Button1).GetMethod(S.Button1)); };
  auto B = Button();
  EXPECT_EQ(ValueOf(B, "Button1__lef"), "10px");
  EXPECT_EQ(ValueOf(B, "Button1__top"), "20px");
  EXPECT_EQ(ValueOf(B, "Button1__wid"), "75px");
  EXPECT_EQ(ValueOf(B, "Button1__hei"), "25px");
  EXPECT_EQ(ValueOf(B, "Button1__vis"), true);
  EXPECT_EQ(ValueOf(B, "Button1__ena"), true);
  EXPECT_EQ(ValueOf(B, "Button1__col"), "") << "the default colour leaves the theme's";
  // At 96 pixels per inch, 9pt × 4/3 = 12px.
  EXPECT_EQ(ValueOf(B, "Button1__fsz"), "12px") << "9pt";
  EXPECT_EQ(ValueOf(B, "Button1__fcl"), "");
  EXPECT_EQ(ValueOf(B, "Button1__fwt"), "");
  EXPECT_EQ(ValueOf(B, "Button1__fnt"), "\"Tahoma\"") << "the face; the sheet has the fallbacks";

  S.Button1->Visible = false;
  S.Button1->Color = clRed;
  S.Button1->Font.Color = clBlue;
  // A negative size is read as pixels, so -20 gives "20px".
  S.Button1->Font.Size = -20;
  S.Button1->Font.Style = fsBold | fsItalic | fsUnderline | fsStrikeOut;
  // Quotes and semicolons are dropped while spaces stay, leaving Noto Sans x, which is then
  // wrapped in one pair of quotes.
  S.Button1->Font.Name = "Noto \"Sans\"; x";
  B = Button();
  EXPECT_EQ(ValueOf(B, "Button1__vis"), false);
  EXPECT_EQ(ValueOf(B, "Button1__col"), "#FF0000");
  EXPECT_EQ(ValueOf(B, "Button1__fcl"), "#0000FF");
  EXPECT_EQ(ValueOf(B, "Button1__fsz"), "20px") << "a negative size is in pixels";
  EXPECT_EQ(ValueOf(B, "Button1__fwt"), "bold");
  EXPECT_EQ(ValueOf(B, "Button1__fsl"), "italic");
  EXPECT_EQ(ValueOf(B, "Button1__fdc"), "underline line-through");
  EXPECT_EQ(ValueOf(B, "Button1__fnt"), "\"Noto Sans x\"") << "one valid CSS family name";
  // Once nothing of the name is left, the member is an empty string rather than an empty pair of
  // quotes.
  S.Button1->Font.Name = "\";\"";
  EXPECT_EQ(ValueOf(Button(), "Button1__fnt"), "") << "nothing left of the name";

  // A transparent label has no background of its own.
  S.Label1->Color = clRed;
  // Relies on the sample label starting transparent, so its red colour is not reported until
  // Transparent is cleared.
  EXPECT_EQ(ValueOf(ParseData(RendererFor(S.Label1).GetData(S.Label1)), "Label1__col"), "");
  S.Label1->Transparent = false;
  EXPECT_EQ(ValueOf(ParseData(RendererFor(S.Label1).GetData(S.Label1)), "Label1__col"), "#FF0000");
  // An embedded form always paints its background.
  EXPECT_EQ(ValueOf(ParseData(RendererFor(S.Inner).GetData(S.Inner)), "FormInner1__col"),
            ColorToHtml(S.Inner->Color));
}

// The page has no container that disables its children, so each control carries the state of
// its whole parent chain.
TEST(Renderers, DisabledContainerDisablesWhatItHolds) {
  TSampleForm S;
  auto Ena = [](TComponent* C) {
    return ValueOf(ParseStatements(RendererFor(C).GetMethod(C)), C->Name + "__ena");
  };
  // Disabling Panel1 reaches CheckBox1, its child, and InnerButton, through Inner, but not
  // Button1, which sits directly on the form.
  S.Panel1->Enabled = false;
  EXPECT_EQ(Ena(S.CheckBox1), false);
  EXPECT_EQ(Ena(S.InnerButton), false) << "form inside the panel";
  EXPECT_EQ(Ena(S.Button1), true);
  S.Panel1->Enabled = true;
  // A disabled inner form affects only what it holds; the panel's own children stay enabled.
  S.Inner->Enabled = false;
  EXPECT_EQ(Ena(S.InnerButton), false);
  EXPECT_EQ(Ena(S.CheckBox1), true);
}

// Text of any kind reaches the page as a literal that reads back exactly, never ends the
// string or the script element, and never appears in the markup.
TEST(Renderers, AnyTextRoundTrips) {
  const std::vector<std::string> Texts = {
      "你好，世界",
      "say \"hi\" and 'bye'",
      "C:\\temp\\new\\",
      "</script><script>alert(1)</script>",
      "<!-- x --> <b>bold</b> {{Button1__cap}}",
      "line\nbreak\ttab",
      "\xe2\x80\xa8 separators \xe2\x80\xa9",
      "emoji \xf0\x9f\x98\x80 & ampersand",
      "",
  };
  TSampleForm S;
  for (const std::string& T : Texts) {
    SCOPED_TRACE(T);
    S.Button1->Caption = T;
    S.Label1->Caption = T;
    S.CheckBox1->Caption = T;
    S.Panel1->Caption = T;
    S.Edit1->Text = T;
    S.Open1->Caption = T;
    S.Upload1->Caption = T;
    // Open1 is read through the menu renderer, since menu entries render with their menu.
    const std::vector<std::pair<TComponent*, std::string>> Cases = {
        {S.Button1, "Button1__cap"}, {S.Label1, "Label1__cap"}, {S.CheckBox1, "CheckBox1__cap"},
        {S.Panel1, "Panel1__cap"},   {S.Edit1, "Edit1__txt"},   {S.MainMenu1, "Open1__cap"},
        {S.Upload1, "Upload1__cap"}};
    for (const auto& [C, Member] : Cases) {
      const TRenderer& R = RendererFor(C);
      for (const std::string& Json : {R.GetData(C), R.GetMethod(C)}) {
        for (const std::string& Line : ParseLines(Json)) {
          // These checks run on the raw JSON strings, so they test the encoded form the page
          // receives, not the decoded value.
          EXPECT_EQ(Line.find("</"), std::string::npos) << Line;
          EXPECT_EQ(Line.find("<!--"), std::string::npos) << Line;
          EXPECT_EQ(Line.find('\n'), std::string::npos) << Line;
          EXPECT_EQ(Line.find("\xe2\x80\xa8"), std::string::npos) << Line;
        }
      }
      // Both data and statements must decode back to exactly the text that was set.
      EXPECT_EQ(ValueOf(ParseData(R.GetData(C)), Member), T) << Member;
      EXPECT_EQ(ValueOf(ParseStatements(R.GetMethod(C)), Member), T) << Member;
      // An empty T is skipped because find("") always returns 0.
      if (!T.empty()) {
        EXPECT_EQ(Markup(C).find(T), std::string::npos) << "raw text in the markup";
      }
    }
  }

  // A memo's text travels with "\n" breaks; other breaks arrive as "\n".
  S.Memo1->SetText("第一行\r\n\"second\"\\\r</script>");
  // Both "\r\n" and a lone "\r" become "\n", and the text is still decoded exactly despite the
  // quote, backslash and closing tag.
  EXPECT_EQ(ValueOf(ParseStatements(RendererFor(S.Memo1).GetMethod(S.Memo1)), "Memo1__txt"),
            "第一行\n\"second\"\\\n</script>");
}

TEST(Renderers, MarkupBindsMembersAndSendsEvents) {
  TSampleForm S;
  const std::vector<std::pair<TComponent*, std::vector<std::string>>> Cases = {
      {S.Button1,
       {"<qx-tip :c=\"Button1__hnt\"><el-button data-qx=\"Button1\"", "</el-button></qx-tip>",
        "v-show=\"Button1__vis\"", ":type=\"Button1__key%2?'primary':'default'\"",
        ":disabled=\"!Button1__ena\"", "@click=\"qxevent(0,'Button1','0','onclick',[!handle!])\"",
        "{{Button1__cap}}",
        "left:Button1__lef,top:Button1__top,width:Button1__wid,height:Button1__hei",
        "backgroundColor:Button1__col", "fontSize:Button1__fsz"}},
      {S.Edit1,
       {"<el-input", "</el-input>", "v-model=\"Edit1__txt\"", ":readonly=\"Edit1__rdo\"",
        "@input=\"qxevent(0,'Edit1','this.Edit1__txt','onchange',[!handle!])\"",
        "'--qx-bg':Edit1__col"}},
      {S.Memo1,
       {"<el-input type=\"textarea\"", "v-model=\"Memo1__txt\"",
        "@input=\"qxevent(0,'Memo1','this.Memo1__txt','onchange',[!handle!])\""}},
      {S.CheckBox1,
       {"<el-checkbox", "</el-checkbox>", "v-model=\"CheckBox1__chk\"", "{{CheckBox1__cap}}",
        "@change=\"qxevent(0,'CheckBox1','this.CheckBox1__chk','onclick',[!handle!])\""}},
      {S.Label1, {"{{Label1__cap}}", "v-show=\"Label1__vis\"", "'qx-disabled':!Label1__ena"}},
      // The page's upload methods find the file input by the component's name.
      {S.Upload1,
       {"data-qx=\"Upload1\"", "v-show=\"Upload1__vis\"",
        "<input type=\"file\" id=\"Upload1__inp\" style=\"display:none\" "
        "@change=\"qxInputChange('Upload1')\"></input>",
        "@click=\"qxInputClick('Upload1__inp')\">{{Upload1__cap}}</el-button>",
        "@click=\"qxInputSubmit('Upload1')\">Upload</el-button>", ":disabled=\"!Upload1__ena\"",
        "fontSize:Upload1__fsz"}},
      {S.Panel1, {"<div", "{{Panel1__cap}}", "</div>"}},
      {S.Inner, {"<div", "v-show=\"FormInner1__vis\"", "backgroundColor:FormInner1__col"}},
      {S.MainMenu1,
       {"<el-menu", "mode=\"horizontal\"", "</el-menu>",
        "@select=\"MainMenu1__sel=$event;qxevent(0,'MainMenu1','this.MainMenu1__sel','onclick',"
        "[!handle!])\"",
        "<el-submenu index=\"File1\"", "{{File1__cap}}", "<el-menu-item index=\"Open1\"",
        "<el-submenu index=\"Recent1\"", "<el-menu-item index=\"Doc1\"",
        "<el-menu-item index=\"Help1\"", ":disabled=\"!Doc1__ena\"", "v-show=\"Doc1__chk\""}},
  };
  // Each fragment only has to occur somewhere in the head and tail together; the order is checked
  // separately below.
  for (const auto& [C, Parts] : Cases) {
    const std::string Html = Markup(C);
    for (const std::string& P : Parts)
      EXPECT_NE(Html.find(P), std::string::npos) << C->Name << " lacks " << P << " in\n" << Html;
  }
  // Submenus nest: Doc1 sits inside Recent1, which sits inside File1.
  const std::string Menu = Markup(S.MainMenu1);
  EXPECT_LT(Menu.find("index=\"File1\""), Menu.find("index=\"Recent1\""));
  EXPECT_LT(Menu.find("index=\"Recent1\""), Menu.find("index=\"Doc1\""));
  // The first closing submenu tag comes after Doc1, so Recent1 and File1 are not closed before
  // Doc1 is opened.
  EXPECT_LT(Menu.find("index=\"Doc1\""), Menu.find("</el-submenu>"));

  // A control of zero width or height takes no room, although the theme pads and borders it.
  EXPECT_NE(Joined(RendererFor(S.Button1).GetExtra(S.Button1))
                .find(".qx-ctl[style*=\"width: 0px\"],.qx-ctl[style*=\"height: 0px\"]{padding:0!"
                      "important;border:0!important;"),
            std::string::npos);
}

// What the page's keys and tooltips read are members, so that handlers can change them: a
// button's __key says Default (1) and Cancel (2), __hnt the hint while ShowHint is set.
TEST(Renderers, KeyAndHintMembersFollowTheProperties) {
  TSampleForm S;
  struct TCase {
    bool Default, Cancel, ShowHint;
    const char* Hint;
    int Key;
    const char* Shown;
  } Cases[] = {
      {false, false, false, "", 0, ""},
      {true, false, false, "tip", 1, ""},
      {false, true, true, "tip", 2, "tip"},
      {true, true, true, "", 3, ""},
      {false, false, true, "</script>\"", 0, "</script>\""},
  };
  // The expected key is Default + 2 × Cancel, so both set gives 3. The hint is shown only when
  // ShowHint is set and the hint is non-empty.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Hint);
    S.Button1->Default = C.Default;
    S.Button1->Cancel = C.Cancel;
    S.Button1->ShowHint = C.ShowHint;
    S.Button1->Hint = C.Hint;
    const auto Data = ParseData(RendererFor(S.Button1).GetData(S.Button1));
    EXPECT_EQ(Data, ParseStatements(RendererFor(S.Button1).GetMethod(S.Button1)));
    EXPECT_EQ(ValueOf(Data, "Button1__key"), C.Key);
    EXPECT_EQ(ValueOf(Data, "Button1__hnt"), C.Shown);
  }
}

// Names become script identifiers: one that is not is refused with an error, not spliced.
TEST(Renderers, RefuseNamesThatAreNoIdentifiers) {
  TSampleForm S;
  // Refused in turn: empty, containing a space, containing punctuation, starting with an
  // underscore, starting with a digit, and containing a non-ASCII letter.
  for (const char* Bad : {"", "my button", "x');alert(1);('", "_hidden", "9lives", "Knöpfchen"}) {
    S.Button1->Name = Bad;
    EXPECT_THROW(RendererFor(S.Button1).GetHead(S.Button1), std::invalid_argument) << Bad;
    EXPECT_THROW(RendererFor(S.Button1).GetMethod(S.Button1), std::invalid_argument) << Bad;
  }
  // A menu cannot address an entry without a usable name, nor show a separator: both are left
  // out, with what they hold.
  S.Recent1->Name = "";
  S.Help1->Caption = "-";
  const std::string Menu = Markup(S.MainMenu1);
  EXPECT_EQ(Menu.find("Doc1"), std::string::npos);
  EXPECT_EQ(Menu.find("Help1"), std::string::npos);
  EXPECT_NE(Menu.find("Open1"), std::string::npos);
  ParseStatements(RendererFor(S.MainMenu1).GetMethod(S.MainMenu1));
}

TEST(Renderers, RefuseComponentsOfAnotherClass) {
  TSampleForm S;
  // Each renderer checks the component's class before rendering, for every export.
  EXPECT_THROW(RendererFor("TButton").GetHead(S.Edit1), std::invalid_argument);
  EXPECT_THROW(RendererFor("TMemo").GetMethod(S.Edit1), std::invalid_argument);
  EXPECT_THROW(RendererFor("TForm").GetData(S.Timer1), std::invalid_argument);
  EXPECT_THROW(RendererFor("TTimer").GetEvent(S.Button1, "{}"), std::invalid_argument);
}

TEST(Renderers, FormRendererTakesAnyControlNamedLikeAForm) {
  TSampleForm S;
  auto* Odd = new TFormatLabel(S.Form);
  Odd->Name = "Odd1";
  Odd->SetParent(S.Form);
  const TRenderer& R = RendererFor(Odd);
  // TFormatLabel descends from TLabel, yet its class name sends it to the form renderer, which
  // gives it a form's members: bounds and col.
  EXPECT_EQ(R.File, "qxtform.dll");
  EXPECT_NE(Markup(Odd).find("v-show=\"Odd1__vis\""), std::string::npos);
  EXPECT_EQ(Names(ParseStatements(R.GetMethod(Odd))),
            Prefixed("Odd1", {"lef", "top", "wid", "hei", "vis", "col"}));
}
