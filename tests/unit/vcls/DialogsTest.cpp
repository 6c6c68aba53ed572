// The dialogs reach the page as script appended to HelpFile, evaluated inside the Vue instance.
#include "RendererFixture.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace vclstest;

namespace {

// "this.<member>=<JSON string>;" statements in order, or a test failure.
std::vector<std::pair<std::string, std::string>> Assignments(std::string_view S) {
  // Each pass takes one statement from the front of S, so the result keeps the script's order; on
  // the first malformed statement the loop records a non-fatal failure and returns the pairs read
  // so far.
  std::vector<std::pair<std::string, std::string>> Result;
  while (!S.empty()) {
    const size_t Eq = S.find('=');
    // rfind with position 0 is a prefix test: the view must begin with "this.", and the '=' must
    // be followed by an opening quote.
    if (S.rfind("this.", 0) != 0 || Eq == S.npos || Eq + 1 >= S.size() || S[Eq + 1] != '"') {
      ADD_FAILURE() << "not an assignment of a string: " << S;
      break;
    }
    size_t End = Eq + 2; // the closing quote: the first one no backslash escapes
    // A backslash moves End by two, so an escaped quote is not taken as the end. For
    // this.a="x\"y"; Eq is 6 and End starts at 8, then goes 9, 11, 12, where the quote stops it
    // and a ';' follows.
    while (End < S.size() && S[End] != '"')
      End += S[End] == '\\' ? 2 : 1;
    if (End + 1 >= S.size() || S[End + 1] != ';') {
      ADD_FAILURE() << "unterminated statement: " << S;
      break;
    }
    // Literal keeps both quotes so the JSON parser decodes the escapes. In the example it is
    // "x\"y" and decodes to x"y, with the member name taken from position 5 up to the '='.
    const std::string Literal(S.substr(Eq + 1, End - Eq));
    Result.emplace_back(std::string(S.substr(5, Eq - 5)),
                        ordered_json::parse(Literal).get<std::string>());
    S.remove_prefix(End + 2);
  }
  return Result;
}

// Each text must survive the round trip: non-ASCII, quotes with a semicolon, a closing script tag,
// a backslash with a newline, and the empty text.
const std::vector<std::string> Texts = {
    "plain", "你好", "say \"hi\"; 'bye'", "</script><script>alert(1)</script>", "a\\b\nc", "",
};

} // namespace

TEST(Dialogs, InputQuerySetsTheDialogMembersThenOpensIt) {
  TForm Form(nullptr);
  for (const std::string& T : Texts) {
    SCOPED_TRACE(T);
    // InputQuery appends to HelpFile, so it is cleared to give each pass only this call's script.
    Form.HelpFile.clear();
    InputQuery(&Form, "Caption " + T, "Prompt " + T, T, "method" + T);
    const std::string Open = "this.input_query_visible=true;";
    // Asserting first keeps the substr below from starting past the end.
    ASSERT_GE(Form.HelpFile.size(), Open.size());
    EXPECT_EQ(Form.HelpFile.substr(Form.HelpFile.size() - Open.size()), Open)
        << "the dialog opens once its members are set";
    // Not one "</" may appear anywhere, so a text holding </script> cannot close the page's script
    // element.
    EXPECT_EQ(Form.HelpFile.find("</"), std::string::npos);
    using P = std::pair<std::string, std::string>;
    // Everything before the opening statement must be exactly these four assignments in this
    // order, each text decoding back unchanged.
    EXPECT_EQ(
        Assignments(std::string_view(Form.HelpFile).substr(0, Form.HelpFile.size() - Open.size())),
        (std::vector<P>{{"input_query_caption", "Caption " + T},
                        {"input_query_inputname", "Prompt " + T},
                        {"input_query_inputdefault", T},
                        {"input_query_method", "method" + T}}));
  }
}

// Both add to what the handler already wrote, as the page runs HelpFile as one script.
TEST(Dialogs, AppendToTheScriptOfTheHandler) {
  TForm Form(nullptr);
  Form.Caption = "Title \"quoted\" </script>";
  // The script the handler already wrote must stay in front.
  Form.HelpFile = "document.title='x';";
  ShowMessage(&Form, "Saved: 你好 \"</script>\"");
  InputQuery(&Form, "Q", "P", "D", "m");
  const std::string& S = Form.HelpFile;
  EXPECT_EQ(S.rfind("document.title='x';this.$alert(", 0), 0u) << S;
  // The JSON form escapes each quote as \" and turns "</" into "<\/". The message text comes first
  // and the caption follows as the title.
  EXPECT_NE(S.find(R"("Saved: 你好 \"<\/script>\"","Title \"quoted\" <\/script>")"),
            std::string::npos)
      << "text, then the form's caption as the title: " << S;
  EXPECT_NE(S.find("callback:"), std::string::npos) << "closing the box rejects no promise";
  EXPECT_EQ(S.find("</"), std::string::npos);
  EXPECT_NE(S.find("this.input_query_visible=true;"), std::string::npos);
}
