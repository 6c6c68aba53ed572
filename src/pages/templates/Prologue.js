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
// mirror of fast typing would end behind what was typed.
Vue.prototype.qxsend = function (path) {
  var me = this;
  window.qxQueue = (window.qxQueue || Promise.resolve())
    .then(function () { return axios.get(path, {headers: {shuntflag: [!shuntflag!]}}); })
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
