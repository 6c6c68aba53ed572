// qxGetEvent: commands as the page sends them, applied to the component and its handlers.
#include "RendererFixture.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace vclstest;

namespace {

std::string Send(TComponent* C, const std::string& ACommand) {
  // The renderer chosen for the component handles the command, and its reply text is returned.
  return RendererFor(C).GetEvent(C, ACommand);
}

// Percent escapes and the plus sign must arrive as typed, not URL-decoded; the list also has a
// four-byte UTF-8 character and the empty text.
const std::vector<std::string> TypedTexts = {
    "plain",
    "你好，世界",
    "quote \" apostrophe ' backslash \\",
    "</script><script>alert(1)</script>",
    "percent %41 %u0041 plus + space",
    "emoji \xf0\x9f\x98\x80",
    "",
};

} // namespace

TEST(Events, ButtonClickRunsOnClick) {
  TSampleForm S;
  int Clicks = 0;
  S.Button1->OnClick = [&](TObject* Sender) {
    EXPECT_EQ(Sender, S.Button1);
    ++Clicks;
  };
  // EventCommand builds the command from the component name, the event name and the value.
  EXPECT_EQ(Send(S.Button1, EventCommand("Button1", "onclick", "0")), "[]");
  EXPECT_EQ(Clicks, 1);
  // A hand-written command with capitalised keys and the event spelled OnClick still counts as a
  // click.
  Send(S.Button1, R"({"M":"event","I":1,"C":"Button1","E":"OnClick","V":"0"})");
  EXPECT_EQ(Clicks, 2) << "member names and the event name in any case";
  Send(S.Button1, EventCommand("Button1", "onenddock", "success"));
  EXPECT_EQ(Clicks, 2) << "not a click";
  S.Button1->OnClick = nullptr;
  // With no handler assigned the send must not throw.
  Send(S.Button1, EventCommand("Button1", "onclick", "0")); // no handler: nothing to run
}

TEST(Events, TypedTextReachesEditAndMemoExactly) {
  TSampleForm S;
  std::string SeenByEdit, SeenByMemo;
  S.Edit1->OnChange = [&](TObject*) { SeenByEdit = S.Edit1->Text; };
  S.Memo1->OnChange = [&](TObject*) { SeenByMemo = S.Memo1->Text(); };
  for (const std::string& T : TypedTexts) {
    SCOPED_TRACE(T);
    // The marker differs from every typed text, the empty one included, so a handler that did not
    // run shows up.
    SeenByEdit = SeenByMemo = "-";
    Send(S.Edit1, EventCommand("Edit1", "onchange", T));
    EXPECT_EQ(S.Edit1->Text, T);
    EXPECT_EQ(SeenByEdit, T) << "OnChange runs after the text is set";
    // and back into the page unchanged
    EXPECT_EQ(ValueOf(ParseStatements(RendererFor(S.Edit1).GetMethod(S.Edit1)), "Edit1__txt"), T);

    // The empty third line checks that blank lines are kept.
    const std::string Lines = T + "\nsecond line\n\nfourth";
    Send(S.Memo1, EventCommand("Memo1", "onchange", Lines));
    EXPECT_EQ(S.Memo1->Text(), Lines);
    EXPECT_EQ(SeenByMemo, Lines);
  }
  // The last text is empty, so Lines is "\nsecond line\n\nfourth": four lines, two of them empty.
  EXPECT_EQ(S.Memo1->Lines.Count(), 4);
}

TEST(Events, OnlyOnChangeSetsText) {
  TSampleForm S;
  // The initial texts stay as they were, because neither onclick on the edit nor getfilename on
  // the memo sets a text.
  Send(S.Edit1, EventCommand("Edit1", "onclick", "other"));
  EXPECT_EQ(S.Edit1->Text, "start");
  Send(S.Memo1, EventCommand("Memo1", "getfilename", "a.txt"));
  EXPECT_EQ(S.Memo1->Text(), "one\ntwo");
}

