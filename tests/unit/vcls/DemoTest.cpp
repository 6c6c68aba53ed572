// The demo app, loaded like the host loads it and rendered through the real renderers.
#include "RendererFixture.h"

#include "DynLib.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace tarvo;
using namespace vclstest;

namespace {

struct TDemo {
  TModuleHandle Lib = LoadLibrary(HomeDir() + "apps/demo.dll");
  PqxLoad Load = reinterpret_cast<PqxLoad>(GetProcAddress(Lib, "qxLoad"));
  PqxDirectInteraction Direct =
      reinterpret_cast<PqxDirectInteraction>(GetProcAddress(Lib, "qxDirectInteraction"));
};

const TDemo& Demo() {
  static TDemo D; // stays loaded, as apps do in the host
  return D;
}

std::unique_ptr<TForm> NewForm() {
  if (!Demo().Load) {
    ADD_FAILURE() << "demo.dll or its qxLoad is missing: " << LastLibraryError();
    return nullptr;
  }
  return std::unique_ptr<TForm>(Demo().Load("{}", nullptr, Application, Screen));
}

// The form's state statements, as the host gathers them.
std::vector<std::pair<std::string, ordered_json>> State(TForm* F) {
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
  TComponent* C = F->FindComponent(AName);
  ASSERT_NE(C, nullptr) << AName;
  RendererFor(C).GetEvent(C, ACommand);
}

} // namespace

TEST(Demo, LoadGivesANewFormInScreenEachTime) {
  auto A = NewForm(), B = NewForm();
  ASSERT_TRUE(A && B);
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
  EXPECT_EQ(Classes, (std::set<std::string>{"TButton", "TCheckBox", "TEdit", "TLabel", "TMainMenu",
                                            "TMemo", "TPanel", "TTimer"}));
  std::set<std::string> Members;
  for (const auto& [Name, Value] : State(F.get()))
    EXPECT_TRUE(Members.insert(Name).second) << Name << " twice";
}

TEST(Demo, HandlersChangeWhatThePageShows) {
  auto F = NewForm();
  ASSERT_TRUE(F);
  Event(F.get(), "Edit1", EventCommand("Edit1", "onchange", "Ada 你好"));
  Event(F.get(), "Button1", EventCommand("Button1", "onclick", "0"));
  EXPECT_EQ(ValueOf(State(F.get()), "Label1__cap"), "Hi, Ada 你好!");
  EXPECT_EQ(ValueOf(State(F.get()), "Memo1__txt"), "You typed:\nAda 你好");

  Event(F.get(), "Timer1", R"({"m":"event","i":1,"c":"Timer1"})");
  Event(F.get(), "Timer1", R"({"m":"event","i":1,"c":"Timer1"})");
  EXPECT_EQ(ValueOf(State(F.get()), "LabelTicks__cap"), "Ticks: 2");

  Event(F.get(), "CheckBox1", EventCommand("CheckBox1", "onclick", "false"));
  EXPECT_EQ(ValueOf(State(F.get()), "Button1__ena"), false);

  Event(F.get(), "MainMenu1", EventCommand("MainMenu1", "onclick", "Greet1"));
  EXPECT_EQ(ValueOf(State(F.get()), "Label1__cap"), "Greetings from the menu");
}

TEST(Demo, DirectInteractionEchoes) {
  ASSERT_NE(Demo().Direct, nullptr);
  const std::string Reply = Demo().Direct("x=1&y=中");
  EXPECT_EQ(Reply, "demo: x=1&y=中");
  EXPECT_STREQ(Demo().Direct(nullptr), "demo: ");
}
