// The standard renderers' optional exports: parsed commands act exactly as their text, typed
// text is recognised, and the classes outside the controls say how the page takes them.
#include "RendererFixture.h"

#include "DynLib.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace tarvo;
using namespace std::string_literals;
using namespace vclstest;

namespace {

// Loads the lower-cased class's library from HomeDir()/vcls/ and returns the named export cast to
// T. It returns null when the library does not load, so the tests can compare the result with null
// to check whether a class exports a name.
template <class T> T Export(std::string_view AClassName, const char* AName) {
  // Loaded again only to reach the export; the handle is shared with the fixture's.
  TModuleHandle H = LoadLibrary(HomeDir() + "vcls/qx" + LowerCase(AClassName) + ".dll");
  return H ? reinterpret_cast<T>(GetProcAddress(H, AName)) : nullptr;
}
// The export of AComponent's renderer, picked as the host picks it.
template <class T> T ExportOf(const TComponent* AComponent, const char* AName) {
  // Any class for which IsFormClassName holds is looked up as TForm. A form subclass therefore
  // reaches vcls/qxtform.dll instead of a library of its own name.
  return Export<T>(IsFormClassName(AComponent->ClassName()) ? "TForm" : AComponent->ClassName(),
                   AName);
}

// The ten classes whose libraries the export checks below walk. Each test decides per class
// whether an export must be present.
const char* const Classes[] = {"TForm",  "TButton",   "TLabel", "TEdit",     "TMemo",
                               "TPanel", "TCheckBox", "TTimer", "TMainMenu", "TUpload"};

// A sample form whose handlers log their runs.
struct TWatched {
  TSampleForm S;
  // Names of the handlers in the order they ran. Two instances driven by the same command must end
  // with equal logs.
  std::vector<std::string> Log;
  TWatched() {
    // Note builds, for each name, a handler that appends that name to Log. The handler captures
    // this, so it keeps writing to this object's Log for as long as the handlers are attached.
    auto Note = [this](std::string AName) {
      return [this, AName](TObject*) { Log.push_back(AName); };
    };
    S.Button1->OnClick = Note("Button1");
    S.Label1->OnClick = Note("Label1");
    S.Panel1->OnClick = Note("Panel1");
    S.Edit1->OnChange = Note("Edit1");
    S.Memo1->OnChange = Note("Memo1");
    S.CheckBox1->OnClick = Note("CheckBox1");
    S.Upload1->OnChange = Note("Upload1");
    S.Timer1->SetOnTimer(Note("Timer1"));
    S.Open1->OnClick = Note("Open1");
  }
  // The page state of every component with members.
  std::string State() {
    std::string Out;
    // Joins the GetMethod output of each listed component in a fixed order, so two forms compare
    // equal only when every listed component renders the same. Timer1 and the form itself are not
    // included.
    for (TComponent* C : std::initializer_list<TComponent*>{
             S.Button1, S.Label1, S.Edit1, S.Memo1, S.Panel1, S.CheckBox1, S.Upload1, S.MainMenu1})
      Out += RendererFor(C).GetMethod(C);
    return Out;
  }
};

} // namespace

TEST(Contract, ParsedCommandsActAsTheirText) {
  // Each pair names the component to look up and the command text. The entries cover upper-case
  // member names, commands without E or V, an event Edit1 does not handle, non-ASCII and quoted
  // values, a menu item picked by name, and an inner form component.
  const std::vector<std::pair<std::string, std::string>> Commands = {
      {"Button1", EventCommand("Button1", "onclick", "0")},
      {"Button1", R"({"M":"event","I":1,"C":"Button1","E":"OnClick","V":"0"})"},
      {"Button1", R"({"m":"event","i":1,"c":"Button1"})"},
      {"Label1", EventCommand("Label1", "onclick", "0")},
      {"Panel1", EventCommand("Panel1", "onclick", "0")},
      {"Edit1", EventCommand("Edit1", "onchange", "héllo \"中文\" %41")},
      {"Edit1", EventCommand("Edit1", "onclick", "ignored")},
      {"Memo1", EventCommand("Memo1", "onchange", "one\r\ntwo\n")},
      {"CheckBox1", EventCommand("CheckBox1", "onclick", "true")},
      {"Upload1", EventCommand("Upload1", "getfilename", "a b.txt")},
      {"Timer1", R"({"m":"event","i":1,"c":"Timer1"})"},
      {"MainMenu1", EventCommand("MainMenu1", "onclick", "Open1")},
      {"FormInner1", EventCommand("FormInner1", "onclick", "0")},
  };
  for (const auto& [Name, Text] : Commands) {
    SCOPED_TRACE(Text);
    // Each path gets a fresh form, so neither path sees the other's effects. The same text goes
    // once through the renderer's GetEvent and once, parsed into JSON, through the library's
    // qxTakeEvent.
    TWatched ByText, Parsed;
    TComponent* A = ByText.S.Form->FindComponent(Name);
    TComponent* B = Parsed.S.Form->FindComponent(Name);
    const auto Take = ExportOf<PqxTakeEvent>(B, "qxTakeEvent");
    ASSERT_NE(Take, nullptr);
    RendererFor(A).GetEvent(A, Text);
    Take(B, ordered_json::parse(Text));
    // Both the handlers that ran and the rendered state must match.
    EXPECT_EQ(Parsed.Log, ByText.Log);
    EXPECT_EQ(Parsed.State(), ByText.State());
  }
}

