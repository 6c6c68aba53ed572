// Show and Close as the host uses them: a session form is shown when it starts and closed right
// before it is destroyed.
#include "Probes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// Desktop code reads its own fields in OnDestroy: it must run before the derived part of the
// form is destroyed, whoever ends the form, and once.
TEST(FormShowClose, OnDestroyRunsWhileTheDerivedFormIsWhole) {
  struct TFormWithField : TForm {
    explicit TFormWithField(std::vector<std::string>& ALog) : TForm(nullptr), Log(ALog) {
      OnDestroy = [this](TObject*) { Log.push_back("destroy sees " + *Field); };
    }
    ~TFormWithField() override {
      Log.push_back("destructor");
      Field.reset();
    }
    std::vector<std::string>& Log;
    std::unique_ptr<std::string> Field = std::make_unique<std::string>("field");
  };
  const std::vector<std::string> Whole = {"destroy sees field", "destructor"};
  {
    std::vector<std::string> Log;
    qxDestroyForm(new TFormWithField(Log));
    EXPECT_EQ(Log, Whole) << "destroyed by the host";
  }
  {
    std::vector<std::string> Log;
    auto* F = new TFormWithField(Log);
    F->Release();
    qxFreeReleasedForms();
    EXPECT_EQ(Log, Whole) << "released by a handler";
  }
  {
    std::vector<std::string> Log;
    auto* F = new TFormWithField(Log);
    F->BeforeDestruction();
    F->BeforeDestruction();
    qxDestroyForm(F);
    EXPECT_EQ(Log, Whole) << "it runs once";
  }
}

// Handles of a worker's forms carry its slot, so a handle alone names the process holding it.
TEST(FormShowClose, HandlesCarryTheSlotTheyAreDrawnFor) {
  SetHandleSlot(37, 6);
  std::vector<std::unique_ptr<TForm>> Forms;
  for (int I = 0; I < 200; ++I) {
    Forms.push_back(std::make_unique<TForm>(nullptr));
    const int32_t H = Forms.back()->Handle();
    EXPECT_GT(H, 0);
    EXPECT_EQ(H & 63, 37);
  }
  SetHandleSlot(0, 0);
  bool OtherLowBits = false;
  for (int I = 0; I < 200; ++I) {
    Forms.push_back(std::make_unique<TForm>(nullptr));
    OtherLowBits |= (Forms.back()->Handle() & 63) != 37;
  }
  EXPECT_TRUE(OtherLowBits) << "slot 0 of 0 bits draws from the whole range again";
}

} // namespace
} // namespace tarvo
