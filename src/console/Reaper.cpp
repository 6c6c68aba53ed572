// The manager timer: the console's form count and uptime, and the reaping of sessions whose
// page stopped sending heartbeats.
#include "AppBuilds.h"
#include "HostSettings.h"
#include "Main.h"
#include "SessionAddresses.h"
#include "SessionClock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvo {

namespace {
std::string UptimeText(double AElapsed) {
  const auto S = static_cast<long long>(std::floor(AElapsed));
  char Buf[64];
  if (S < 60)
    std::snprintf(Buf, sizeof Buf, "持续 %lld 秒", S);
  else if (S < 3600)
    std::snprintf(Buf, sizeof Buf, "持续 %lld 分钟", S / 60);
  else
    std::snprintf(Buf, sizeof Buf, "持续 %.1f 小时", static_cast<double>(S) / 3600);
  return Buf;
}
} // namespace

void TMainForm::Timer_ManagerTimer(TObject* Sender) {
  const int64_t WorkerForms = Workers ? Workers->Forms() : 0;
  Caption = "Tarvo Server --- Count : " + std::to_string(Screen->FormCount() - 1 + WorkerForms);
  const double Now = ElapsedSeconds();
  Label_Hours->Caption = UptimeText(Now);

  // One pass over the forms finds the expired ones, last opened first, with their handles;
  // destroying a form may destroy forms it owns, so each is looked up again by handle (an
  // index lookup) before it is touched.
  std::vector<std::pair<TCustomForm*, int32_t>> Expired;
  const auto Forms = Screen->FormList();
  int64_t Sessions = 0;
  for (size_t I = Forms.size(); I-- > 0;) {
    TCustomForm* F = Forms[I];
    if (F->ScreenSnap && F->SnapBuffer < Now)
      Expired.emplace_back(F, F->Handle());
    else if (F->ScreenSnap)
      ++Sessions;
  }
  // The session cap's count, recounted here; inits add to it in between.
  LiveSessions = Sessions + (Workers ? Workers->Sessions() : 0);
  const auto Rounded = static_cast<int>(std::nearbyint(Now)); // ties to even
  for (auto [Form, Handle] : Expired) {
    if (FindFormByHandle(Handle) != Form)
      continue;
    if (DebugMode()) {
      char Line[64];
      std::snprintf(Line, sizeof Line, " when %d , %d", Rounded, Form->SnapBuffer);
      WriteLog("[Destroy] : " + Form->Caption + Line);
    }
    // Whatever its close query answers, an expired session goes.
    Form->Close();
    if (FindFormByHandle(Handle) == Form)
      qxDestroyForm(Form);
  }
  // Under pressure, an address that holds more than a quarter of its cap here loses the
  // sessions it opened over a minute ago and never used: scripted inits go long before they
  // would expire, while its pages in use stay.
  if (AppCodeRunsHere && MaxSessionsPerAddress > 0) {
    const auto Above = static_cast<std::size_t>(std::max<int64_t>(1, MaxSessionsPerAddress / 4));
    for (int64_t Handle : SessionAddresses.Unused(Above, Now - UnusedSessionSeconds)) {
      TCustomForm* Form = FindFormByHandle(Handle);
      if (!Form || !Form->ScreenSnap)
        continue;
      WriteLog("[Destroy] : " + Form->Caption + " never used, its address holds many sessions");
      Form->Close();
      if (FindFormByHandle(Handle) == Form)
        qxDestroyForm(Form);
    }
  }
  // Sessions that ended in any way (expired, destroyed by their app) stop counting for their
  // address. Where no form lives here the table is the workers' and is kept from their frames.
  if (AppCodeRunsHere)
    SessionAddresses.Prune([](int64_t AHandle) {
      const TCustomForm* F = FindFormByHandle(AHandle);
      return F && F->ScreenSnap;
    });
  // An app's old build goes with the last form that ran it, however that form ended.
  UnloadUnusedAppBuilds();
}

} // namespace tarvo