TEST(Events, CheckBoxTakesTheBrowsersState) {
  TSampleForm S;
  std::vector<bool> Seen;
  S.CheckBox1->OnClick = [&](TObject*) { Seen.push_back(S.CheckBox1->Checked); };
  // A repeated "true" shows that the state is taken from the value rather than toggled, and each
  // handler already sees the new Checked.
  for (const char* V : {"true", "false", "true", "true"})
    Send(S.CheckBox1, EventCommand("CheckBox1", "onclick", V));
  EXPECT_EQ(Seen, (std::vector<bool>{true, false, true, true}));
  EXPECT_EQ(
      ValueOf(ParseStatements(RendererFor(S.CheckBox1).GetMethod(S.CheckBox1)), "CheckBox1__chk"),
      true);
}

// The page reports the chosen file's name, escaped, and later the end of the upload, whose
// stored name the host has put into the form's bag by then.
TEST(Events, UploadReportsChoiceAndStoredName) {
  TSampleForm S;
  std::vector<std::string> Seen;
  S.Upload1->OnChange = [&](TObject* Sender) {
    EXPECT_EQ(Sender, S.Upload1);
    Seen.push_back("change:" + S.Upload1->ChosenName);
  };
  S.Upload1->OnEndDock = [&](TObject* Sender) {
    EXPECT_EQ(Sender, S.Upload1);
    Seen.push_back("end:" + S.Upload1->FileName);
  };
  for (const std::string& T : TypedTexts) {
    SCOPED_TRACE(T);
    Seen.clear();
    // The form's Hint serves as the bag, reset here to an empty JSON object so that no stored name
    // from the last pass remains.
    S.Form->Hint = "{}";
    Send(S.Upload1, EventCommand("Upload1", "getfilename", T));
    EXPECT_EQ(S.Upload1->ChosenName, T);
    EXPECT_EQ(S.Upload1->Caption, T) << "the button shows the chosen name";
    EXPECT_EQ(ValueOf(ParseStatements(RendererFor(S.Upload1).GetMethod(S.Upload1)), "Upload1__cap"),
              T);
    // The stored name is put into the bag under "__upload" before the end event; onenddock reads
    // FileName from there.
    qxSetProp(S.Form, "__upload", T + "___1.txt");
    Send(S.Upload1, EventCommand("Upload1", "onenddock", "success"));
    EXPECT_EQ(S.Upload1->FileName, T + "___1.txt");
    EXPECT_EQ(Seen, (std::vector<std::string>{"change:" + T, "end:" + T + "___1.txt"}));
  }

  // An end without a stored name in the bag leaves FileName empty; the handler still runs.
  S.Form->Hint = "not a bag";
  Seen.clear();
  Send(S.Upload1, EventCommand("Upload1", "onenddock", "success"));
  EXPECT_EQ(S.Upload1->FileName, "");
  EXPECT_EQ(Seen, (std::vector<std::string>{"end:"}));

  // Other events, and handlers left unassigned, change nothing.
  Seen.clear();
  Send(S.Upload1, EventCommand("Upload1", "onclick", "x.txt"));
  // The empty name is what the last pass of the loop left behind, so the check shows onclick did
  // not change it.
  EXPECT_EQ(S.Upload1->ChosenName, "");
  EXPECT_TRUE(Seen.empty());
  S.Upload1->OnChange = nullptr;
  S.Upload1->OnEndDock = nullptr;
  Send(S.Upload1, EventCommand("Upload1", "getfilename", "y.txt"));
  Send(S.Upload1, EventCommand("Upload1", "onenddock", "success"));
  // With both handlers unassigned, the choice is still stored.
  EXPECT_EQ(S.Upload1->ChosenName, "y.txt");
}

