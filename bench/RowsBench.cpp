// Lists and grids of ten thousand rows with the real renderers of the build home: the page they
// make, and the update after one cell is edited, one row appended and one row inserted at the
// top. Sizes are counters; the rows travel in chunks, so an update carries the changed chunks,
// beside all_rows_bytes, what resending every row would cost.
#include "BenchHome.h"
#include "PageGen.h"
#include "Snapshot.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tarvo;
using namespace tarvo::bench;

constexpr int Rows = 10000;

class TFormRows : public TForm {
  QX_CLASS(TFormRows, TForm)
public:
  explicit TFormRows(TComponent* AOwner) : TForm(AOwner) {
    Name = "FormRows";
    SetBounds(0, 0, 800, 600);
    Grid = Create<TStringGrid>(this, "Grid", this);
    Grid->SetBounds(8, 8, 500, 400);
    Grid->SetColCount(4);
    Grid->SetRowCount(Rows + 1);
    Grid->Options = goEditing;
    for (int R = 1; R <= Rows; ++R) {
      Grid->Cells(0, R) = std::to_string(R);
      Grid->Cells(1, R) = "Customer " + std::to_string(R);
      Grid->Cells(2, R) = "Tallinn";
      Grid->Cells(3, R) = std::to_string(R * 37 % 1000) + ".00";
    }
    List = Create<TListBox>(this, "List", this);
    List->SetBounds(520, 8, 260, 400);
    for (int R = 0; R < Rows; ++R)
      List->Items.Add("Item " + std::to_string(R));
  }
  TStringGrid* Grid;
  TListBox* List;
};

void Setup() {
  static bool Done = [] {
    UseHome(true);
    return true;
  }();
  (void)Done;
}

size_t AllRowsBytes(const TFormRows& F) {
  size_t N = 0;
  for (int R = 0; R < F.Grid->RowCount(); ++R)
    for (const std::string& C : F.Grid->Rows(R))
      N += C.size() + 3;
  for (const std::string& S : F.List->Items)
    N += S.size() + 3;
  return N;
}

void BM_RowsPage(benchmark::State& State) {
  Setup();
  TFormRows Form(nullptr);
  std::string Page;
  for (auto _ : State) {
    if (!qxFormToHtml(&Form, Page))
      State.SkipWithError("qxFormToHtml failed");
    benchmark::DoNotOptimize(Page.data());
  }
  State.counters["page_bytes"] = static_cast<double>(Page.size());
  State.counters["all_rows_bytes"] = static_cast<double>(AllRowsBytes(Form));
}
BENCHMARK(BM_RowsPage)->Unit(benchmark::kMillisecond);

// One event's snapshots and diff after AChange; the update's size as a counter.
template <class F> void RunUpdate(benchmark::State& State, F AChange) {
  Setup();
  TFormRows Form(nullptr);
  TqxSnapshot Old, New;
  std::string Script;
  int K = 0;
  for (auto _ : State) {
    Old.Take(&Form);
    AChange(Form, K++);
    New.Take(&Form, &Old);
    Script = qxDiffScript(Old, New, "");
    benchmark::DoNotOptimize(Script.data());
  }
  State.counters["update_bytes"] = static_cast<double>(Script.size());
  State.counters["all_rows_bytes"] = static_cast<double>(AllRowsBytes(Form));
}

void BM_GridCellEdit(benchmark::State& State) {
  RunUpdate(State,
            [](TFormRows& F, int K) { F.Grid->Cells(1, 5000) = "Edited " + std::to_string(K); });
}
BENCHMARK(BM_GridCellEdit)->Unit(benchmark::kMillisecond);

void BM_ListItemEdit(benchmark::State& State) {
  RunUpdate(State,
            [](TFormRows& F, int K) { F.List->Items[5000] = "Edited " + std::to_string(K); });
}
BENCHMARK(BM_ListItemEdit)->Unit(benchmark::kMillisecond);

void BM_ListAppend(benchmark::State& State) {
  RunUpdate(State, [](TFormRows& F, int K) {
    F.List->Items.Add("Appended " + std::to_string(K));
    if (F.List->Items.Count() > Rows + 200) // stay within the chunk size of 10,000 rows
      while (F.List->Items.Count() > Rows)
        F.List->Items.Delete(F.List->Items.Count() - 1);
  });
}
BENCHMARK(BM_ListAppend)->Unit(benchmark::kMillisecond);

// The worst case of chunks: every row moves one place down.
void BM_ListInsertAtTop(benchmark::State& State) {
  RunUpdate(State, [](TFormRows& F, int K) {
    F.List->Items.Insert(0, "Top " + std::to_string(K));
    F.List->Items.Delete(F.List->Items.Count() - 1);
  });
}
BENCHMARK(BM_ListInsertAtTop)->Unit(benchmark::kMillisecond);

// An event that touches no row: the lists cost a change record each and send nothing.
void BM_NoRowChange(benchmark::State& State) {
  RunUpdate(State, [](TFormRows& F, int K) { F.Grid->Row = 1 + K % 100; });
}
BENCHMARK(BM_NoRowChange)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
