// Screen->Forms is the host's list of sessions: lookups go from index 0 up, the reaper and
// shut-down from the top down, so its order must survive any pattern of destruction.
#include "Probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tarvo {
namespace {

// Forms other tests left alive (none, normally) stay below this index.
std::vector<TCustomForm*> OurForms(int ABase) {
  auto All = Screen->FormList();
  return {All.begin() + ABase, All.end()};
}

TEST(ScreenForms, JoinOnCreationLeaveOnDestructionAndKeepOrder) {
  const int Base = Screen->FormCount();
  std::vector<TForm*> F;
  for (int I = 0; I < 5; ++I)
    F.push_back(new TForm(Application));
  EXPECT_EQ(Screen->FormCount(), Base + 5);

  delete F[1];
  delete F[3];
  EXPECT_EQ(Screen->FormCount(), Base + 3);
  EXPECT_EQ(Screen->Forms(Base + 0), F[0]);
  EXPECT_EQ(Screen->Forms(Base + 1), F[2]);
  EXPECT_EQ(Screen->Forms(Base + 2), F[4]);
  EXPECT_EQ(OurForms(Base), (std::vector<TCustomForm*>{F[0], F[2], F[4]}));

  auto* Late = new TForm(nullptr);
  EXPECT_EQ(OurForms(Base), (std::vector<TCustomForm*>{F[0], F[2], F[4], Late}));
  EXPECT_THROW(Screen->Forms(Base + 4), std::out_of_range);

  // The shut-down walks a copy from the top and destroys as it goes.
  for (TCustomForm* Form : OurForms(Base))
    delete Form;
  EXPECT_EQ(Screen->FormCount(), Base);
}

TEST(ScreenForms, DestroyingTheLastFormThenAddingKeepsIndexesDense) {
  const int Base = Screen->FormCount();
  auto* A = new TForm(nullptr);
  auto* B = new TForm(nullptr);
  auto* C = new TForm(nullptr);
  delete B; // a hole in the middle
  delete C; // the top
  auto* D = new TForm(nullptr);
  EXPECT_EQ(Screen->FormCount(), Base + 2);
  EXPECT_EQ(Screen->Forms(Base + 0), A);
  EXPECT_EQ(Screen->Forms(Base + 1), D);
  EXPECT_EQ(FindFormByHandle(D->Handle()), D);
  delete A;
  delete D;
}

// Correctness with as many sessions as the server is meant to hold; the cost side lives in the
// benchmarks.
TEST(ScreenForms, HundredThousandFormsComeAndGoInAnyOrder) {
  constexpr int N = 100000;
  const int Base = Screen->FormCount();
  const int BaseOwned = Application->ComponentCount();
  std::mt19937 Rng(20240611);

  std::vector<TForm*> Forms(N);
  std::vector<int32_t> Handles(N);
  for (int I = 0; I < N; ++I) {
    Forms[I] = new TForm(Application);
    Forms[I]->Tag = I;
    Handles[I] = Forms[I]->Handle();
  }
  ASSERT_EQ(Screen->FormCount(), Base + N);
  ASSERT_EQ(Application->ComponentCount(), BaseOwned + N);

  // Destroy a random half in random order.
  std::vector<int> Order(N);
  for (int I = 0; I < N; ++I)
    Order[I] = I;
  std::shuffle(Order.begin(), Order.end(), Rng);
  std::vector<bool> Alive(N, true);
  for (int K = 0; K < N / 2; ++K) {
    delete Forms[Order[K]];
    Alive[Order[K]] = false;
  }

  std::vector<TCustomForm*> Survivors;
  for (int I = 0; I < N; ++I)
    if (Alive[I])
      Survivors.push_back(Forms[I]);
  ASSERT_EQ(Screen->FormCount(), Base + N / 2);
  ASSERT_EQ(OurForms(Base), Survivors);
  ASSERT_EQ(Application->ComponentCount(), BaseOwned + N / 2);
  for (int I = 0; I < N / 2; ++I)
    ASSERT_EQ(Application->Components(BaseOwned + I), Survivors[I]);
  for (int I = 0; I < N; ++I)
    ASSERT_EQ(FindFormByHandle(Handles[I]), Alive[I] ? Forms[I] : nullptr) << "form " << I;

  // Destroy the rest from the top down, as the reaper walks, checking the bottom stays put.
  for (auto It = Survivors.rbegin(); It != Survivors.rend(); ++It) {
    delete *It;
    if (Screen->FormCount() > Base) {
      ASSERT_EQ(Screen->Forms(Base), Survivors.front());
    }
  }
  EXPECT_EQ(Screen->FormCount(), Base);
  EXPECT_EQ(Application->ComponentCount(), BaseOwned);
  for (int I = 0; I < N; I += 997)
    EXPECT_EQ(FindFormByHandle(Handles[I]), nullptr);
}

TEST(ScreenForms, ReverseDestructionOfManyForms) {
  constexpr int N = 100000;
  const int Base = Screen->FormCount();
  std::vector<TForm*> Forms;
  for (int I = 0; I < N; ++I)
    Forms.push_back(new TForm(Application));
  for (int I = N; I-- > 0;) {
    delete Forms[I];
    if (I % 10007 == 0) {
      ASSERT_EQ(Screen->FormCount(), Base + I);
      if (I > 0) {
        ASSERT_EQ(Screen->Forms(Base + I - 1), Forms[I - 1]);
      }
    }
  }
  EXPECT_EQ(Screen->FormCount(), Base);
}

} // namespace
} // namespace tarvo
