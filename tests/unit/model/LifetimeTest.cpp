// Handlers that end what runs them: a watch tells the caller what went, removals name the
// controls whose page elements must go, and Release waits for the caller to finish.
#include "Vcl.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarvo {
namespace {

TEST(Lifetime, WatchesSeeDirectAndIndirectDestruction) {
  auto* Form = new TForm(nullptr);
  auto* Panel = Create<TPanel>(Form, "Panel1", Form);
  auto* Check = Create<TCheckBox>(Form, "Check1", Panel);
  auto* Kept = Create<TButton>(Form, "Button1", Form);
  TComponentWatch FormWatch(Form), CheckWatch(Check), KeptWatch(Kept);
  {
    TComponentWatch Inner(Panel); // nested watches each see their own component
    delete Panel;                 // takes its child with it
    EXPECT_TRUE(Inner.Destroyed());
  }
  EXPECT_TRUE(CheckWatch.Destroyed());
  EXPECT_FALSE(KeptWatch.Destroyed());
  EXPECT_FALSE(FormWatch.Destroyed());
  delete Form;
  EXPECT_TRUE(FormWatch.Destroyed());
  EXPECT_TRUE(KeptWatch.Destroyed());
}

TEST(Lifetime, RemovalsNameTheControlsAndTheirOwners) {
  auto Form = std::make_unique<TForm>(nullptr);
  auto* Panel = Create<TPanel>(Form.get(), "Panel1", Form.get());
  Create<TEdit>(Form.get(), "Edit1", Panel);
  auto* Unowned = new TButton(nullptr);
  Unowned->Name = "Loose";
  Unowned->SetParent(Form.get());
  TControlRemovals Removals;
  {
    TControlRemovals Inner; // only the innermost collects
    delete Unowned;
    EXPECT_TRUE(Inner.Removed.empty()); // no owner, no page member to hide
  }
  delete Panel;
  std::vector<std::string> Names;
  for (const auto& R : Removals.Removed) {
    EXPECT_EQ(R.Owner, Form.get()) << R.Name;
    Names.push_back(R.Name);
  }
  EXPECT_EQ(Names, (std::vector<std::string>{"Edit1", "Panel1"}));
}

TEST(Lifetime, AHandlerMayDestroyItsSender) {
  auto Form = std::make_unique<TForm>(nullptr);
  auto* Check = Create<TCheckBox>(Form.get(), "Check1", Form.get());
  std::string Seen;
  // The closure's own state is used after the deletion, as app code does.
  Check->OnClick = [&Seen, Tag = std::string("after")](TObject* Sender) {
    delete Sender;
    Seen = Tag;
  };
  TComponentWatch Watch(Check);
  qxFire(Check->OnClick, Check);
  EXPECT_TRUE(Watch.Destroyed());
  EXPECT_EQ(Seen, "after");
  EXPECT_EQ(Form->ComponentCount(), 0);
}

TEST(Lifetime, ReleaseWaitsForTheCallerAndSurvivesEarlierDestruction) {
  auto* A = new TForm(nullptr);
  auto* B = new TForm(nullptr);
  TComponentWatch WatchA(A), WatchB(B);
  A->OnClose = [](TObject* Sender, TCloseAction&) { static_cast<TForm*>(Sender)->Release(); };
  A->Close();
  A->Release(); // twice is once
  B->Release();
  EXPECT_FALSE(WatchA.Destroyed());
  delete B; // destroyed before its turn: nothing left to do for it
  qxFreeReleasedForms();
  EXPECT_TRUE(WatchA.Destroyed());
  EXPECT_TRUE(WatchB.Destroyed());
  qxFreeReleasedForms(); // nothing pending
}

} // namespace
} // namespace tarvo
