// Align and Anchors as the desktop lays them out, computed on the server.
#include "Vcl.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace tarvo {
namespace {

using TRect = std::array<int32_t, 4>;
TRect Bounds(const TControl* C) {
  return {C->Left, C->Top, C->Width, C->Height};
}

TEST(Layout, DockedControlsTakeTheSidesInOrderAndClientTheRest) {
  auto Form = std::make_unique<TForm>(nullptr);
  Form->SetBounds(0, 0, 400, 300);
  auto Docked = [&](const char* AName, TAlign AAlign, int32_t AW, int32_t AH) {
    auto* P = Create<TPanel>(Form.get(), AName, Form.get());
    P->SetBounds(7, 7, AW, AH);
    P->Align = AAlign;
    return P;
  };
  auto* Client = Docked("Client", alClient, 1, 1); // first in order, still gets only the rest
  auto* Top = Docked("Top", alTop, 10, 40);
  auto* Bottom = Docked("Bottom", alBottom, 10, 20);
  auto* Left = Docked("Left", alLeft, 50, 10);
  auto* Right = Docked("Right", alRight, 30, 10);
  auto* Free = Create<TButton>(Form.get(), "Free", Form.get());
  Free->SetBounds(100, 100, 80, 25);
  auto* Inner = Create<TEdit>(Form.get(), "Inner", Client);
  Inner->SetBounds(0, 0, 5, 5);
  Inner->Align = alTop;
  Form->Realign();
  EXPECT_EQ(Bounds(Top), (TRect{0, 0, 400, 40}));
  EXPECT_EQ(Bounds(Bottom), (TRect{0, 280, 400, 20}));
  EXPECT_EQ(Bounds(Left), (TRect{0, 40, 50, 240}));
  EXPECT_EQ(Bounds(Right), (TRect{370, 40, 30, 240}));
  EXPECT_EQ(Bounds(Client), (TRect{50, 40, 320, 240}));
  EXPECT_EQ(Bounds(Inner), (TRect{0, 0, 320, 5})); // children align inside their parent
  EXPECT_EQ(Bounds(Free), (TRect{100, 100, 80, 25}));

  // The window shrinks past what the docked ones need: nothing goes negative.
  Form->SetBounds(0, 0, 60, 50);
  Form->Realign();
  EXPECT_EQ(Bounds(Client), (TRect{50, 40, 0, 0}));
}

TEST(Layout, AnchorsKeepTheirDistancesAsTheParentChanges) {
  auto Form = std::make_unique<TForm>(nullptr);
  Form->SetBounds(0, 0, 400, 300);
  const struct {
    const char* Name;
    TAnchors Anchors;
    TRect After; // once the form has grown by 100 x 50
  } Cases[] = {
      {"TopLeft", akLeft | akTop, {100, 100, 80, 20}},
      {"RightBottom", akRight | akBottom, {200, 150, 80, 20}},
      {"Stretch", akLeft | akTop | akRight | akBottom, {100, 100, 180, 70}},
      {"None", 0, {150, 125, 80, 20}},
  };
  std::vector<TControl*> Controls;
  for (const auto& C : Cases) {
    auto* B = Create<TButton>(Form.get(), C.Name, Form.get());
    B->SetBounds(100, 100, 80, 20);
    B->Anchors = C.Anchors;
    Controls.push_back(B);
  }
  Form->Realign(); // the first layout keeps what the app designed
  for (auto* C : Controls)
    EXPECT_EQ(Bounds(C), (TRect{100, 100, 80, 20})) << C->Name;
  Form->SetBounds(0, 0, 500, 350);
  Form->Realign();
  Form->Realign(); // and again without a change: nothing moves twice
  for (size_t I = 0; I < Controls.size(); ++I)
    EXPECT_EQ(Bounds(Controls[I]), Cases[I].After) << Cases[I].Name;
}

} // namespace
} // namespace tarvo
