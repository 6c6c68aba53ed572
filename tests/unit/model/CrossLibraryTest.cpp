// A form made inside a loaded plug-in is walked, found and destroyed by the loader with the one
// Screen, handle registry and class table of the shared SDK library.
#include "Probes.h"
#include "qxPlugin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdexcept>

namespace tarvo {
namespace {

// Loads the plug-in library named by TARVO_MODEL_FIXTURE for each test and looks up its load
// function and three probe functions; TearDown unloads it.
class CrossLibrary : public testing::Test {
protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here; RTLD_LOCAL keeps
    // the plug-in's symbols out of the global scope for later loads.
    Module = dlopen(TARVO_MODEL_FIXTURE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Module, nullptr) << dlerror();
    Load = Sym<PqxLoad>("qxLoad");
    Destroyed = Sym<int (*)()>("qxFixtureDestroyed");
    PluginScreen = Sym<TScreen* (*)()>("qxFixtureScreen");
    PluginFind = Sym<TCustomForm* (*)(int64_t)>("qxFixtureFind");
  }
  void TearDown() override {
    if (Module)
      dlclose(Module);
  }
  // Uses EXPECT rather than ASSERT so SetUp fills in every symbol it can; the test bodies then
  // ASSERT that the pointers they need are not null.
  template <class F> F Sym(const char* AName) {
    void* P = dlsym(Module, AName);
    EXPECT_NE(P, nullptr) << AName << ": " << dlerror();
    return reinterpret_cast<F>(P);
  }

  void* Module = nullptr;
  PqxLoad Load = nullptr;
  int (*Destroyed)() = nullptr;
  TScreen* (*PluginScreen)() = nullptr;
  TCustomForm* (*PluginFind)(int64_t) = nullptr;
};

TEST_F(CrossLibrary, PluginFormIsWalkedFoundAndDestroyedByTheLoader) {
  ASSERT_TRUE(Load && Destroyed && PluginScreen && PluginFind);
  // The plug-in's Screen must be the very object the loader sees, not a copy of its own.
  EXPECT_EQ(PluginScreen(), Screen);
  const int Base = Screen->FormCount();
  const int DestroyedBefore = Destroyed();

  // The string becomes the form's Hint and Application its owner, as the checks below confirm.
  TForm* Form = Load("x=1", nullptr, Application, Screen);
  ASSERT_NE(Form, nullptr);
  EXPECT_EQ(Form->ClassName(), "TFormFixture");
  EXPECT_STREQ(Form->ClassParent()->Name, "TForm");
  // The class name "TFormFixture" begins with "TForm", so the name-based test accepts it.
  EXPECT_TRUE(IsFormClass(Form));
  EXPECT_EQ(Form->Hint, "x=1");
  EXPECT_EQ(Form->Owner(), Application);
  ASSERT_EQ(Screen->FormCount(), Base + 1);
  EXPECT_EQ(Screen->Forms(Base), Form);

  const int32_t H = Form->Handle();
  EXPECT_EQ(FindFormByHandle(H), Form);
  EXPECT_EQ(PluginFind(H), Form);
  TForm Local(nullptr);
  // Lookup works both ways: the plug-in also finds a form created by the loader.
  EXPECT_EQ(PluginFind(Local.Handle()), &Local) << "the plug-in sees the loader's forms too";

  // Walk it the way page generation does: owned components, then child controls.
  ASSERT_EQ(Form->ComponentCount(), 4);
  const char* Expected[][2] = {{"Panel1", "TFixturePanel"},
                               {"Edit1", "TEdit"},
                               {"Label1", "TFixtureLabel"},
                               {"Button1", "TButton"}};
  for (int I = 0; I < 4; ++I) {
    EXPECT_EQ(Form->Components(I)->Name, Expected[I][0]);
    EXPECT_EQ(Form->Components(I)->ClassName(), Expected[I][1]);
  }
  // The lower-case name still finds "Panel1", so component lookup by name ignores letter case.
  auto* Panel = dynamic_cast<TWinControl*>(Form->FindComponent("panel1"));
  ASSERT_NE(Panel, nullptr);
  EXPECT_TRUE(IsWindowedControl(Panel));
  EXPECT_FALSE(IsWindowedControl(Form->FindComponent("Label1")));
  ASSERT_EQ(Panel->ControlCount(), 2);
  // Label1 comes before Edit1 because controls without a window lead the list.
  EXPECT_EQ(Panel->Controls(0)->Name, "Label1");
  EXPECT_EQ(Panel->Controls(1)->Name, "Edit1");
  ASSERT_EQ(Form->ControlCount(), 2);
  EXPECT_EQ(Form->Controls(0), Panel);

  // Handler code of the plug-in runs on objects the loader changed.
  auto* Edit = dynamic_cast<TEdit*>(Form->FindComponent("Edit1"));
  ASSERT_NE(Edit, nullptr);
  // UTF-8 bytes set by loader code and read by the plug-in's click handler.
  Edit->Text = "\xE4\xB8\x96\xE7\x95\x8C"; // 世界
  auto* Button = dynamic_cast<TButton*>(Form->FindComponent("Button1"));
  ASSERT_TRUE(Button && Button->OnClick);
  Button->OnClick(Button);
  EXPECT_EQ(static_cast<TControl*>(Form->FindComponent("Label1"))->Caption,
            "Hello, \xE4\xB8\x96\xE7\x95\x8C");

  delete Form; // through the base pointer: the plug-in's destructor runs
  EXPECT_EQ(Destroyed(), DestroyedBefore + 1);
  EXPECT_EQ(FindFormByHandle(H), nullptr);
  EXPECT_EQ(PluginFind(H), nullptr);
  // The plug-in's form is gone, but the local form created in this test keeps the count at Base +
  // 1.
  EXPECT_EQ(Screen->FormCount(), Base + 1); // Local is still there
}

// An exception thrown inside plug-in code must be catchable here by its standard type. The
// unchanged form count shows that no half-built form stays on the Screen.
TEST_F(CrossLibrary, ExceptionsFromPluginCodeReachTheCaller) {
  ASSERT_NE(Load, nullptr);
  const int Base = Screen->FormCount();
  try {
    Load("throw", nullptr, Application, Screen);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& E) {
    EXPECT_STREQ(E.what(), "fixture refuses: throw");
  }
  EXPECT_EQ(Screen->FormCount(), Base);
}

} // namespace
} // namespace tarvo
