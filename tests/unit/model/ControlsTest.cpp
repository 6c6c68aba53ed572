// Parent/child links, window handles and the session lookup by handle.
#include "Probes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <unordered_set>

namespace tarvo {
namespace {

using test::TLog;
using test::TRecorded;

// Joins the Name of each child control in index order with single spaces; a parent with no
// children gives an empty string.
std::string ControlNames(const TWinControl& AParent) {
  std::string R;
  for (int I = 0; I < AParent.ControlCount(); ++I)
    R += (I ? " " : "") + AParent.Controls(I)->Name;
  return R;
}

// Puts the arguments in owner, parent, name order so each test line reads as who owns it, where it
// sits and what it is called.
template <class T> T* Add(TComponent* AOwner, TWinControl* AParent, const char* AName) {
  return Create<T>(AOwner, AName, AParent);
}

// Expected order: children without a window before windowed ones, each group in the order added.
// Edit1 then Label1 gives "Label1 Edit1".
TEST(Controls, ChildrenWithoutWindowComeFirstThenWindowedInArrivalOrder) {
  TForm Form(nullptr);
  auto* Panel = Add<TPanel>(&Form, &Form, "Panel1");
  Add<TEdit>(&Form, Panel, "Edit1");
  Add<TLabel>(&Form, Panel, "Label1");
  EXPECT_EQ(ControlNames(*Panel), "Label1 Edit1");

  Add<TButton>(&Form, Panel, "Button1");
  Add<TLabel>(&Form, Panel, "Label2");
  // An embedded form is windowed, so it joins the windowed group after Button1.
  Add<TForm>(&Form, Panel, "Embedded");
  Add<TCheckBox>(&Form, Panel, "Check1");
  EXPECT_EQ(ControlNames(*Panel), "Label1 Label2 Edit1 Button1 Embedded Check1");
  // Only direct children are listed, so the form shows its panel and nothing inside it.
  EXPECT_EQ(ControlNames(Form), "Panel1");
}

TEST(Controls, ReparentingMovesTheControlBetweenLists) {
  TForm Form(nullptr);
  auto* P1 = Add<TPanel>(&Form, &Form, "P1");
  auto* P2 = Add<TPanel>(&Form, &Form, "P2");
  auto* Edit = Add<TEdit>(&Form, P1, "Edit1");
  Add<TLabel>(&Form, P2, "Label1");
  Add<TButton>(&Form, P2, "Button1");

  Edit->SetParent(P2);
  EXPECT_EQ(Edit->Parent(), P2);
  EXPECT_EQ(P1->ControlCount(), 0);
  // Edit1 goes to the end of P2's windowed group, after Button1; the label stays first.
  EXPECT_EQ(ControlNames(*P2), "Label1 Button1 Edit1");

  Edit->SetParent(P2); // same parent: no second entry
  EXPECT_EQ(ControlNames(*P2), "Label1 Button1 Edit1");

  Edit->SetParent(nullptr);
  EXPECT_EQ(Edit->Parent(), nullptr);
  EXPECT_EQ(ControlNames(*P2), "Label1 Button1");

  // A control that left its parent is no longer destroyed with it.
  delete P2;
  // Edit1 is still owned by the form, so the name lookup finds it after its former parent is gone.
  EXPECT_EQ(Form.FindComponent("Edit1"), Edit);
}

// The control's place seen from its parent and from itself, to show that nothing moved.
std::string Place(const TControl* C) {
  // Renders the control's name, its parent's name and the parent's full child list, or "nothing"
  // when it has no parent.
  const TWinControl* P = C->Parent();
  return C->Name + " in " + (P ? P->Name + " [" + ControlNames(*P) + "]" : "nothing");
}

TEST(Controls, AParentThatWouldCloseACycleIsRefusedAndNothingMoves) {
  TForm Form(nullptr);
  Form.Name = "Form1";
  auto* Outer = Add<TPanel>(&Form, &Form, "Outer");
  auto* Inner = Add<TPanel>(&Form, Outer, "Inner");
  auto* Deep = Add<TPanel>(&Form, Inner, "Deep");
  auto* Other = Add<TPanel>(&Form, &Form, "Other");
  Add<TLabel>(&Form, Outer, "Label1");

  struct TCase {
    const char* Name;
    TControl* Child;
    TWinControl* Parent;
  };
  for (const TCase& C :
       {TCase{"itself", Outer, Outer}, TCase{"its child", Outer, Inner},
        TCase{"its grandchild", Outer, Deep}, TCase{"a form into itself", &Form, &Form},
        TCase{"a form into its descendant", &Form, Deep}}) {
    SCOPED_TRACE(C.Name);
    // The snapshot covers the child and both inner panels, so any partial move made before the
    // refusal would show up as a difference.
    const std::string Before = Place(C.Child) + "; " + Place(Inner) + "; " + Place(Deep);
    try {
      // Each case would make a control its own ancestor; SetParent is expected to throw
      // std::invalid_argument and change nothing.
      C.Child->SetParent(C.Parent);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& E) {
      EXPECT_NE(std::string(E.what()).find("cannot be its own parent"), std::string::npos)
          << E.what();
    }
    EXPECT_EQ(Place(C.Child) + "; " + Place(Inner) + "; " + Place(Deep), Before);
  }
  // The form's direct children are unchanged after all refused moves.
  EXPECT_EQ(ControlNames(Form), "Outer Other");

  // No cycle: into a sibling, into a control of another form, back up the tree.
  Other->SetParent(Outer);
  // Other lands after Inner among the windowed panels; Label1 leads as the only child without a
  // window.
  EXPECT_EQ(Place(Other), "Other in Outer [Label1 Inner Other]");
  TForm Second(nullptr);
  auto* Elsewhere = Add<TPanel>(&Second, &Second, "Elsewhere");
  // A parent in another form is allowed; Deep stays owned by the first form.
  Deep->SetParent(Elsewhere);
  EXPECT_EQ(Place(Deep), "Deep in Elsewhere [Deep]");
  EXPECT_EQ(ControlNames(*Inner), "");
  // Moving Inner up to the form closes no cycle, since the form is not one of Inner's descendants.
  Inner->SetParent(&Form);
  EXPECT_EQ(ControlNames(Form), "Outer Inner");
}

TEST(Controls, DestroyingAParentDestroysItsChildControlsAndTheirOwnerForgetsThem) {
  TLog Log;
  TForm Form(nullptr);
  // TRecorded records names into Log; the expected log below fixes the order in which destruction
  // reaches the parent and its nested children.
  auto* Panel = new TRecorded<TPanel>(&Form, Log, "Panel1");
  Panel->SetParent(&Form);
  auto* Inner = new TRecorded<TPanel>(&Form, Log, "Inner");
  Inner->SetParent(Panel);
  (new TRecorded<TEdit>(&Form, Log, "Edit1"))->SetParent(Inner);
  (new TRecorded<TLabel>(&Form, Log, "Label1"))->SetParent(Panel);
  auto* Kept = Add<TButton>(&Form, &Form, "Kept");

  delete Panel;
  EXPECT_EQ(Log, (TLog{"Panel1", "Inner", "Edit1", "Label1"}));
  // The form's owned list drops all four destroyed components, leaving only Kept.
  EXPECT_EQ(Form.ComponentCount(), 1);
  EXPECT_EQ(Form.Components(0), Kept);
  EXPECT_EQ(ControlNames(Form), "Kept");
  EXPECT_EQ(Form.FindComponent("Edit1"), nullptr);
}

TEST(Controls, EmbeddedFormIsAChildControlAndLeavesTheScreenWithItsParent) {
  auto Host = std::make_unique<TForm>(nullptr);
  auto* Panel = Add<TPanel>(Host.get(), Host.get(), "Panel_Forms");
  auto* Guest = new TForm(nullptr);
  // The handle is read before the reparenting and kept, because after the panel is deleted Guest
  // is only compared by address, never used.
  int32_t GuestHandle = Guest->Handle();
  Guest->SetParent(Panel);
  EXPECT_EQ(Panel->Controls(0), Guest);
  EXPECT_EQ(FindFormByHandle(GuestHandle), Guest);

  delete Panel;
  // The guest had no owner, yet destroying its parent panel ends it: it leaves both the handle
  // lookup and the Screen's form list.
  EXPECT_EQ(FindFormByHandle(GuestHandle), nullptr);
  for (TCustomForm* F : Screen->FormList())
    EXPECT_NE(F, Guest);
}

TEST(Controls, ParentWindowKeepsTheFormOutOfTheControlTree) {
  auto Host = std::make_unique<TForm>(nullptr);
  auto* Panel = Add<TPanel>(Host.get(), Host.get(), "Panel_Forms");
  auto Session = std::make_unique<TForm>(nullptr);
  // Only the panel's handle value is stored; no child-control link is made, so the panel's list
  // stays empty.
  Session->SetParentWindow(Panel->Handle());

  EXPECT_EQ(Session->ParentWindow(), Panel->Handle());
  EXPECT_EQ(Session->Parent(), nullptr);
  EXPECT_EQ(Panel->ControlCount(), 0);
  // Not a child control, so the panel does not take it down.
  delete Panel;
  EXPECT_EQ(FindFormByHandle(Session->Handle()), Session.get());
}

TEST(Handles, CreatedOnFirstReadPositiveUniqueFixedAndReleased) {
  auto Owner = std::make_unique<TComponent>(nullptr);
  std::vector<TWinControl*> Controls;
  // Alternates panels and buttons, 2000 in all, so handles are drawn across two windowed classes.
  for (int I = 0; I < 2000; ++I)
    Controls.push_back(I % 2 ? static_cast<TWinControl*>(new TButton(Owner.get()))
                             : new TPanel(Owner.get()));
  // No handle exists until Handle() is first read.
  EXPECT_FALSE(Controls[0]->HandleAllocated());

  std::unordered_set<int32_t> Seen;
  std::vector<int32_t> Handles;
  for (TWinControl* C : Controls) {
    int32_t H = C->Handle();
    EXPECT_GT(H, 0);
    // insert returns false in .second when the value is already present, which would mean a
    // duplicate handle.
    EXPECT_TRUE(Seen.insert(H).second) << "handle " << H << " given twice";
    Handles.push_back(H);
  }
  for (size_t I = 0; I < Controls.size(); ++I) {
    // A second read returns the same handle, and the lookup maps it back to the same control.
    EXPECT_EQ(Controls[I]->Handle(), Handles[I]);
    EXPECT_EQ(FindControlByHandle(Handles[I]), Controls[I]);
  }

  // Destroying the owner ends all 2000 controls; each handle must then find nothing.
  Owner.reset();
  for (int32_t H : Handles)
    EXPECT_EQ(FindControlByHandle(H), nullptr);
}

TEST(Handles, FindFormByHandleFindsOnlyLiveForms) {
  auto Form = std::make_unique<TForm>(nullptr);
  auto* Button = new TButton(Form.get());
  auto* Gone = new TForm(nullptr);
  const int64_t FormHandle = Form->Handle();
  const int64_t ButtonHandle = Button->Handle();
  const int64_t GoneHandle = Gone->Handle();
  delete Gone;

  // FindFormByHandle takes a 64-bit value. The plus and minus 2^32 cases share the form handle's
  // low 32 bits, so a lookup that cut the value to 32 bits would wrongly find the form.
  const struct {
    const char* What;
    int64_t Handle;
    TCustomForm* Found;
  } Cases[] = {
      {"live form", FormHandle, Form.get()},
      {"destroyed form", GoneHandle, nullptr},
      {"button, not a form", ButtonHandle, nullptr},
      {"-1", -1, nullptr},
      {"0", 0, nullptr},
      {"form handle plus 2^32", FormHandle + (int64_t{1} << 32), nullptr},
      {"form handle minus 2^32", FormHandle - (int64_t{1} << 32), nullptr},
      {"INT64_MIN", INT64_MIN, nullptr},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(FindFormByHandle(C.Handle), C.Found);
  }
}

} // namespace
} // namespace tarvo
