// Events against the form's state: a control that is disabled, hidden (itself or through a
// parent), read-only for typing, or off the form, a hidden tab and disabled or hidden menu
// entries are refused as unknown controls are, before any handler runs; once the app lets them
// in, the same events run. The gate fixture logs every handler that runs into LabelLog.
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

struct TGateEvent {
  const char* Component;
  const char* Event; // null: none, as a timer's tick
  const char* Value;
  const char* Logged; // what the handler appends to LabelLog once it may run
};

// v is sent escape()-encoded, as the page does; these values need no escaping.
const TGateEvent GatedEvents[] = {
    {"ButtonOff", "onclick", "0", "ButtonOff;"},
    {"ButtonHidden", "onclick", "0", "ButtonHidden;"},
    {"ButtonInHidden", "onclick", "0", "ButtonInHidden;"},
    {"ButtonInOff", "onclick", "0", "ButtonInOff;"},
    {"ButtonGone", "onclick", "0", "ButtonGone;"},
    {"EditLocked", "onchange", "typed", "EditLocked=typed;"},
    {"Pages", "onchange", "1", "Pages;"},
    {"Menu1", "onclick", "ItemOff", "ItemOff;"},
    {"Menu1", "onclick", "ItemChild", "ItemChild;"},
};

class Gate : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    S = std::make_unique<TServerProcess>(
        TServerOptions{.Args = {"--debug"},
                       .ConfigJson = std::string(R"({"isolation": ")") + GetParam() + "\"}",
                       .LinkApps = false});
    fs::create_directories(S->Home() / "apps");
    fs::copy_file(TServerProcess::BuildHome() / "tests/session-home/apps/gate.dll",
                  S->Home() / "apps/gate.dll");
    ASSERT_TRUE(S->Start()) << S->Stderr();
    const auto R = S->Get(CommandPath(InitCommand("gate.qx")), {{"shuntflag", "1"}});
    ASSERT_EQ(R.Status, 200);
    const json Page = json::parse(DecodeUriComponent(R.Body));
    Session = SessionOf(Page.value("o", ""));
    ASSERT_GT(Session.Handle, 0);
  }

  // The status and the decoded update of one event.
  std::pair<int, std::string> Fire(const char* AComponent, const char* AEvent, const char* AValue) {
    json Cmd = {{"m", "event"}, {"i", Session.Handle}, {"c", AComponent}};
    if (AEvent)
      Cmd["e"] = AEvent, Cmd["v"] = AValue;
    const auto R = S->Get(CommandPath(Cmd), Session.Headers());
    return {R.Status,
            R.Status == 200 ? json::parse(DecodeUriComponent(R.Body)).value("o", "") : ""};
  }

  std::unique_ptr<TServerProcess> S;
  TSessionRef Session;
};

TEST_P(Gate, EventsOfClosedControlsAreRefusedUntilTheAppOpensThem) {
  for (const auto& E : GatedEvents)
    EXPECT_EQ(Fire(E.Component, E.Event, E.Value).first, 404) << E.Component << " " << E.Value;
  // A timer's tick is no control's: it runs whatever the timer's state on the server.
  auto [Status, Update] = Fire("Timer1", nullptr, nullptr);
  EXPECT_EQ(Status, 200);
  EXPECT_NE(Update.find(R"(LabelLog__cap="Timer1;")"), std::string::npos) << Update;

  // Had any refused handler run, the log would hold its name before this one.
  std::tie(Status, Update) = Fire("ButtonOpen", "onclick", "0");
  ASSERT_EQ(Status, 200);
  std::string Log = "Timer1;ButtonOpen;";
  EXPECT_NE(Update.find("LabelLog__cap=\"" + Log + "\""), std::string::npos) << Update;
  for (const auto& E : GatedEvents) {
    std::tie(Status, Update) = Fire(E.Component, E.Event, E.Value);
    EXPECT_EQ(Status, 200) << E.Component << " " << E.Value;
    Log += E.Logged;
    EXPECT_NE(Update.find("LabelLog__cap=\"" + Log + "\""), std::string::npos)
        << E.Component << ": " << Update;
  }
  EXPECT_TRUE(S->WaitForStdout("Event refused: ButtonInHidden is inside a hidden control"))
      << S->Stdout();
  EXPECT_EQ(S->Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Isolation, Gate, ::testing::Values("process", "none"));

} // namespace
} // namespace tarvo::test
