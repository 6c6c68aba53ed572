// Operator paths at model level: the "Html" button's progress and its guard against a second
// export, the log pane's bound, and commands refused while the plug-ins load.
#include "ConsoleFixture.h"
#include "ControlActions.h"
#include "HostSettings.h"

#include <gtest/gtest.h>

namespace tarvo::test {
namespace {

using ConsoleOperator = ConsoleFixture;

TEST_F(ConsoleOperator, ExportProgressMarksAndNoSecondExportInside) {
  StartConsole();
  // Not libraries at all: each is skipped, but each still gets its mark.
  std::filesystem::create_directories(Home / "apps");
  for (int I = 0; I < 17; ++I)
    WriteFileBytes(Home / "apps" / ("app" + std::to_string(100 + I) + ".dll"), "junk");

  std::vector<std::string> Marks;
  int Failures = 0;
  Main->OnExportProgress = [&](const std::string& ACaption) {
    Marks.push_back(ACaption);
    if (ACaption != "Html") {
      EXPECT_FALSE(Main->ToolButton_CreateHtml->Enabled);
      Main->ToolButton_CreateHtml->Click(); // refused: would nest an export
      EXPECT_FALSE(RunControlCommand(*Main, {"export"}).Ok);
    }
  };
  const auto Written = Main->ExportHtml([&](const std::string&) { ++Failures; });
  EXPECT_TRUE(Written.empty());
  EXPECT_EQ(Failures, 17);

  std::vector<std::string> Expected;
  for (int I = 0; I < 17; ++I)
    Expected.push_back(I % 15 < 5 ? ">" : I % 15 < 10 ? ">>" : ">>>");
  Expected.push_back("Html");
  EXPECT_EQ(Marks, Expected);
  EXPECT_EQ(Main->ToolButton_CreateHtml->Caption, "Html");
  EXPECT_TRUE(Main->ToolButton_CreateHtml->Enabled);
  for (const auto& E : std::filesystem::directory_iterator(Home))
    EXPECT_NE(E.path().extension(), ".html") << E.path();
}

TEST_F(ConsoleOperator, LogPaneKeepsTheNewestLines) {
  StartConsole();
  Main->ToolButton_Debug->Click();
  Main->ToolButton_Clear->Click();
  const int Total = TMainForm::MaxLogLines + 3 * TMainForm::LogTrimChunk + 7;
  for (int I = 0; I < Total; ++I) {
    Main->WriteLog("line " + std::to_string(I));
    ASSERT_LE(Main->Memo_msg->Lines.Count(), TMainForm::MaxLogLines + TMainForm::LogTrimChunk);
  }
  const TStrings& Lines = Main->Memo_msg->Lines;
  ASSERT_GE(Lines.Count(), TMainForm::MaxLogLines);
  // Newest last, and no line of the newest MaxLogLines lost.
  EXPECT_EQ(Lines[Lines.Count() - 1], "line " + std::to_string(Total - 1));
  const int First = Total - Lines.Count();
  for (int I = 0; I < Lines.Count(); ++I)
    ASSERT_EQ(Lines[I], "line " + std::to_string(First + I));

  // A page logged whole is kept as its head, cut between characters, never inside one.
  std::string Long(TMainForm::MaxLogLineBytes - 1, 'a');
  for (int I = 0; I < 1000; ++I)
    Long += "\xE4\xB8\xAD"; // 中
  Main->WriteLog(Long);
  const std::string& Kept = Lines[Lines.Count() - 1];
  EXPECT_EQ(Kept, std::string(TMainForm::MaxLogLineBytes - 1, 'a') + " ... (" +
                      std::to_string(Long.size()) + " bytes)");
  Main->WriteLog(std::string(TMainForm::MaxLogLineBytes, 'b'));
  EXPECT_EQ(Lines[Lines.Count() - 1], std::string(TMainForm::MaxLogLineBytes, 'b'));
}

TEST_F(ConsoleOperator, CommandsWaitForTheLoadingToEnd) {
  StartConsole();
  Main->Panel_Progress->Visible = true; // the loading runs; the strip is still disabled
  EXPECT_EQ(ConsoleStateOf(*Main).State, "loading");
  for (std::vector<std::string> Words : {std::vector<std::string>{"stop"},
                                         {"start"},
                                         {"port", "9090"},
                                         {"resource", "public"},
                                         {"log", "debug"},
                                         {"clear"},
                                         {"export"},
                                         {"quit"}}) {
    const TControlResult R = RunControlCommand(*Main, Words);
    EXPECT_FALSE(R.Ok) << Words[0];
    EXPECT_FALSE(R.Quit);
  }
  EXPECT_EQ(ResourceMode, 0);
  EXPECT_EQ(Main->ToolButton_Debug->Caption, "Silence");
  EXPECT_TRUE(RunControlCommand(*Main, {"status"}).Ok);
  EXPECT_FALSE(std::filesystem::exists(Home / "config.json"));
}

TEST_F(ConsoleOperator, PostedCommandRunsOnTheCoreLoop) {
  StartConsole();
  Main->Panel_Top->Enabled = true;
  std::optional<TControlResult> Got;
  PostControlCommand(*Main, {"resource", "third"}, [&](TControlResult R) { Got = std::move(R); });
  EXPECT_FALSE(Got) << "nothing runs before the loop does";
  Ctx.poll();
  ASSERT_TRUE(Got);
  EXPECT_TRUE(Got->Ok) << Got->Text;
  EXPECT_EQ(ResourceMode, 2);
  EXPECT_EQ(ConsoleStateJson(ConsoleStateOf(*Main))["resource"], "third");
}

} // namespace
} // namespace tarvo::test
