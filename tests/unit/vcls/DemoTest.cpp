// The demo app, loaded like the host loads it and rendered through the real renderers.
#include "RendererFixture.h"

#include "DynLib.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace tarvo;
using namespace vclstest;

namespace {

// Loads the demo library and looks up its qxLoad and qxDirectInteraction entry points. The tests
// check these pointers before they call them.
struct TDemo {
  TModuleHandle Lib = LoadLibrary(HomeDir() + "apps/demo.dll");
  PqxLoad Load = reinterpret_cast<PqxLoad>(GetProcAddress(Lib, "qxLoad"));
  PqxDirectInteraction Direct =
      reinterpret_cast<PqxDirectInteraction>(GetProcAddress(Lib, "qxDirectInteraction"));
};

// The static is built on first call, so a missing library fails only the tests that reach it.
const TDemo& Demo() {
  static TDemo D; // stays loaded, as apps do in the host
  return D;
}

// When qxLoad is missing, this records a failure and returns null, so callers must check the
// pointer. The caller owns the form through the unique_ptr.
std::unique_ptr<TForm> NewForm() {
  if (!Demo().Load) {
    ADD_FAILURE() << "demo.dll or its qxLoad is missing: " << LastLibraryError();
    return nullptr;
  }
  return std::unique_ptr<TForm>(Demo().Load("{}", nullptr, Application, Screen));
}

// The form's state statements, as the host gathers them.
std::vector<std::pair<std::string, ordered_json>> State(TForm* F) {
  // Walks the components in index order and skips menu items. Each GetMethod output is split into
  // name and value statements and appended, so a name emitted by two components would appear
  // twice.
  std::vector<std::pair<std::string, ordered_json>> Result;
  for (int K = 0; K < F->ComponentCount(); ++K) {
    TComponent* C = F->Components(K);
    if (dynamic_cast<TMenuItem*>(C))
      continue;
    auto S = ParseStatements(RendererFor(C).GetMethod(C));
    Result.insert(Result.end(), S.begin(), S.end());
  }
  return Result;
}

void Event(TForm* F, const char* AName, const std::string& ACommand) {
  // ASSERT_NE returns only from this helper. A missing name fails the test without dispatching
  // anything, and the caller goes on.
  TComponent* C = F->FindComponent(AName);
  ASSERT_NE(C, nullptr) << AName;
  RendererFor(C).GetEvent(C, ACommand);
}

} // namespace

TEST(Demo, LoadGivesANewFormInScreenEachTime) {
  auto A = NewForm(), B = NewForm();
  ASSERT_TRUE(A && B);
  // Two loads must give distinct forms, each found by its own handle, with a Hint that parses to a
  // JSON object.
  EXPECT_NE(A.get(), B.get());
  EXPECT_EQ(A->ClassName(), "TFormDemo");
  EXPECT_TRUE(IsFormClass(A.get()));
  EXPECT_EQ(FindFormByHandle(A->Handle()), A.get());
  EXPECT_EQ(FindFormByHandle(B->Handle()), B.get());
  EXPECT_TRUE(ordered_json::parse(A->Hint).is_object());
}

// Every component has a renderer, and every renderer accepts it.
TEST(Demo, EveryComponentRenders) {
  auto F = NewForm();
  ASSERT_TRUE(F);
  // Each parse fails the test on malformed renderer output. The class set must match exactly, so
  // an added or missing class also fails.
  std::set<std::string> Classes;
  for (int K = 0; K < F->ComponentCount(); ++K) {
    TComponent* C = F->Components(K);
    if (dynamic_cast<TMenuItem*>(C))
      continue;
    Classes.insert(std::string(C->ClassName()));
    const TRenderer& R = RendererFor(C);
    SCOPED_TRACE(C->Name);
    ParseLines(R.GetHead(C));
    ParseData(R.GetData(C));
    ParseStatements(R.GetMethod(C));
  }
  EXPECT_EQ(Classes,
            (std::set<std::string>{"TButton", "TCheckBox", "TEdit", "TFormSecond", "TLabel",
                                   "TMainMenu", "TMemo", "TPanel", "TTimer", "TUpload"}));
  // No statement name may come from two components.
  std::set<std::string> Members;
  for (const auto& [Name, Value] : State(F.get()))
    EXPECT_TRUE(Members.insert(Name).second) << Name << " twice";
}

TEST(Demo, HandlersChangeWhatThePageShows) {
  auto F = NewForm();
  ASSERT_TRUE(F);
  // The typed text is sent first and the click second. The expected captions show that the text,
  // non-ASCII included, reaches both labels.
  Event(F.get(), "Edit1", EventCommand("Edit1", "onchange", "Ada 你好"));
  Event(F.get(), "Button1", EventCommand("Button1", "onclick", "0"));
  EXPECT_EQ(ValueOf(State(F.get()), "Label1__cap"), "Hi, Ada 你好!");
  EXPECT_EQ(ValueOf(State(F.get()), "LabelEcho__cap"), "You typed: Ada 你好");

  // Each timer event, with no E or V, counts one tick.
  Event(F.get(), "Timer1", R"({"m":"event","i":1,"c":"Timer1"})");
  Event(F.get(), "Timer1", R"({"m":"event","i":1,"c":"Timer1"})");
  EXPECT_EQ(ValueOf(State(F.get()), "LabelTicks__cap"), "Ticks: 2");

  // Unchecking CheckBox1 disables Button1, so its enabled member becomes false.
  Event(F.get(), "CheckBox1", EventCommand("CheckBox1", "onclick", "false"));
  EXPECT_EQ(ValueOf(State(F.get()), "Button1__ena"), false);

  Event(F.get(), "MainMenu1", EventCommand("MainMenu1", "onclick", "Greet1"));
  EXPECT_EQ(ValueOf(State(F.get()), "Label1__cap"), "Greetings from the menu");
}

