#include "PageScript.h"

namespace tarvo {

namespace {
// Blocks of fixed lines are written with LF in the source for readability and stored with the
// page's CR LF once.
std::string CrLf(std::string_view S) {
  std::string R;
  R.reserve(S.size() + S.size() / 16);
  for (char C : S) {
    if (C == '\n')
      R += '\r';
    R += C;
  }
  return R;
}

// One line whose inner breaks are CR alone, followed by CR LF.
constexpr std::string_view HeadTemplate =
    "<!DOCTYPE html>\r<html lang=\"zh-CN\">\r\r<head>\r<meta charset=\"utf-8\">\r"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\r"
    "<meta http-equiv=\"X-UA-Compatible\" content=\"ie=edge\">\r<title>[!caption!]</title>\r"
    "</head>\r\r\n";

constexpr std::string_view ScriptTemplate =
    "<script src=\"[!resource!]/vue.js\" type=\"text/javascript\"></script>\r"
    "<script src=\"[!resource!]/index.js\" type=\"text/javascript\"></script>\r"
    "<script src=\"[!resource!]/axios.min.js\" type=\"text/javascript\"></script>\r"
    "<link rel=\"stylesheet\" type=\"text/css\" href=\"[!resource!]/theme-chalk/index.css\" />\r"
    "\r\n";

// Element sets no body font, and the browser default serif looks broken next to its widgets.
constexpr std::string_view FontLine =
    "<style>body{font-family:\"Helvetica Neue\",Helvetica,\"PingFang SC\",\"Hiragino Sans GB\","
    "\"Microsoft YaHei\",Arial,sans-serif;}</style>\r\n";

constexpr std::string_view DialogLines =
    "<el-dialog :title=\"input_query_caption\" :visible.sync=\"input_query_visible\" >\r\n"
    "<el-form style=\"width:90%;padding-left:5%;\">\r\n"
    "<el-form-item :label=\"input_query_inputname\" >\r\n"
    "<el-input v-model=\"input_query_inputdefault\" autocomplete=\"off\"></el-input>\r\n"
    "</el-form-item>\r\n"
    "</el-form>\r\n"
    "<div slot=\"footer\" class=\"dialog-footer\">\r\n"
    "<el-button @click=\"input_query_visible=false\">{{input_query_cancelcaption}}</el-button>\r\n"
    "<el-button type=\"primary\" @click=\"processinputquery\">{{input_query_okcaption}}"
    "</el-button>\r\n"
    "</div>\r\n"
    "</el-dialog>\r\n"
    "<iframe id=\"id_iframe\" name=\"upload_iframe\" style=\"display:none;\"></iframe>\r\n";

// The script prologue. A page written over this one with document.write runs in the same
// window, whose intervals keep running: every interval is recorded (once per window) so that
// procResp can stop the old page's timers and heartbeat before it writes the next page.
// Commands travel as the request path: escape() keeps values intact through the router's
// decoding, and "/" is encoded too so that no "." or ".." path segment can form.
constexpr std::string_view PrologueSource = R"JS(</div>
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
)JS";

constexpr std::string_view HostDataSource = R"JS(input_query_visible:false,
input_query_caption:"Input Query",
input_query_inputname:"new",
input_query_cancelcaption:"Cancel",
input_query_okcaption:"OK",
input_query_inputdefault:"",
input_query_method:"processinputquery",
clientid:[!handle!],
tarvokey:"[!key!]",
shuntflag:[!shuntflag!]
}
},
)JS";

