// Timers report to the host's timer driver; menu entries link into a tree that must not dangle
// whichever of its parts the owner destroys first.
#include "Probes.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarvo {
namespace {

using test::TLog;
using test::TRecorded;

struct TRecordingHost : TTimerHost {
  struct TChange {
    TTimer* Timer;
    bool Active;
    bool operator==(const TChange&) const = default;
  };
  std::vector<TChange> Changes;
  void TimerChanged(TTimer* ATimer, bool Active) override { Changes.push_back({ATimer, Active}); }
};

class TimerTest : public testing::Test {
protected:
  void SetUp() override { SetTimerHost(&Host); }
  void TearDown() override { SetTimerHost(nullptr); }
  TRecordingHost Host;
};

TEST_F(TimerTest, HostSeesEveryChangeOfActivityAndTheDestruction) {
  auto Form = std::make_unique<TForm>(nullptr);
  auto* T = new TTimer(Form.get());
  EXPECT_TRUE(T->Enabled());
  EXPECT_EQ(T->Interval(), 1000u);
  EXPECT_TRUE(Host.Changes.empty()) << "no handler yet, nothing to run";

  int Ticks = 0;
  T->SetOnTimer([&](TObject* Sender) {
    EXPECT_EQ(Sender, T);
    ++Ticks;
  });
  T->SetEnabled(false);
  T->SetEnabled(false); // unchanged: no report
  T->SetEnabled(true);
  T->SetInterval(0);
  T->SetInterval(250);
  T->SetOnTimer(nullptr);
  T->SetOnTimer([&](TObject*) { ++Ticks; });
  T->Tick();
  EXPECT_EQ(Ticks, 1);

  Form.reset(); // the owner takes the timer down
  using C = TRecordingHost::TChange;
  EXPECT_EQ(Host.Changes, (std::vector<C>{{T, true},
                                          {T, false},
                                          {T, true},
                                          {T, false},
                                          {T, true},
                                          {T, false},
                                          {T, true},
                                          {T, false}}));
}

TEST_F(TimerTest, TimersWithoutAHostStillWork) {
  SetTimerHost(nullptr);
  TTimer T(nullptr);
  int Ticks = 0;
  T.SetOnTimer([&](TObject*) { ++Ticks; });
  T.SetEnabled(false);
  T.Tick(); // a tick runs the handler; whether ticks come at all is the host's business
  EXPECT_EQ(Ticks, 1);
  EXPECT_TRUE(Host.Changes.empty());
}

// A form with File > (Open, Exit) below its main menu. Items are owned by the form, as a
// designed form owns them; the tree only links them.
struct TMenuForm {
  TLog Log;
  std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
  TMainMenu* Menu = new TMainMenu(Form.get());
  TMenuItem* File = new TRecorded<TMenuItem>(Form.get(), Log, "File");
  TMenuItem* Open = new TRecorded<TMenuItem>(Form.get(), Log, "Open");
  TMenuItem* Exit = new TRecorded<TMenuItem>(Form.get(), Log, "Exit");
  TMenuForm() {
    Form->Menu = Menu;
    Menu->Items()->Add(File);
    File->Add(Open);
    File->Add(Exit);
  }
};

TEST(MenuTree, AddAndRemoveKeepLinksConsistent) {
  TMenuForm M;
  ASSERT_EQ(M.Menu->Items()->Count(), 1);
  EXPECT_EQ(M.File->ParentItem(), M.Menu->Items());
  EXPECT_EQ(M.File->Count(), 2);
  EXPECT_EQ(M.File->Items(0), M.Open);
  EXPECT_EQ(M.File->Items(1), M.Exit);

  M.File->Remove(M.Open);
  EXPECT_EQ(M.Open->ParentItem(), nullptr);
  EXPECT_EQ(M.File->Count(), 1);
  EXPECT_EQ(M.File->Items(0), M.Exit);

  // Adding an entry that sits elsewhere moves it.
  M.File->Add(M.Open);
  M.Menu->Items()->Add(M.Open);
  EXPECT_EQ(M.File->Count(), 1);
  EXPECT_EQ(M.Open->ParentItem(), M.Menu->Items());
  EXPECT_EQ(M.Menu->Items()->Items(1), M.Open);
  M.File->Remove(M.Open); // not its child: nothing happens
  EXPECT_EQ(M.Open->ParentItem(), M.Menu->Items());

  int Clicks = 0;
  M.Exit->OnClick = [&](TObject* Sender) {
    EXPECT_EQ(Sender, M.Exit);
    ++Clicks;
  };
  M.Exit->Click();
  M.Exit->Enabled = false;
  M.Exit->Click();
  EXPECT_EQ(Clicks, 1);
}

TEST(MenuTree, ItemsAndMenuCanBeDestroyedInAnyOrder) {
  {
    SCOPED_TRACE("a parent entry first");
    TMenuForm M;
    delete M.File;
    EXPECT_EQ(M.Menu->Items()->Count(), 0);
    EXPECT_EQ(M.Open->ParentItem(), nullptr);
    EXPECT_EQ(M.Exit->ParentItem(), nullptr);
    M.Form.reset();
    EXPECT_EQ(M.Log, (TLog{"File", "Exit", "Open"}));
  }
  {
    SCOPED_TRACE("a child entry first");
    TMenuForm M;
    delete M.Open;
    EXPECT_EQ(M.File->Count(), 1);
    EXPECT_EQ(M.File->Items(0), M.Exit);
    M.Form.reset();
    EXPECT_EQ(M.Log, (TLog{"Open", "Exit", "File"}));
  }
  {
    SCOPED_TRACE("the menu first");
    TMenuForm M;
    delete M.Menu;
    EXPECT_EQ(M.Form->Menu.Get(), nullptr);
    EXPECT_EQ(M.File->ParentItem(), nullptr);
    EXPECT_EQ(M.File->Count(), 2);
    EXPECT_EQ(M.Form->ComponentCount(), 3);
    M.Form.reset();
    EXPECT_EQ(M.Log, (TLog{"Exit", "Open", "File"}));
  }
  {
    SCOPED_TRACE("the whole form");
    TMenuForm M;
    M.Form.reset();
    EXPECT_EQ(M.Log, (TLog{"Exit", "Open", "File"}));
  }
}

// What the host does with a form's menu: follow it into its entries. A dangling Menu would be
// read here after the menu is gone.
int MenuEntries(const TCustomForm& AForm) {
  return AForm.Menu ? AForm.Menu->Items()->Count() : -1;
}

TEST(FormMenu, DestroyingTheMenuClearsEveryFormPointingAtIt) {
  struct TCase {
    const char* Name;
    bool OwnedByForm;
  };
  for (const TCase& C : {TCase{"owned by the form", true}, TCase{"owned elsewhere", false}}) {
    SCOPED_TRACE(C.Name);
    auto Owner = std::make_unique<TComponent>(nullptr);
    auto A = std::make_unique<TForm>(nullptr);
    auto B = std::make_unique<TForm>(nullptr);
    auto* Menu = new TMainMenu(C.OwnedByForm ? static_cast<TComponent*>(A.get()) : Owner.get());
    Menu->Items()->Add(new TMenuItem(Menu));
    A->Menu = Menu;
    B->Menu = Menu;
    ASSERT_EQ(MenuEntries(*A), 1);
    ASSERT_EQ(MenuEntries(*B), 1);

    delete Menu;
    EXPECT_EQ(A->Menu.Get(), nullptr);
    EXPECT_EQ(B->Menu.Get(), nullptr);
    EXPECT_EQ(MenuEntries(*A), -1);
    EXPECT_EQ(MenuEntries(*B), -1);
  }
}

TEST(FormMenu, ReassignedOrOutlivedLinksAreNotTouched) {
  auto Owner = std::make_unique<TComponent>(nullptr);
  auto* Old = new TMainMenu(Owner.get());
  auto* New = new TMainMenu(Owner.get());
  auto Form = std::make_unique<TForm>(nullptr);
  Form->Menu = Old;
  Form->Menu = New;
  delete Old; // no longer the form's menu
  EXPECT_EQ(Form->Menu.Get(), New);

  // A form that goes first leaves nothing behind in the menu it pointed at.
  auto Other = std::make_unique<TForm>(nullptr);
  Other->Menu = New;
  Other.reset();
  Form.reset();
  delete New;

  // A form that owns its menu and points at it is destroyed in one piece.
  auto Whole = std::make_unique<TForm>(nullptr);
  Whole->Menu = new TMainMenu(Whole.get());
  Whole.reset();
}

} // namespace
} // namespace tarvo