TEST(Contract, ParsedCommandsFailAsTheirText) {
  TSampleForm S;
  // Malformed input: an array or a bare string instead of an object, a change without a value, and
  // a menu click that names a missing component or the menu itself.
  const std::vector<std::pair<TComponent*, std::string>> Bad = {
      {S.Button1, "[]"},
      {S.Edit1, "\"onchange\""},
      {S.Edit1, R"({"e":"onchange"})"}, // no value
      {S.MainMenu1, EventCommand("MainMenu1", "onclick", "Nowhere1")},
      {S.MainMenu1, EventCommand("MainMenu1", "onclick", "MainMenu1")},
  };
  for (const auto& [C, Text] : Bad) {
    SCOPED_TRACE(Text);
    const auto Take = ExportOf<PqxTakeEvent>(C, "qxTakeEvent");
    ASSERT_NE(Take, nullptr);
    std::string TextError, ParsedError;
    // Only the dynamic type of each exception is compared, through its typeid name, so the
    // messages may differ between the two paths.
    try {
      RendererFor(C).GetEvent(C, Text);
    } catch (const std::exception& E) {
      TextError = typeid(E).name();
    }
    try {
      Take(C, ordered_json::parse(Text));
    } catch (const std::exception& E) {
      ParsedError = typeid(E).name();
    }
    // The text path must throw, so an empty ParsedError cannot pass by matching an empty
    // TextError.
    EXPECT_FALSE(TextError.empty());
    EXPECT_EQ(ParsedError, TextError);
  }
}

TEST(Contract, OnlyKeystrokesOfTheTextControlsAreTyping) {
  // Member names match in any case, but the value of e must be exactly lower-case onchange. A
  // non-string e, or no e at all, is not typing.
  const std::pair<const char*, bool> Cases[] =
      {
          {R"({"e":"onchange","v":"a"})", true},
          {R"({"E":"onchange"})", true},  // member names in any case, as commands have them
          {R"({"e":"OnChange"})", false}, // the markup's own spelling only
          {R"({"e":"onclick"})", false},
          {R"({"e":1})", false},
          {R"({"v":"a"})", false},
      };
  TSampleForm S;
  // Edit1 and Memo1 must classify every case the same way.
  for (TComponent* C : std::initializer_list<TComponent*>{S.Edit1, S.Memo1}) {
    const auto IsTyping = ExportOf<PqxIsTyping>(C, "qxIsTyping");
    ASSERT_NE(IsTyping, nullptr) << C->Name;
    for (const auto& [Text, Typing] : Cases)
      EXPECT_EQ(IsTyping(C, ordered_json::parse(Text)), Typing) << C->Name << " " << Text;
  }
  // Only the TEdit and TMemo libraries may export qxIsTyping.
  for (const char* Class : Classes) {
    const std::string_view C = Class;
    EXPECT_EQ(Export<PqxIsTyping>(Class, "qxIsTyping") != nullptr, C == "TEdit" || C == "TMemo")
        << Class;
  }
}

TEST(Contract, OnlyMenuAndTimerTakePartOutsideTheControls) {
  for (const char* Class : Classes) {
    SCOPED_TRACE(Class);
    const std::string_view C = Class;
    const auto Flags = Export<PqxGetFlags>(Class, "qxGetFlags");
    // A missing qxGetFlags counts as 0. Only TMainMenu reports qcOwnedMarkup, and only TTimer
    // exports the launch and hand-over hooks.
    EXPECT_EQ(Flags ? Flags() : 0u, C == "TMainMenu" ? unsigned{qcOwnedMarkup} : 0u);
    EXPECT_EQ(Export<PqxWriteLaunch>(Class, "qxWriteLaunch") != nullptr, C == "TTimer");
    EXPECT_EQ(Export<PqxHandOver>(Class, "qxHandOver") != nullptr, C == "TTimer");
  }
}

TEST(Contract, EnabledTimerLaunchesItsIntervalAndStopsWhenHandedOver) {
  TSampleForm S;
  const auto Launch = Export<PqxWriteLaunch>("TTimer", "qxWriteLaunch");
  const auto HandOver = Export<PqxHandOver>("TTimer", "qxHandOver");
  ASSERT_TRUE(Launch && HandOver);
  S.Timer1->SetInterval(1500);
  // Launch appends to Out rather than replacing it, as the kept prefix shows.
  std::string Out = "kept";
  EXPECT_TRUE(Launch(S.Timer1, Out));
  // The script first clears any earlier interval, then starts one with the timer's 1500 ms. Each
  // statement ends in NUL, and [!handle!] and [!shuntflag!] appear literally.
  EXPECT_EQ(Out, "kept"
                 "if (this.Timer1__tmr != null) {clearInterval(Timer1__tmr);Timer1__tmr=null};\0"
                 "Timer1__tmr = window.setInterval(function() {\r"
                 "axios.get('{\"m\":\"event\",\"i\":[!handle!],\"c\":\"Timer1\"}',"
                 "{headers:{shuntflag:[!shuntflag!]}})\r"
                 ".then(resp =>{me.procResp(resp.data);  })\r}, 1500);\0"s);
  EXPECT_TRUE(S.Timer1->Enabled()) << "launching alone hands nothing over";
  HandOver(S.Timer1);
  EXPECT_FALSE(S.Timer1->Enabled());

  // Stopped, or an interval that would never fire: the page gets nothing.
  for (auto [Enabled, Interval] : {std::pair{false, 1500u}, std::pair{true, 0u}}) {
    S.Timer1->SetEnabled(Enabled);
    S.Timer1->SetInterval(Interval);
    Out.clear();
    EXPECT_FALSE(Launch(S.Timer1, Out));
    EXPECT_EQ(Out, "");
  }
}
