// Show and Close as the host uses them: a session form is shown when it starts and closed right
// before it is destroyed.
#include "Probes.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarvo {
namespace {

TEST(FormShowClose, ShowMakesVisibleAndRunsOnShow) {
  TForm Form(nullptr);
  EXPECT_FALSE(Form.Visible);
  int Shown = 0;
  Form.OnShow = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &Form);
    EXPECT_TRUE(Form.Visible) << "OnShow sees the form visible";
    ++Shown;
  };
  Form.Show();
  EXPECT_TRUE(Form.Visible);
  EXPECT_EQ(Shown, 1);
}

TEST(FormShowClose, CloseAsksThenActs) {
  const struct {
    const char* What;
    bool Allow;                        // what OnCloseQuery answers
    std::optional<TCloseAction> SetTo; // what OnClose sets, if anything
    TCloseAction Result;
    bool VisibleAfter;
    bool OnCloseRan;
  } Cases[] = {
      {"default hides", true, std::nullopt, caHide, false, true},
      {"query refuses", false, caFree, caNone, true, false},
      {"OnClose keeps it", true, caNone, caNone, true, true},
      {"OnClose frees", true, caFree, caFree, false, true},
      {"OnClose minimizes", true, caMinimize, caMinimize, true, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TForm Form(nullptr);
    Form.Show();
    bool Ran = false;
    int Hidden = 0;
    Form.OnCloseQuery = [&](TObject*, bool& CanClose) { CanClose = C.Allow; };
    Form.OnClose = [&](TObject* Sender, TCloseAction& Action) {
      EXPECT_EQ(Sender, &Form);
      EXPECT_EQ(Action, caHide) << "the default action offered";
      Ran = true;
      if (C.SetTo)
        Action = *C.SetTo;
    };
    Form.OnHide = [&](TObject*) { ++Hidden; };
    EXPECT_EQ(Form.Close(), C.Result);
    EXPECT_EQ(Form.Visible, C.VisibleAfter);
    EXPECT_EQ(Hidden, C.VisibleAfter ? 0 : 1);
    EXPECT_EQ(Ran, C.OnCloseRan);
    // Close never destroys: the host does that itself.
    EXPECT_EQ(FindFormByHandle(Form.Handle()), &Form);
  }
}

TEST(FormShowClose, CloseWithoutHandlersHides) {
  TForm Form(nullptr);
  Form.Show();
  EXPECT_EQ(Form.Close(), caHide);
  EXPECT_FALSE(Form.Visible);
}

TEST(FormShowClose, OnDestroyRunsOnceWhileTheFormIsStillListed) {
  auto* Form = new TForm(Application);
  const int32_t H = Form->Handle();
  int Runs = 0;
  Form->OnDestroy = [&](TObject* Sender) {
    ++Runs;
    EXPECT_EQ(Sender, Form);
    EXPECT_EQ(FindFormByHandle(H), Form);
  };
  delete Form;
  EXPECT_EQ(Runs, 1);
  EXPECT_EQ(FindFormByHandle(H), nullptr);
}

} // namespace
} // namespace tarvo
