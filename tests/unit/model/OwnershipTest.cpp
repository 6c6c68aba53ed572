// Owners list what they own in creation order and take it down with them; page generation and
// event dispatch walk these lists, and sessions end by destroying the form.
#include "Probes.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarvo {
namespace {

using test::TLog;
using test::TRecorded;

std::string Names(const TComponent& AOwner) {
  std::string R;
  for (int I = 0; I < AOwner.ComponentCount(); ++I)
    R += (I ? " " : "") + AOwner.Components(I)->Name;
  return R;
}

TEST(Ownership, ComponentsKeepCreationOrderAcrossRemovals) {
  TLog Log;
  auto Root = std::make_unique<TComponent>(nullptr);
  for (const char* N : {"A", "B", "C", "D"})
    new TRecorded<TComponent>(Root.get(), Log, N);
  EXPECT_EQ(Names(*Root), "A B C D");

  delete Root->FindComponent("B");
  EXPECT_EQ(Names(*Root), "A C D");
  delete Root->FindComponent("D");
  EXPECT_EQ(Root->ComponentCount(), 2);
  auto* E = new TRecorded<TComponent>(Root.get(), Log, "E");
  EXPECT_EQ(Names(*Root), "A C E");
  EXPECT_EQ(E->Owner(), Root.get());
  EXPECT_EQ(Log, (TLog{"B", "D"}));
}

TEST(Ownership, DestroyingAnOwnerDestroysWhatItOwnsLastCreatedFirst) {
  TLog Log;
  auto* Root = new TRecorded<TComponent>(nullptr, Log, "Root");
  new TRecorded<TComponent>(Root, Log, "A");
  auto* B = new TRecorded<TComponent>(Root, Log, "B");
  new TRecorded<TComponent>(B, Log, "B1");
  new TRecorded<TComponent>(B, Log, "B2");
  new TRecorded<TComponent>(Root, Log, "C");
  delete Root->FindComponent("A");
  delete Root;
  EXPECT_EQ(Log, (TLog{"A", "Root", "C", "B", "B2", "B1"}));
}

TEST(Ownership, InsertComponentMovesOwnership) {
  TLog Log;
  auto First = std::make_unique<TComponent>(nullptr);
  auto Second = std::make_unique<TComponent>(nullptr);
  auto* X = new TRecorded<TComponent>(First.get(), Log, "X");
  new TRecorded<TComponent>(First.get(), Log, "Y");
  Second->InsertComponent(X);
  EXPECT_EQ(X->Owner(), Second.get());
  EXPECT_EQ(Names(*First), "Y");
  EXPECT_EQ(Names(*Second), "X");
  First.reset();
  EXPECT_EQ(Log, TLog{"Y"});
  Second.reset();
  EXPECT_EQ(Log, (TLog{"Y", "X"}));
}

TEST(Ownership, FindComponentIgnoresAsciiCaseAndLooksOneLevelDeep) {
  TForm Form(nullptr);
  auto* Button = new TButton(&Form);
  Button->Name = "Button1";
  auto* Panel = new TPanel(&Form);
  Panel->Name = "Panel1";
  auto* Inner = new TEdit(Panel);
  Inner->Name = "Inner1";
  auto* Cheese = new TLabel(&Form);
  Cheese->Name = "K\xC3\xA4se"; // Käse
  new TLabel(&Form);            // unnamed

  const struct {
    const char* Query;
    TComponent* Found;
  } Cases[] = {
      {"Button1", Button},     {"button1", Button},
      {"BUTTON1", Button},     {"pAnEl1", Panel},
      {"Inner1", nullptr}, // owned by the panel, not the form
      {"Button", nullptr},     {"Button1 ", nullptr},
      {"", nullptr},           {"K\xC3\xA4se", Cheese},
      {"k\xC3\xA4SE", Cheese}, {"K\xC3\x84SE", nullptr}, // Ä is not folded: only ASCII letters are
  };
  for (const auto& C : Cases)
    EXPECT_EQ(Form.FindComponent(C.Query), C.Found) << '"' << C.Query << '"';
  EXPECT_EQ(Panel->FindComponent("inner1"), Inner);
}

// A control owned by the form but parented to another owned control goes down with its parent,
// in the middle of the owner's own teardown; the owner must not lose track of its list.
TEST(Ownership, OwnerSurvivesChildrenThatLeaveItsListWhileItIsBeingDestroyed) {
  TLog Log;
  auto* Form = new TForm(nullptr);
  auto* Edit = new TRecorded<TEdit>(Form, Log, "Edit1");
  auto* Panel = new TRecorded<TPanel>(Form, Log, "Panel1");
  Edit->SetParent(Panel);
  delete Form;
  EXPECT_EQ(Log, (TLog{"Panel1", "Edit1"}));
}

} // namespace
} // namespace tarvo
