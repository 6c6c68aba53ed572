// Renderer of TTimer. An enabled timer moves into the page: an interval there sends the timer's
// name, and each such event is one tick here. The server side stops once the page is built.
#include "qxCommon.h"

using namespace tarvo;

QX_EXPORT std::string qxGetHead(TComponent* ACtrl) {
  qxCast<TTimer>(ACtrl);
  return qxEmptyArray();
}

namespace {
// The page side of a timer is its interval; it has no members.
void Members(TqxMembers&, TTimer*) {}
} // namespace

QX_MEMBER_EXPORTS(TTimer, Members)

// The interval restarts on every new page of the form, replacing one an earlier page set.
QX_EXPORT bool qxWriteLaunch(TComponent* ACtrl, std::string& AOut) {
  auto* T = qxCast<TTimer>(ACtrl);
  // Interval 0 never fires on the desktop; in the browser it would send events nonstop.
  if (!T->Enabled() || T->Interval() == 0)
    return false;
  const std::string& N = T->Name;
  AOut += "if (this.";
  AOut += N;
  AOut += "__tmr != null) {clearInterval(";
  AOut += N;
  AOut += "__tmr);";
  AOut += N;
  AOut += "__tmr=null};";
  AOut += '\0';
  AOut += N;
  AOut += "__tmr = window.setInterval(function() {\raxios.get('{\"m\":\"event\",\"i\":[!handle!],"
          "\"c\":\"";
  AOut += N;
  AOut += "\"}',{headers:{shuntflag:[!shuntflag!]}})\r.then(resp =>{me.procResp(resp.data);  })"
          "\r}, ";
  AOut += std::to_string(T->Interval());
  AOut += ");";
  AOut += '\0';
  return true;
}

// The page drives the timer now; ticking on the server as well would double every tick.
QX_EXPORT void qxHandOver(TComponent* ACtrl) {
  qxCast<TTimer>(ACtrl)->SetEnabled(false);
}

// Every command naming the timer is a tick; nothing in it needs reading.
QX_EXPORT std::string qxGetEvent(TComponent* ACtrl, const std::string&) {
  qxCast<TTimer>(ACtrl)->Tick();
  return qxEmptyArray();
}
QX_EXPORT void qxTakeEvent(TComponent* ACtrl, const nlohmann::ordered_json&) {
  qxCast<TTimer>(ACtrl)->Tick();
}
