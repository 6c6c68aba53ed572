// In-process cost of one timer event's state work (page state, tick, new snapshot, diff) on one
// of N live demo sessions taken in turn: what the server thread does per event apart from HTTP
// and command parsing. The spread between N = 1 and N = 10,000 is the price of forms that are
// no longer in the processor's caches.
#include "BenchHome.h"
#include "Snapshot.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace tarvo;
using namespace tarvo::bench;

void BM_TimerEvent(benchmark::State& State) {
  UseHome(true);
  const TQXAppDLL App = DemoApp();
  const auto N = static_cast<size_t>(State.range(0));
  std::vector<TForm*> Forms;
  std::vector<TqxSnapshot> Kept(N);
  for (size_t K = 0; K < N; ++K) {
    Forms.push_back(NewDemoSession(App, nullptr, 600));
    Kept[K].Take(Forms.back());
  }
  TComponent* Timer = Forms[0]->FindComponent("Timer1");
  const TQXVclDLL& Renderer = VclDlls.at(static_cast<size_t>(FindVclDll(Timer)));
  const std::string Command = R"({"m":"event","i":1,"c":"Timer1"})";
  TqxSnapshot Old, New;
  size_t K = 0;
  for (auto _ : State) {
    TForm* Form = Forms[K];
    Kept[K].CopyWithoutTexts(Old);
    Renderer.GetEvent(Form->FindComponent("Timer1"), Command);
    New.Take(Form, &Old);
    std::string Script = qxDiffScript(Old, New, "");
    New.CopyWithoutTexts(Kept[K]);
    benchmark::DoNotOptimize(Script.data());
    K = K + 1 == N ? 0 : K + 1;
  }
  for (TForm* F : Forms)
    delete F;
}
BENCHMARK(BM_TimerEvent)->Arg(1)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
