</div>
<script>
if (!window.qxIntervals) {
  window.qxIntervals = [];
  window.setInterval = (function (set) {
    return function () { var id = set.apply(window, arguments); window.qxIntervals.push(id); return id; };
  })(window.setInterval);
}
// The session key goes with every request of this page, the upload POST included; a page of
// another origin cannot send this header without a preflight that the server never grants.
axios.defaults.headers.common["tarvokey"] = "[!key!]";
function qxcommand(obj) { return escape(JSON.stringify(obj)).replace(/\//g, "%2F"); }
// A page whose session is gone (a restart, an expiry, an outage) says so once and goes quiet:
// its timers and heartbeat stop and no request leaves it any more. A 404 may also be an event
// the app failed on, so the session is asked once with a heartbeat before the page gives up.
window.qxLost = false;
window.qxProbing = false;
function qxSessionEnded() {
  if (window.qxLost) return;
  window.qxLost = true;
  qxConnectionBack();
  while (window.qxIntervals.length) clearInterval(window.qxIntervals.pop());
  ELEMENT.MessageBox.alert("This page is no longer connected to the server.", "Session ended", {
    confirmButtonText: "Reload", type: "warning", showClose: false,
    closeOnPressEscape: false, closeOnClickModal: false, closeOnHashChange: false
  }).then(function () { location.reload(); });
}
function qxHeartbeat() {
  return axios.get('{"m":"heart","i":[!handle!]}', {headers: {shuntflag: [!shuntflag!]}, qxHeart: true});
}
function qxProbeSession() {
  if (window.qxLost || window.qxProbing) return;
  window.qxProbing = true;
  qxHeartbeat().then(function () { window.qxProbing = false; }, function () { window.qxProbing = false; });
}
// No answer from the server (the network is down, a proxy answers 502, 503 or 504) does not
// end the session, which the server keeps: the page says so, asks again with heartbeats at
// growing intervals (at once when the browser is back online), and user actions wait and go
// out in order once an answer comes.
function qxTransient(error) {
  return !error.response || [502, 503, 504].indexOf(error.response.status) >= 0;
}
window.qxDown = null;
function qxConnectionLost() {
  if (window.qxLost || window.qxDown) return;
  window.qxDown = {waiting: [], delay: 1000, timer: 0, note: ELEMENT.Notification({title: "Info",
    message: "Network is disconnected!", type: "warning", duration: 0, showClose: false})};
  qxRetryLater();
}
function qxRetryLater() {
  var d = window.qxDown;
  if (!d) return;
  clearTimeout(d.timer);
  d.timer = setTimeout(qxRetryNow, d.delay);
  d.delay = Math.min(d.delay * 2, 16000);
}
function qxRetryNow() {
  var d = window.qxDown;
  if (!d || window.qxLost) return;
  clearTimeout(d.timer);
  qxHeartbeat().catch(function () {});
}
function qxConnectionBack() {
  var d = window.qxDown;
  if (!d) return;
  window.qxDown = null;
  clearTimeout(d.timer);
  d.note.close();
  d.waiting.forEach(function (f) { f(); });
}
function qxWhenBack() {
  return window.qxDown ? new Promise(function (f) { window.qxDown.waiting.push(f); }) : Promise.resolve();
}
window.addEventListener("online", qxRetryNow);
axios.interceptors.request.use(function (config) {
  if (window.qxLost) throw new axios.CanceledError("session ended");
  return config;
});
axios.interceptors.response.use(function (resp) {
  qxConnectionBack();
  return resp;
}, function (error) {
  if (axios.isCancel(error)) return Promise.reject(error);
  if (qxTransient(error)) {
    if (window.qxDown && error.config && error.config.qxHeart) qxRetryLater(); else qxConnectionLost();
  } else {
    qxConnectionBack();
    if (error.response.status == 404) {
      if (error.config && error.config.qxHeart) qxSessionEnded(); else qxProbeSession();
    }
  }
  return Promise.reject(error);
});
// Closing the tab ends the session at once. A beacon carries no headers, so the key travels in
// its body and the shunt flag in its query. A page kept in the back-forward cache keeps its
// session; back from there it checks that the session is still alive.
window.onpagehide = function (e) {
  if (!e.persisted && !window.qxLost && navigator.sendBeacon)
    navigator.sendBeacon("/_close?shuntflag=[!shuntflag!]", '{"i":[!handle!],"tarvokey":"[!key!]"}');
};
window.onpageshow = function (e) {
  if (e.persisted) qxProbeSession();
};
// A form wider than a phone's screen is laid out at its own width and the browser scales it to
// fit, pinch-zoom included; the app is still told the screen's own measures (qxScale).
window.qxScale = 1;
function qxFitWidth() {
  var app = document.getElementById("app"), meta = document.querySelector('meta[name="viewport"]');
  var w = app ? parseInt(app.style.width, 10) : 0;
  if (!meta || !(w > 0)) return;
  var narrow = screen.width < w, k = narrow ? screen.width / w : 1;
  meta.setAttribute("content", narrow ? "width=" + w + ", initial-scale=" + k : "width=device-width, initial-scale=1.0");
  window.qxScale = k;
}
// A phone tells of a turn before it has laid the page out anew: what depends on the new layout
// runs at the resize that follows, or after half a second when none comes.
function qxAfterTurn(f) {
  var done = false, run = function () {
    if (done) return;
    done = true;
    window.removeEventListener("resize", run);
    f();
  };
  window.addEventListener("resize", run);
  setTimeout(run, 500);
}
// A phone turned sideways has another screen width: the page is fitted again. Desktop browsers
// know no turns: resizing their windows leaves the fit alone.
var qxFitScreen = screen.width;
function qxRefit() {
  if (screen.width === qxFitScreen) return;
  qxFitScreen = screen.width;
  qxFitWidth();
}
if ("onorientationchange" in window)
  window.addEventListener("orientationchange", function () { qxAfterTurn(qxRefit); });
// Keys from data members, which handlers may change: Enter in an edit presses the first shown,
// enabled Default button (__key 1), Escape the Cancel one (2), never under a dialog; <form>__tab
// is the tab order, applied again after every redraw (Element drops attributes it does not set).
function qxKeys(me, form) {
  document.addEventListener("keydown", function (e) {
    var b = e.key === "Enter" ? 1 : e.key === "Escape" ? 2 : 0, t = e.target;
    if (!b || e.isComposing || e.defaultPrevented || me.input_query_visible ||
        b == 1 && (t.tagName != "INPUT" || t.hasAttribute("data-qx-edit")) ||
        document.querySelector(".el-message-box__wrapper:not([style*='display: none'])")) return;
    for (var all = document.querySelectorAll("[data-qx]"), k = 0, n; k < all.length; k++)
      if (me[(n = all[k].getAttribute("data-qx")) + "__key"] & b && me[n + "__ena"] !== false &&
          all[k].getClientRects().length) return e.preventDefault(), me.qxevent(0, n, "0", "onclick", me.clientid);
  });
  var was = [];
  window.qxTabOrder = function () {
    was.forEach(function (w) { w[1] == null ? w[0].removeAttribute("tabindex") : w[0].setAttribute("tabindex", w[1]); });
    was = [];
    var o = me[form + "__tab"] || {}, q = "input,textarea,button";
    for (var n in o) {
      var e = document.querySelector('[data-qx="' + n + '"]'), f = e && (e.matches(q) ? e : e.querySelector(q) || e);
      if (f) was.push([f, f.getAttribute("tabindex")]), f.tabIndex = o[n];
    }
  };
  me.$watch(form + "__tab", function () { me.$nextTick(qxTabOrder); });
  me.$nextTick(qxTabOrder);
}
Vue.mixin({updated: function () { window.qxTabOrder && qxTabOrder(); }});
Vue.prototype.qxsetcookie = function (c_name, value, expiredays) {
  var exdate = new Date();
  exdate.setDate(exdate.getDate() + expiredays);
  document.cookie = c_name + "=" + escape(value) + (expiredays == null ? "" : ";expires=" + exdate.toUTCString());
};
Vue.prototype.qxgetcookie = function (name) {
  var arr = document.cookie.match(new RegExp("(^| )" + name + "=([^;]*)(;|$)"));
  return arr ? unescape(arr[2]) : "";
};
// User actions go out one at a time, each after the reply to the one before has been applied:
// sent side by side they may reach the server, and their replies the page, out of order, and a
// mirror of fast typing would end behind what was typed. The command travels in a header, never
// in the URL, which proxies and their logs keep: it holds what was typed.
// One that finds the server unreachable is sent again once it answers, ahead of those after it.
function qxSendSurviving(command) {
  return axios.get("_command", {headers: {shuntflag: [!shuntflag!], "tarvo-command": command}}).catch(function (error) {
    if (window.qxLost || axios.isCancel(error) || !qxTransient(error)) throw error;
    return qxWhenBack().then(function () { return qxSendSurviving(command); });
  });
}
Vue.prototype.qxsend = function (command) {
  var me = this;
  window.qxQueue = (window.qxQueue || Promise.resolve())
    .then(function () { return qxSendSurviving(command); })
    .then(function (resp) { me.procResp(resp.data); }, function (error) { console.log(error); });
  return window.qxQueue;
};
Vue.prototype.procResp = function (data) {
  var resp = JSON.parse(decodeURIComponent(String(data)));
  if (resp.m == "update") {
    eval(String(resp.o));
  } else if (resp.m == "html" || resp.m == "showform") {
    while (window.qxIntervals.length) clearInterval(window.qxIntervals.pop());
    if (resp.m == "html") document.body.innerHTML = "";
    document.open();
    document.write(String(resp.o));
    if (resp.m == "html") document.close();
  }
};
new Vue(
{
el: '#app',
data: function () {
return {