constexpr std::string_view FirstMethodsSource = R"JS(methods: {
ToWebsite (e,n) {
  var a = document.createElement("a");
  a.href = e;
  a.target = n;
  document.body.appendChild(a);
  a.click();
  document.body.removeChild(a);
},
qxInputClick (e) {
  var el = document.getElementById(e);
  if (el) el.click();
},
qxInputChange (e) {
  var inp = document.getElementById(e + "__inp");
  if (!inp || !inp.files || !inp.files.length) return;
  var name = inp.files[0].name;
  this[e + "__cap"] = name;
  axios.get(qxcommand({m: "event", i: [!handle!], c: e, e: "getfilename", v: escape(name)}));
},
filterHandler(value, row, column) {
  return row[column['property']] === value;
},
qxInputSubmit (ipname) {
  var inp = document.getElementById(ipname + "__inp");
  if (!inp || !inp.files || !inp.files.length) return;
  var fd = new FormData();
  fd.append('file', inp.files[0]);
  axios.post("/upload", fd, {headers: {clientid: '[!handle!]'}})
    .then(() => axios.get(qxcommand({m: "event", i: [!handle!], c: ipname, e: "onenddock", v: "success"})))
    .then(resp => { this.procResp(resp.data); });
},
qxInputSubmit0 (ipname) {
  var frm = document.getElementById(ipname + "__frm");
  if (frm) frm.submit();
},
)JS";

constexpr std::string_view LastMethodsSource = R"JS(qxnotify (caption,text) {
  this.$notify({title: caption, message: text, type: "warning", duration: 0, showClose: false});
},
qxevent (val,compname,compvalue,compevent,handle) {
  var obj = {m: "event", i: handle, c: compname, v: escape(eval(compvalue)), e: compevent};
  this.qxsend(qxcommand(obj));
},
processinputquery(val) {
  this.input_query_visible = false;
  this.qxsend(qxcommand({m: "interaction", i: [!handle!], s: "inputquery", t: this.input_query_method, v: this.input_query_inputdefault}));
},
},
beforeDestroy() {
if (typeof hearttimer != "undefined") clearInterval(hearttimer);
}
}
); 
</script>
</body>
</html>
)JS";

constexpr std::string_view ScrollReporterSource =
    R"JS(window.addEventListener('scroll', function () {
  var top = document.documentElement.scrollTop || document.body.scrollTop || window.pageYOffset;
  axios.get(qxcommand({m: "event", i: [!handle!], c: "_scroll", v: String(top)}))
    .then(resp => { me.procResp(resp.data); });
});
)JS";

// os() comes from the bootstrap page this page was written over; an exported page has none.
constexpr std::string_view ScreenReporterSource =
    R"JS(window.addEventListener("onorientationchange" in window ? "orientationchange" : "resize", function () {
  axios.get(qxcommand({m: "event", i: [!handle!], c: "_screen", os: (typeof os == "function" ? os() : 0),
      orientation: String(window.orientation),
      clientwidth: document.documentElement.clientWidth, clientheight: document.documentElement.clientHeight,
      innerwidth: window.innerWidth, innerheight: window.innerHeight,
      width: screen.width, height: screen.height}), {headers: {shuntflag: [!shuntflag!]}})
    .then(resp => { me.procResp(resp.data); });
}, false);
)JS";

// Completes the heartbeat's first line "let <N>hearttimer = window.setInterval(function() {".
// Any failed heartbeat (no network, or a 404 for a session that is gone) stops it.
constexpr std::string_view HeartbeatBodySource =
    R"JS(  axios.get('{"m":"heart","i":[!handle!]}', {headers: {shuntflag: [!shuntflag!]}})
    .then(resp => { me.procResp(resp.data); }, function () {
      me.qxnotify("Info", "Network is disconnected!");
      clearInterval(HEART);
    });
}, 590000);
)JS";

} // namespace

const TPageTexts& PageTexts() {
  static const TPageTexts T{
      HeadTemplate,
      ScriptTemplate,
      FontLine,
      DialogLines,
      CrLf(PrologueSource),
      CrLf(HostDataSource),
      CrLf(FirstMethodsSource),
      CrLf(LastMethodsSource),
      CrLf(ScrollReporterSource),
      CrLf(ScreenReporterSource),
      CrLf(HeartbeatBodySource),
  };
  return T;
}

} // namespace tarvo
