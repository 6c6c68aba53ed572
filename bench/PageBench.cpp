// In-process costs of a demo session with the real renderers of the build home: the page of a
// new session, and the pieces of one event (command parsing, snapshots, the diff, the answer).
// HTTP is measured separately by the load scripts.
#include "Answers.h"
#include "BenchHome.h"
#include "PageGen.h"
#include "Router.h"
#include "Snapshot.h"
#include "HostCodings.h"

#include <benchmark/benchmark.h>
#ifdef TARVO_BENCH_SIMDJSON
#include <simdjson.h>
#endif

namespace {

using namespace tarvo;
using namespace tarvo::bench;

const TQXAppDLL& App() {
  static const TQXAppDLL Demo = [] {
    UseHome(true);
    return DemoApp();
  }();
  return Demo;
}

// Page generation hands enabled timers to the page and disables them on the server; enabling
// the timer again keeps every iteration's page the same as a new session's.
void RearmTimer(TForm* AForm) {
  static_cast<TTimer*>(AForm->FindComponent("Timer1"))->SetEnabled(true);
}

void BM_DemoPage(benchmark::State& State) {
  TForm* Form = NewDemoSession(App(), nullptr, 600);
  std::string Page;
  for (auto _ : State) {
    RearmTimer(Form);
    if (!qxFormToHtml(Form, Page))
      State.SkipWithError("qxFormToHtml failed");
    benchmark::DoNotOptimize(Page.data());
  }
  State.counters["page_bytes"] = static_cast<double>(Page.size());
  delete Form;
}
BENCHMARK(BM_DemoPage)->Unit(benchmark::kMicrosecond);

// What "init" does after qxLoad: page, placeholders, the html answer and its encoding.
void BM_InitAnswer(benchmark::State& State) {
  TForm* Form = NewDemoSession(App(), nullptr, 600);
  std::string Page, Body;
  for (auto _ : State) {
    RearmTimer(Form);
    qxFormToHtml(Form, Page);
    Body = EncodedAnswerHtml(ReplaceFormPlaceholders(Page, Form, 42));
    benchmark::DoNotOptimize(Body.data());
  }
  State.counters["answer_bytes"] = static_cast<double>(Body.size());
  delete Form;
}
BENCHMARK(BM_InitAnswer)->Unit(benchmark::kMicrosecond);

// The html answer of the demo page, encoded for sending: as JSON text then percent-coded, and in
// one pass.
void BM_AnswerTwoPasses(benchmark::State& State) {
  TForm* Form = NewDemoSession(App(), nullptr, 600);
  std::string Page;
  qxFormToHtml(Form, Page);
  for (auto _ : State) {
    std::string Body = EncodeAnswerBody(AnswerHtml(Page));
    benchmark::DoNotOptimize(Body.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Page.size()));
  delete Form;
}
BENCHMARK(BM_AnswerTwoPasses)->Unit(benchmark::kMicrosecond);

void BM_AnswerOnePass(benchmark::State& State) {
  TForm* Form = NewDemoSession(App(), nullptr, 600);
  std::string Page;
  qxFormToHtml(Form, Page);
  for (auto _ : State) {
    std::string Body = EncodedAnswerHtml(Page);
    benchmark::DoNotOptimize(Body.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Page.size()));
  delete Form;
}
BENCHMARK(BM_AnswerOnePass)->Unit(benchmark::kMicrosecond);

// A whole session in-process: created by the app, answered, destroyed.
void BM_SessionLifetime(benchmark::State& State) {
  App();
  std::string Page, Body;
  for (auto _ : State) {
    TForm* Form = NewDemoSession(App(), nullptr, 600);
    qxFormToHtml(Form, Page);
    Body = EncodedAnswerHtml(ReplaceFormPlaceholders(Page, Form, 42));
    benchmark::DoNotOptimize(Body.data());
    delete Form;
  }
}
BENCHMARK(BM_SessionLifetime)->Unit(benchmark::kMicrosecond);

// --- One timer event, piece by piece ---

std::string EventPath(TForm* AForm) {
  return "/%7B%22m%22:%22event%22,%22i%22:" + std::to_string(AForm->Handle()) +
         ",%22c%22:%22Timer1%22%7D";
}

void BM_EventParse(benchmark::State& State) {
  TForm* Form = NewDemoSession(App(), nullptr, 600);
  const std::string Path = EventPath(Form);
  for (auto _ : State) {
    // The router's decoding and parse, the text handed to the renderer and its own parse.
    auto Cmd = nlohmann::ordered_json::parse(DecodeRequestPath(Path));
    auto Again = nlohmann::ordered_json::parse(qxDump(Cmd));
    benchmark::DoNotOptimize(Again);
  }
  delete Form;
}
BENCHMARK(BM_EventParse)->Unit(benchmark::kMicrosecond);

void BM_Snapshot(benchmark::State& State) {
  TForm* Form = NewDemoSession(App(), nullptr, 600);
  size_t Statements = 0;
  for (auto _ : State) {
    auto Snap = qxSnapshot(Form);
    Statements = Snap.size();
    benchmark::DoNotOptimize(Snap.data());
  }
  State.counters["statements"] = static_cast<double>(Statements);
  delete Form;
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);

// The whole event without HTTP: parse, old snapshot, the renderer's event, new snapshot,
// the diff and the encoded update answer.
void BM_EventCore(benchmark::State& State) {
  TForm* Form = NewDemoSession(App(), nullptr, 600);
  const std::string Path = EventPath(Form);
  TComponent* Timer = Form->FindComponent("Timer1");
  const int Renderer = FindVclDll(Timer);
  for (auto _ : State) {
    auto Cmd = nlohmann::ordered_json::parse(DecodeRequestPath(Path));
    auto Old = qxSnapshot(Form);
    RendererEvent(Renderer, Timer, Cmd);
    auto New = qxSnapshot(Form);
    std::string Body = EncodeReply(AnswerUpdate(qxDiffScript(Old, New, "")));
    benchmark::DoNotOptimize(Body.data());
  }
  delete Form;
}
BENCHMARK(BM_EventCore)->Unit(benchmark::kMicrosecond);

// --- The JSON round trip inside a snapshot: each renderer writes its statements as a JSON
// array, the host reads them back. Measured on the demo form's whole snapshot as one array,
// with the way it is done now and the cheaper ways at hand. ---

std::vector<std::string> DemoStatements() {
  TForm* Form = NewDemoSession(App(), nullptr, 600);
  auto Snap = qxSnapshot(Form);
  delete Form;
  return Snap;
}

std::string ArrayText(const std::vector<std::string>& ALines) {
  std::string Out = "[";
  for (const std::string& L : ALines) {
    if (Out.size() > 1)
      Out += ',';
    qxAppendJsonString(Out, L);
  }
  return Out + "]";
}

// As renderers write it now: a JSON document built and dumped.
void BM_ArrayWriteDom(benchmark::State& State) {
  const auto Lines = DemoStatements();
  for (auto _ : State) {
    std::string Text = qxDump(nlohmann::ordered_json(Lines));
    benchmark::DoNotOptimize(Text.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * ArrayText(Lines).size()));
}
BENCHMARK(BM_ArrayWriteDom)->Unit(benchmark::kMicrosecond);

// Written straight into the text, element by element.
void BM_ArrayWriteDirect(benchmark::State& State) {
  const auto Lines = DemoStatements();
  for (auto _ : State) {
    std::string Text = ArrayText(Lines);
    benchmark::DoNotOptimize(Text.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * ArrayText(Lines).size()));
}
BENCHMARK(BM_ArrayWriteDirect)->Unit(benchmark::kMicrosecond);

// As the host reads a renderer's result in this build.
void BM_ArrayReadHost(benchmark::State& State) {
  const std::string Text = ArrayText(DemoStatements());
  std::vector<std::string> Out;
  for (auto _ : State) {
    Out.clear();
    AppendRendererElements(Out, Text, "bench");
    benchmark::DoNotOptimize(Out.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Text.size()));
}
BENCHMARK(BM_ArrayReadHost)->Unit(benchmark::kMicrosecond);

#ifdef TARVO_BENCH_SIMDJSON
// The read-only fast path the architecture allows for renderer arrays.
void BM_ArrayReadSimdjson(benchmark::State& State) {
  const simdjson::padded_string Text(ArrayText(DemoStatements()));
  simdjson::ondemand::parser Parser;
  std::vector<std::string> Out;
  for (auto _ : State) {
    Out.clear();
    auto Doc = Parser.iterate(Text);
    for (auto E : Doc.get_array())
      Out.emplace_back(std::string_view(E.get_string()));
    benchmark::DoNotOptimize(Out.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Text.size()));
}
BENCHMARK(BM_ArrayReadSimdjson)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

BENCHMARK_MAIN();