// What the handlers leave for the host: a dialog and a script to run, a new page, another form
// to show, and the answers of the page's own reports.
TEST(Demo, HandlersTalkToTheHostThroughTheForm) {
  auto F = NewForm();
  ASSERT_TRUE(F);
  auto Click = [&](TForm* AForm, const char* AName) {
    TComponent* C = AForm->FindComponent(AName);
    ASSERT_NE(C, nullptr) << AName;
    RendererFor(C).GetEvent(C, EventCommand(AName, "onclick", "0"));
  };

  // The ask dialog's setup script is read back from HelpFile. The answer returns through the
  // interactionmethod and interactionvalue properties, and OnStartDock handles it only when the
  // method is askname.
  Click(F.get(), "ButtonAsk");
  EXPECT_NE(F->HelpFile.find(R"(this.input_query_inputdefault="world";)"), std::string::npos);
  EXPECT_NE(F->HelpFile.find(R"(this.input_query_method="askname";)"), std::string::npos);
  qxSetProp(F.get(), "interactionmethod", "askname");
  qxSetProp(F.get(), "interactionvalue", "Grace 你好");
  TDragObject* Drag = nullptr;
  F->OnStartDock(nullptr, Drag);
  EXPECT_EQ(ValueOf(State(F.get()), "LabelAnswer__cap"), "Hello, Grace 你好!");
  qxSetProp(F.get(), "interactionmethod", "other");
  qxSetProp(F.get(), "interactionvalue", "ignored");
  F->OnStartDock(nullptr, Drag);
  EXPECT_EQ(ValueOf(State(F.get()), "LabelAnswer__cap"), "Hello, Grace 你好!");

  // HelpFile is cleared so that the exact check sees only ButtonScript's output.
  F->HelpFile.clear();
  Click(F.get(), "ButtonScript");
  EXPECT_EQ(F->HelpFile, "document.title = 'Retitled by the app';");

  // A page takes the form's timer over; a new page or the other form's page starts its own.
  auto* Timer1 = dynamic_cast<TTimer*>(F->FindComponent("Timer1"));
  ASSERT_NE(Timer1, nullptr);
  // The timer is disabled first, so Enabled after the click shows that ButtonReload turned it back
  // on.
  Timer1->SetEnabled(false);
  Click(F.get(), "ButtonReload");
  EXPECT_TRUE(F->ParentFont);
  EXPECT_TRUE(Timer1->Enabled());

  auto* Second = dynamic_cast<TForm*>(F->FindComponent("FormSecond"));
  ASSERT_NE(Second, nullptr);
  EXPECT_FALSE(Second->ScreenSnap) << "the host must never reap it on its own";
  auto* Clock = dynamic_cast<TTimer*>(Second->FindComponent("TimerClock"));
  ASSERT_NE(Clock, nullptr);
  EXPECT_FALSE(Clock->Enabled()) << "it runs only while its page is shown";
  Click(F.get(), "ButtonSecond");
  // Showing the second form leaves "create" in HelpKeyword and Second's handle in Tag, and enables
  // its clock.
  EXPECT_EQ(F->HelpKeyword, "create");
  EXPECT_EQ(F->Tag, Second->Handle());
  EXPECT_TRUE(Clock->Enabled());
  Click(Second, "ButtonPress");
  Click(Second, "ButtonPress");
  // The label is read straight from Second's component through the TLabel renderer.
  EXPECT_EQ(ValueOf(ParseStatements(
                        RendererFor("TLabel").GetMethod(Second->FindComponent("LabelPresses"))),
                    "LabelPresses__cap"),
            "Presses: 2");
  // Timer1 is disabled again, so going back can be seen re-enabling it. The return leaves "create"
  // and F's handle on Second.
  Timer1->SetEnabled(false);
  Click(Second, "ButtonBack");
  EXPECT_EQ(Second->HelpKeyword, "create");
  EXPECT_EQ(Second->Tag, F->Handle());
  EXPECT_TRUE(Timer1->Enabled());

  qxSetProp(F.get(), "innerwidth", "1280");
  qxSetProp(F.get(), "innerheight", "720");
  // The screen size arrives as the mouse-up coordinates, and the window size as innerwidth and
  // innerheight.
  F->OnMouseUp(F.get(), mbLeft, ssAlt, 1920, 1080);
  EXPECT_EQ(ValueOf(State(F.get()), "LabelScreen__cap"), "Screen 1920x1080, window 1280x720");
  bool CallHelp = false;
  // The second argument of OnHelp carries the scroll offset: 120 gives "Scrolled to 120px".
  F->OnHelp(0, 120, CallHelp);
  EXPECT_EQ(ValueOf(State(F.get()), "LabelScroll__cap"), "Scrolled to 120px");

  // The stored name comes from the __upload property, which is set before the onenddock success
  // event.
  qxSetProp(F.get(), "__upload", "notes___1.txt");
  Event(F.get(), "Upload1", EventCommand("Upload1", "onenddock", "success"));
  EXPECT_EQ(ValueOf(State(F.get()), "LabelUpload__cap"), "Stored as notes___1.txt");
}

TEST(Demo, DirectInteractionEchoes) {
  ASSERT_NE(Demo().Direct, nullptr);
  // The reply is the input with "demo: " in front, and a null input gives the prefix alone.
  // EXPECT_STREQ compares the returned C string by content.
  const std::string Reply = Demo().Direct("x=1&y=中");
  EXPECT_EQ(Reply, "demo: x=1&y=中");
  EXPECT_STREQ(Demo().Direct(nullptr), "demo: ");
}
