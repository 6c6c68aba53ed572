// MessageDlg: the question leaves in the form's next script, and only an answer the box could
// give reaches the handler, once.
#include "Vcl.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>

namespace tarvo {
namespace {

// Extracts the first msgdlg<digits> token quoted after t: in a script, or an empty string if there
// is none.
std::string TokenIn(const std::string& AScript) {
  std::smatch M;
  return std::regex_search(AScript, M, std::regex("t:\"(msgdlg[0-9]+)\"")) ? M[1].str() : "";
}

// Map gives the results sent back for confirm, cancel and close. Yes/no/cancel closes with 2
// although its second button gives 7; a box with one button or none maps all three to 1.
TEST(MessageDlg, ButtonsAndClosingMapToResults) {
  const struct {
    const char* What;
    TMsgDlgButtons Buttons;
    const char* Confirm;
    const char* Cancel; // nullptr: no second button
    const char* Map;
  } Cases[] = {
      {"yes/no", mbYesNo, "Yes", "No", "{confirm:6,cancel:7,close:7}"},
      {"yes/no/cancel", mbYesNoCancel, "Yes", "No", "{confirm:6,cancel:7,close:2}"},
      {"ok/cancel", mbOKCancel, "OK", "Cancel", "{confirm:1,cancel:2,close:2}"},
      {"ok", {mbOK}, "OK", nullptr, "{confirm:1,cancel:1,close:1}"},
      {"nothing", {}, "OK", nullptr, "{confirm:1,cancel:1,close:1}"},
      {"abort/ignore", {mbAbort, mbIgnore}, "Abort", "Ignore", "{confirm:3,cancel:5,close:5}"},
  };
  for (const auto& C : Cases) {
    TForm Form(nullptr);
    // The dialog's script is expected to appear in the form's HelpFile, where each case reads it.
    MessageDlg(&Form, "Sure?", mtConfirmation, C.Buttons, nullptr);
    const std::string& S = Form.HelpFile;
    EXPECT_NE(S.find(std::string("confirmButtonText:\"") + C.Confirm + "\""), std::string::npos)
        << C.What << ": " << S;
    if (C.Cancel)
      EXPECT_NE(S.find(std::string("cancelButtonText:\"") + C.Cancel + "\""), std::string::npos)
          << C.What << ": " << S;
    else
      EXPECT_EQ(S.find("showCancelButton"), std::string::npos) << C.What << ": " << S;
    EXPECT_NE(S.find(C.Map), std::string::npos) << C.What << ": " << S;
  }
}

TEST(MessageDlg, HostileTextStaysInsideItsLiteral) {
  TForm Form(nullptr);
  MessageDlg(&Form, "\"});alert(1);//</script>", mtWarning, mbYesNo, nullptr);
  // The expected literal escapes the quote as \" and writes </script> as <\/script>, so the text
  // cannot end the string or the script block.
  EXPECT_NE(Form.HelpFile.find(R"(message:"\"});alert(1);//<\/script>",)"), std::string::npos)
      << Form.HelpFile;
}

TEST(MessageDlg, OnlyOfferedAnswersOfOpenQuestionsRunTheHandlerOnce) {
  TForm Form(nullptr);
  std::vector<TModalResult> Got;
  MessageDlg(&Form, "Delete?", mtConfirmation, mbYesNo, [&](TModalResult R) { Got.push_back(R); });
  const std::string Token = TokenIn(Form.HelpFile);
  ASSERT_FALSE(Token.empty()) << Form.HelpFile;
  // Each answer is refused: 2 is a real result but not one a yes/no box gives, and "6 " with its
  // trailing space, "x" and "" are not exact results.
  for (const char* Bad : {"2", "x", "6 ", "-1", "99", ""})
    EXPECT_FALSE(qxAnswerMessageDlg(&Form, Token, Bad)) << Bad;
  // A token that was never issued is refused even with a valid answer.
  EXPECT_FALSE(qxAnswerMessageDlg(&Form, "msgdlg999", "6"));
  EXPECT_TRUE(qxAnswerMessageDlg(&Form, Token, "7"));
  // The question was closed by the first valid answer, so a second one finds nothing to answer.
  EXPECT_FALSE(qxAnswerMessageDlg(&Form, Token, "6"));
  EXPECT_EQ(Got, (std::vector<TModalResult>{mrNo}));
}

TEST(MessageDlg, UnansweredQuestionsAreCapped) {
  TForm Form(nullptr);
  std::vector<std::string> Tokens;
  for (int I = 0; I < 20; ++I) {
    // Clearing the script first makes TokenIn find this call's token and not an earlier one.
    Form.HelpFile.clear();
    MessageDlg(&Form, "?", mtInformation, {mbOK}, [](TModalResult) {});
    Tokens.push_back(TokenIn(Form.HelpFile));
  }
  // Twenty open questions are asked, but only 16 are kept; the first is dropped, so it can no
  // longer be answered.
  EXPECT_EQ(Form.PendingDialogs.size(), 16u);
  EXPECT_FALSE(qxAnswerMessageDlg(&Form, Tokens.front(), "1")); // forgotten
  EXPECT_TRUE(qxAnswerMessageDlg(&Form, Tokens.back(), "1"));
}

} // namespace
} // namespace tarvo
