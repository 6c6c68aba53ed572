/*
 * Tests snapshots and what is built on them. qxSnapshot turns a form and its components into
 * JavaScript assignment statements. qxDiffScript and qxDiffUpdate compare two snapshots and send
 * the statements that changed. ReplacePlaceholders and ReplaceFormPlaceholders fill page
 * templates. The Snapshot fixture loads the fixture renderers before each test, because statements
 * come from the renderer each component resolves to, and it builds a fresh TForm1 for every test.
 */
#include "Snapshot.h"
#include "HostSettings.h"
#include "PagesTestUtil.h"

#include <gtest/gtest.h>

namespace tarvo::test {
namespace {

using TList = std::vector<std::string>;

class Snapshot : public ::testing::Test {
protected:
  void SetUp() override { LoadFixtureRenderers(); }
  // Built when the fixture is constructed, before SetUp. Components made with it as owner belong
  // to it.
  std::unique_ptr<TForm1> Form = MakeForm();
};

TEST_F(Snapshot, GeometryThenComponentsThenOwnedForms) {
  Make<TButton>(Form.get(), "Button1", Form.get())->Caption = "Go \"now\"";
  Make<TMyButton>(Form.get(), "MyButton1", Form.get()); // the button's renderer serves it
  auto* Inner = Make<TForm2>(Form.get(), "Form2", Form.get());
  Inner->SetBounds(1, 2, 3, 4);
  Make<TEdit>(Inner, "Edit2", Inner);
  Make<TTimer>(Form.get(), "Timer1");
  Form->Hint = R"({"height":"480"})"; // the page's height, not the snapshot's

  // The expected order is the form's geometry (top, width, height, tab), then each component in
  // creation order. The owned inner form adds its own geometry and then its components. Quotes in
  // the caption are escaped with backslashes, and hei stays 200px whatever height the Hint gives.
  EXPECT_EQ(qxSnapshot(Form.get()), (TList{
                                        "this.Form1__top=\"20px\";",
                                        "this.Form1__wid=\"300px\";",
                                        "this.Form1__hei=\"200px\";",
                                        "this.Form1__tab={};",
                                        "this.Button1__cap=\"Go \\\"now\\\"\";",
                                        "this.MyButton1__cap=\"\";",
                                        "this.Form2__top=\"2px\";",
                                        "this.Form2__wid=\"3px\";",
                                        "this.Form2__hei=\"4px\";",
                                        "this.Edit2__cap=\"\";",
                                        "this.Timer1__cap=\"\";",
                                    }));
}

// TBadMethod's renderer result is rejected, so qxSnapshot throws runtime_error instead of
// returning a list.
TEST_F(Snapshot, InvalidMethodResultThrows) {
  Make<TBadMethod>(Form.get(), "Bad1");
  EXPECT_THROW(qxSnapshot(Form.get()), std::runtime_error);
}

// TopForm returns the parent only when the direct parent is a form. With a panel as parent, the
// form is its own top.
TEST(TopForm, ParentFormWhenShownInsideOne) {
  auto Outer = MakeForm();
  TForm2 Inner(nullptr);
  EXPECT_EQ(TopForm(&Inner), &Inner);
  Inner.SetParent(Outer.get());
  EXPECT_EQ(TopForm(&Inner), Outer.get());
  TPanel Panel(nullptr);
  Inner.SetParent(&Panel);
  EXPECT_EQ(TopForm(&Inner), &Inner);
  // Inner is detached before the locals are destroyed, Panel first, so it never keeps a parent
  // that is gone.
  Inner.SetParent(nullptr);
}

// Only positions present in both lists are compared, and changed New statements are joined in
// order. Extra statements in the longer list are ignored, and the comparison is case-sensitive.
// Statements of the component named by Skip are left out, and that name must match exactly, so
// Edit1 does not skip Edit10. In the case "removed beyond n", Old a;,b; against New x; compares
// only position 0 and sends x;.
TEST(Diff, SendsChangedStatementsOfTheCommonPositions) {
  struct TCase {
    const char* Label;
    TList Old, New;
    const char* Skip;
    std::string Want;
  } Cases[] = {
      {"equal", {"a;", "b;"}, {"a;", "b;"}, "", ""},
      {"both empty", {}, {}, "", ""},
      {"old empty", {}, {"a;"}, "", ""},
      {"changed in order", {"a;", "b;", "c;"}, {"A;", "b;", "C;"}, "", "A;C;"},
      {"case counts", {"this.L__cap=\"x\";"}, {"this.L__cap=\"X\";"}, "", "this.L__cap=\"X\";"},
      {"added beyond n", {"a;"}, {"a;", "new;"}, "", ""},
      {"removed beyond n", {"a;", "b;"}, {"x;"}, "", "x;"},
      {"skip own text",
       {"this.Edit1__txt=\"a\";", "this.Label1__cap=\"a\";"},
       {"this.Edit1__txt=\"ab\";", "this.Label1__cap=\"ab\";"},
       "Edit1",
       "this.Label1__cap=\"ab\";"},
      {"skip is exact",
       {"this.Edit10__txt=\"a\";", "this.Edit1__cap=\"a\";"},
       {"this.Edit10__txt=\"b\";", "this.Edit1__cap=\"b\";"},
       "Edit1",
       "this.Edit10__txt=\"b\";this.Edit1__cap=\"b\";"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(qxDiffScript(C.Old, C.New, C.Skip), C.Want) << C.Label;
}

// The reply is {"m":"update","o":script} with no spaces. The script's quotes and its \n are
// escaped again as JSON, while the UTF-8 character stays raw.
TEST(Diff, UpdateReplyIsCompactJson) {
  EXPECT_EQ(qxDiffUpdate({}, {}, ""), R"({"m":"update","o":""})");
  EXPECT_EQ(qxDiffUpdate({"a;"}, {"this.x=\"中\\n\";"}, ""),
            R"({"m":"update","o":"this.x=\"中\\n\";"})");
}

// The caption is HTML-escaped and filled first, and later steps work on the text it produced. The
// third case leaves a [!handle!] that came from the resource unfilled, so handle is filled before
// resource. Unknown or unclosed placeholders stay as they are.
TEST(Placeholders, FilledInOrderEachStepOverThePreviousText) {
  struct TCase {
    std::string Page, Caption, Resource, Expected;
  };
  const std::vector<TCase> Cases = {
      {"<title>[!caption!]</title>[!classname!] i=[!handle!],[!handle!] s=[!shuntflag!] "
       "src=\"[!resource!]/vue.js\" [!other!] [! [!",
       "A & <b>", "dist",
       "<title>A &amp; &lt;b&gt;</title>TForm1 i=123456,123456 s=-1 src=\"dist/vue.js\" "
       "[!other!] [! [!"},
      // The caption goes first, so every later placeholder in it is filled too.
      {"<title>[!caption!]</title>", "[!resource!] | [!classname!] [!handle!] [!shuntflag!]",
       "https://cdn.example/lib", "<title>https://cdn.example/lib | TForm1 123456 -1</title>"},
      // A placeholder is not filled again inside its own replacement, nor an earlier one
      // inside a later replacement.
      {"[!caption!]/[!resource!]", "[!caption!]", "[!handle!]", "[!caption!]/[!handle!]"},
      // What a step puts beside the page's text may complete a later placeholder.
      {"[!hand[!caption!]", "le!]", "r", "123456"},
      {"[!hand[!caption!]le!]", "", "r", "123456"},
      {"[!hand[!caption!]le!]", "Demo", "r", "[!handDemole!]"},
      {"", "c", "r", ""},
  };
  // The class name TForm1, the handle 123456 and the shuntflag -1 are the same in every case.
  for (const TCase& C : Cases)
    EXPECT_EQ(ReplacePlaceholders(C.Page, C.Caption, "TForm1", 123456, -1, C.Resource), C.Expected)
        << C.Page << " with caption " << C.Caption;
}

// The caption, class name and handle come from the form, the shuntflag from the argument 9, the
// resource from ResourceBases[0] when ResourceMode is 0, and the key from SessionKey. ResourceMode
// is global, so it is saved and restored.
TEST(Placeholders, FormValuesSelectedBaseAndKey) {
  auto Form = MakeForm();
  Form->SessionKey = "0123abcd";
  const int Saved = ResourceMode;
  ResourceMode = 0;
  const std::string Handle = std::to_string(Form->Handle());
  const std::string Tail = "|TForm1|" + Handle + "|9|" + ResourceBases[0] + "|0123abcd";
  const std::string Page =
      "<title>[!caption!]</title>|[!classname!]|[!handle!]|[!shuntflag!]|[!resource!]|[!key!]";
  struct TCase {
    std::string Caption, Expected;
  };
  const std::vector<TCase> Cases = {
      {"Demo", "<title>Demo</title>" + Tail},
      {"Demo [!handle!]", "<title>Demo " + Handle + "</title>" + Tail},
      // The key goes first: a caption naming it does not put it in the title.
      {"[!key!]", "<title>[!key!]</title>" + Tail},
      {"abc", "<title>abc</title>" + Tail},
  };
  for (const TCase& C : Cases) {
    Form->Caption = C.Caption;
    EXPECT_EQ(ReplaceFormPlaceholders(Page, Form.get(), 9), C.Expected) << C.Caption;
  }
  ResourceMode = Saved;
}

} // namespace
} // namespace tarvo::test