// An upload that belongs to no form has no bag to read: an error for the request's guard.
TEST(Events, UploadOutsideAFormFailsAtTheEnd) {
  TUpload Orphan(nullptr);
  Orphan.Name = "Orphan";
  // The end event needs the owning form's bag and throws without one. The choice event needs no
  // bag, so it still succeeds and stores the name.
  EXPECT_THROW(Send(&Orphan, EventCommand("Orphan", "onenddock", "success")),
               std::invalid_argument);
  EXPECT_EQ(Send(&Orphan, EventCommand("Orphan", "getfilename", "a.txt")), "[]");
  EXPECT_EQ(Orphan.ChosenName, "a.txt");
}

// The page's timer sends only "m", "i" and "c".
TEST(Events, TimerEventIsOneTick) {
  TSampleForm S;
  int Ticks = 0;
  S.Timer1->SetOnTimer([&](TObject* Sender) {
    EXPECT_EQ(Sender, S.Timer1);
    ++Ticks;
  });
  for (int K = 0; K < 3; ++K)
    EXPECT_EQ(Send(S.Timer1, R"({"m":"event","i":1,"c":"Timer1"})"), "[]");
  EXPECT_EQ(Ticks, 3);
}

TEST(Events, MenuClicksTheChosenEntry) {
  TSampleForm S;
  std::vector<std::string> Clicked;
  for (TMenuItem* I : {S.Open1, S.Doc1, S.Help1})
    I->OnClick = [&Clicked, I](TObject*) { Clicked.push_back(I->Name); };
  Send(S.MainMenu1, EventCommand("MainMenu1", "onclick", "Open1"));
  Send(S.MainMenu1, EventCommand("MainMenu1", "onclick", "doc1")); // names compare without case
  Send(S.MainMenu1, EventCommand("MainMenu1", "onclick", "Help1"));
  S.Help1->Enabled = false;
  // A disabled entry is not clicked: this fourth send adds nothing to Clicked.
  Send(S.MainMenu1, EventCommand("MainMenu1", "onclick", "Help1"));
  // "Doc1" is recorded although "doc1" was sent, because the handler pushes the item's own Name.
  EXPECT_EQ(Clicked, (std::vector<std::string>{"Open1", "Doc1", "Help1"}));

  // Only entries of this menu are clicked.
  auto* Other = new TMainMenu(S.Form);
  Other->Name = "PopupLike";
  auto* Stray = new TMenuItem(S.Form);
  Stray->Name = "Stray1";
  Other->Items()->Add(Stray);
  bool StrayClicked = false;
  Stray->OnClick = [&](TObject*) { StrayClicked = true; };
  // An item from another menu, a control that is not an item, an unknown name and the empty name
  // all throw.
  for (const char* V : {"Stray1", "Button1", "NoSuchItem", ""})
    EXPECT_THROW(Send(S.MainMenu1, EventCommand("MainMenu1", "onclick", V)), std::invalid_argument)
        << V;
  EXPECT_FALSE(StrayClicked);
}

// A broken command is an error for the request's guard, and changes nothing.
TEST(Events, MalformedCommandsChangeNothing) {
  TSampleForm S;
  int Changes = 0;
  S.Edit1->OnChange = [&](TObject*) { ++Changes; };
  // The bad commands are an empty text, text that is not JSON, an array, a truncated object, an
  // object without "v", and an object with a null "v".
  for (const char* Bad : {"", "not json", "[1,2]", "{\"m\":\"event\",\"c\":\"Edit1\"",
                          R"({"m":"event","c":"Edit1","e":"onchange"})",
                          R"({"m":"event","c":"Edit1","e":"onchange","v":null})"}) {
    EXPECT_ANY_THROW(Send(S.Edit1, Bad)) << Bad;
  }
  EXPECT_EQ(S.Edit1->Text, "start");
  EXPECT_EQ(Changes, 0);
  // A click without a value is refused by the check box and by the menu too.
  EXPECT_ANY_THROW(Send(S.CheckBox1, R"({"m":"event","c":"CheckBox1","e":"onclick"})"));
  EXPECT_ANY_THROW(Send(S.MainMenu1, R"({"m":"event","c":"MainMenu1","e":"onclick"})"));
}
