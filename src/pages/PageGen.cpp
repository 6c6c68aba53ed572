#include "PageGen.h"

#include "Registries.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tarvo {

// ---------------------------------------------------------------------------------------------
// Renderer results
// ---------------------------------------------------------------------------------------------

namespace {

using json = nlohmann::json;

template <typename TInt> std::string_view IntText(char (&Buf)[24], TInt V) {
  auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
  return {Buf, static_cast<size_t>(R.ptr - Buf)};
}

// Streams the elements of a flat JSON array to a sink without building a document: renderer
// results are parsed several times per control on every page and every snapshot. An element
// that is itself an array or object stops the stream (Nested) and the caller reads the whole
// result as a document instead.
template <typename TSink> class TArraySax {
public:
  explicit TArraySax(TSink& ASink) : FSink(ASink) {}
  bool Nested = false;

  bool null() { return Element({}); }
  bool boolean(bool V) { return Element(V ? "true" : "false"); }
  bool number_integer(json::number_integer_t V) {
    char B[24];
    return Element(IntText(B, V));
  }
  bool number_unsigned(json::number_unsigned_t V) {
    char B[24];
    return Element(IntText(B, V));
  }
  bool number_float(json::number_float_t, const json::string_t& S) { return Element(S); }
  bool string(json::string_t& S) { return Element(S); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    Nested = FDepth == 1;
    return false;
  }
  bool key(json::string_t&) { return false; }
  bool end_object() { return false; }
  bool start_array(std::size_t) {
    if (FDepth == 0) {
      FDepth = 1;
      return true;
    }
    Nested = true;
    return false;
  }
  bool end_array() {
    FDepth = 2; // anything after the array fails
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

private:
  bool Element(std::string_view Text) {
    if (FDepth != 1)
      return false;
    FSink(Text);
    return true;
  }
  TSink& FSink;
  int FDepth = 0;
};

[[noreturn]] void NotAnArray(const std::string& AWhat) {
  throw std::runtime_error(AWhat + " did not return a JSON array");
}

// Feeds every element's text to ASink; ARollback undoes what the sink did when the stream has to
// be read again or fails. AWhat names the call for the error, built only when it is needed.
template <typename TSink, typename TRollback, typename TWhat>
void ForEachElement(std::string_view AResult, const TWhat& AWhat, TSink& ASink,
                    TRollback ARollback) {
  TArraySax<TSink> Sax(ASink);
  if (json::sax_parse(AResult.begin(), AResult.end(), &Sax))
    return;
  ARollback();
  if (!Sax.Nested)
    NotAnArray(AWhat());
  const auto Doc = nlohmann::ordered_json::parse(AResult.begin(), AResult.end(), nullptr, false);
  if (!Doc.is_array())
    NotAnArray(AWhat());
  for (const auto& E : Doc) {
    if (E.is_string()) {
      ASink(E.get_ref<const std::string&>());
    } else {
      const std::string T = qxJsonToText(E);
      ASink(T);
    }
  }
}

template <typename TWhat>
void AppendLines(std::string& AOut, std::string_view AResult, size_t AIndent, const TWhat& AWhat) {
  const size_t Mark = AOut.size();
  auto Sink = [&](std::string_view T) {
    AOut.append(AIndent, ' ');
    AOut += T;
    AOut += "\r\n";
  };
  ForEachElement(AResult, AWhat, Sink, [&] { AOut.resize(Mark); });
}

template <typename TWhat>
void AppendElements(std::vector<std::string>& AOut, std::string_view AResult, const TWhat& AWhat) {
  const size_t Mark = AOut.size();
  auto Sink = [&](std::string_view T) { AOut.emplace_back(T); };
  ForEachElement(AResult, AWhat, Sink, [&] { AOut.resize(Mark); });
}

auto CallName(const TQXVclDLL& AEntry, const char* AExport, const TComponent* AComponent) {
  return [&AEntry, AExport, AComponent] {
    return AEntry.DllName + " " + AExport + "(" + AComponent->Name + ")";
  };
}

} // namespace

void AppendRendererLines(std::string& AOut, std::string_view AResult, size_t AIndent,
                         std::string_view AWhat) {
  AppendLines(AOut, AResult, AIndent, [AWhat] { return std::string(AWhat); });
}

void AppendRendererElements(std::vector<std::string>& AOut, std::string_view AResult,
                            std::string_view AWhat) {
  AppendElements(AOut, AResult, [AWhat] { return std::string(AWhat); });
}

void AppendRendererElements(std::vector<std::string>& AOut, std::string_view AResult,
                            const TQXVclDLL& AEntry, const char* AExport,
                            const TComponent* AComponent) {
  AppendElements(AOut, AResult, CallName(AEntry, AExport, AComponent));
}

// ---------------------------------------------------------------------------------------------
// Fixed texts
// ---------------------------------------------------------------------------------------------

namespace {

constexpr std::string_view CRLF = "\r\n";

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
  axios.get(qxcommand(obj), {headers: {shuntflag: [!shuntflag!]}})
    .then(resp => { this.procResp(resp.data); });
},
processinputquery(val) {
  this.input_query_visible = false;
  axios.get(qxcommand({m: "interaction", i: [!handle!], s: "inputquery", t: this.input_query_method, v: this.input_query_inputdefault}), {headers: {shuntflag: [!shuntflag!]}})
    .then(resp => { this.procResp(resp.data); });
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

struct TFixedTexts {
  std::string Prologue = CrLf(PrologueSource);
  std::string HostData = CrLf(HostDataSource);
  std::string FirstMethods = CrLf(FirstMethodsSource);
  std::string LastMethods = CrLf(LastMethodsSource);
  std::string ScrollReporter = CrLf(ScrollReporterSource);
  std::string ScreenReporter = CrLf(ScreenReporterSource);
  std::string HeartbeatBody = CrLf(HeartbeatBodySource);
};

const TFixedTexts& Fixed() {
  static const TFixedTexts T;
  return T;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Assembly
// ---------------------------------------------------------------------------------------------

namespace {

void AppendInt(std::string& S, int64_t V) {
  char B[24];
  S += IntText(B, V);
}

// One renderer export's lines, indented.
void Lines(std::string& AOut, std::string_view AResult, size_t AIndent, const TQXVclDLL& E,
           const char* AExport, const TComponent* C) {
  AppendLines(AOut, AResult, AIndent, CallName(E, AExport, C));
}

class TPageBuilder {
public:
  // The five line lists; Extras are merged into Body as soon as they are known.
  std::string Body, Data, Mount, Methods;
  // Timer changes wait for the page to succeed: a page that is never sent must not leave the
  // form's timers stopped with nobody driving them.
  std::vector<TTimer*> HandedOver, Idle;

  void Control(TControl* C) {
    const int R = FindControlRenderer(C);
    if (R < 0)
      return; // the control and its children stay out of the page
    const TQXVclDLL& E = VclDlls[static_cast<size_t>(R)];
    Lines(Body, E.GetHead(C), 8, E, "qxGetHead", C);
    if (IsWindowedControl(C))
      if (auto* W = dynamic_cast<TWinControl*>(C))
        Children(W);
    if (E.GetTail)
      Lines(Body, E.GetTail(C), 8, E, "qxGetTail", C);
    Lines(Data, E.GetData(C), 24, E, "qxGetData", C);
    if (E.GetMount)
      Lines(Mount, E.GetMount(C), 24, E, "qxGetMounted", C);
  }

  // A failing child drops itself and the children after it; its parent still gets its tail.
  void Children(TWinControl* W) {
    for (int I = 0; I < W->ControlCount(); ++I) {
      const size_t B = Body.size(), D = Data.size(), M = Mount.size();
      try {
        Control(W->Controls(I));
      } catch (const std::exception& Ex) {
        Body.resize(B);
        Data.resize(D);
        Mount.resize(M);
        WriteLog(std::string("qxFormToHtml: child of ") + W->Name + " left out: " + Ex.what());
        return;
      }
    }
  }

  void Menu(TComponent* C) {
    const int R = FindVclDll(C);
    if (R < 0)
      return;
    const TQXVclDLL& E = VclDlls[static_cast<size_t>(R)];
    Lines(Body, E.GetHead(C), 8, E, "qxGetHead", C);
    if (auto* W = dynamic_cast<TWinControl*>(C))
      for (int I = 0; I < W->ControlCount(); ++I)
        Control(W->Controls(I));
    if (E.GetTail)
      Lines(Body, E.GetTail(C), 8, E, "qxGetTail", C);
    Lines(Data, E.GetData(C), 24, E, "qxGetData", C);
  }

  void Timer(TTimer* T) {
    // Interval 0 never fires on the desktop; in the browser it would send events nonstop.
    if (!T->Enabled() || T->Interval() == 0) {
      Idle.push_back(T);
      return;
    }
    const std::string& N = T->Name;
    Mount += "if (this.";
    Mount += N;
    Mount += "__tmr != null) {clearInterval(";
    Mount += N;
    Mount += "__tmr);";
    Mount += N;
    Mount += "__tmr=null};\r\n";
    Mount += N;
    Mount +=
        "__tmr = window.setInterval(function() {\raxios.get('{\"m\":\"event\",\"i\":[!handle!],"
        "\"c\":\"";
    Mount += N;
    Mount += "\"}',{headers:{shuntflag:[!shuntflag!]}})\r.then(resp =>{me.procResp(resp.data);  })"
             "\r}, ";
    AppendInt(Mount, T->Interval());
    Mount += ");\r\n";
    HandedOver.push_back(T);
  }
};

// Extras: once per renderer, for the form's first owned component that the renderer serves.
void AppendExtras(TCustomForm* F, std::string& AOut) {
  for (size_t R = 0; R < VclDlls.size(); ++R) {
    const TQXVclDLL& E = VclDlls[R];
    if (!E.GetExtra)
      continue;
    for (int I = 0; I < F->ComponentCount(); ++I) {
      TComponent* C = F->Components(I);
      if (RendererServes(E, C) && FindVclDll(C) == static_cast<int>(R)) {
        Lines(AOut, E.GetExtra(C), 4, E, "qxGetExtra", C);
        break;
      }
    }
  }
}

void AppendAppLine(TCustomForm* F, std::string& S) {
  const std::string& N = F->Name;
  S += "<div id=\"app\" style=\"position:absolute;";
  S += F->VertScrollBar.Visible ? "overflow-x:hidden;overflow-y:auto;" : "overflow:hidden;";
  S += F->TransparentColor ? "left:0;right:0;bottom:0;margin: 0 auto;background-color:"
                           : "left:0;top:0;right:0;bottom:0;margin: 0 auto;background-color:";
  S += ColorToHtml(F->Color);
  S += "\" :style=\"{";
  if (F->TransparentColor) {
    S += "top:";
    S += N;
    S += "__top,";
  }
  S += "width:";
  S += N;
  S += "__wid,height:";
  S += N;
  S += "__hei}\" >\r\n";
}

void AppendFormMember(std::string& S, const std::string& N, const char* Suffix,
                      std::string_view Px) {
  S += N;
  S += Suffix;
  qxAppendJsonString(S, std::string(Px) + "px", true);
  S += ",\r\n";
}

std::string Decimal(int64_t V) {
  char B[24];
  return std::string(IntText(B, V));
}

// The page without exception handling; throws on any failure.
std::string BuildPage(TCustomForm* F, std::vector<TTimer*>& AHandedOver,
                      std::vector<TTimer*>& AIdle) {
  const TFixedTexts& X = Fixed();
  TPageBuilder P;
  P.Body.reserve(8192);
  P.Data.reserve(4096 + X.Prologue.size());
  P.Mount.reserve(2048);
  P.Methods.reserve(X.FirstMethods.size() + X.LastMethods.size() + 64);

  P.Body += HeadTemplate;
  std::string Extras;
  AppendExtras(F, Extras);

  // The property bag: "height" is read as qxGetProp reads it, "head" only from a Hint that is
  // an object from its first to its last character. Parsing the whole bag of a new session
  // costs more than the rest of the frame, so it is skipped when neither key can be in it
  // (a key is spelled literally or with \u escapes).
  const std::string& Hint = F->Hint;
  nlohmann::ordered_json Bag;
  if (Hint.find("\"head\"") != std::string::npos || Hint.find("\"height\"") != std::string::npos ||
      Hint.find("\\u") != std::string::npos)
    Bag = ReadPropertyBag(Hint);
  auto Member = [&Bag](const char* Name) -> const nlohmann::ordered_json* {
    if (!Bag.is_object())
      return nullptr;
    auto It = Bag.find(Name);
    return It == Bag.end() ? nullptr : &*It;
  };
  const bool Braced = !Hint.empty() && Hint.front() == '{' && Hint.back() == '}';

  P.Body += "<body style=\"background-color:";
  P.Body += ColorToHtml(F->TransparentColor ? F->TransparentColorValue : F->Color);
  P.Body += "\">\r\n";
  P.Body += ScriptTemplate;
  P.Body += FontLine;
  P.Body += Extras;
  if (const auto* Head = Braced ? Member("head") : nullptr) {
    if (Head->is_array()) {
      for (const auto& L : *Head) {
        P.Body += L.is_string() ? L.get_ref<const std::string&>() : qxJsonToText(L);
        P.Body += CRLF;
      }
    } else if (Head->is_string()) {
      P.Body += Head->get_ref<const std::string&>();
      P.Body += CRLF;
    }
  }
  AppendAppLine(F, P.Body);
  P.Body += DialogLines;

  const std::string& N = F->Name;
  std::string Height;
  if (const auto* H = Member("height"))
    Height = qxJsonToText(*H);
  if (Height.empty())
    Height = Decimal(F->Height);
  P.Data += X.Prologue;
  AppendFormMember(P.Data, N, "__top:", Decimal(F->Top));
  AppendFormMember(P.Data, N, "__wid:", Decimal(F->Width));
  AppendFormMember(P.Data, N, "__hei:", Height);

  P.Methods += X.FirstMethods;
  P.Mount += "mounted() {\r\nlet me=this;\r\n";

  for (int I = 0; I < F->ControlCount(); ++I)
    P.Control(F->Controls(I));

  for (int I = 0; I < F->ComponentCount(); ++I) {
    TComponent* C = F->Components(I);
    std::string_view Cls = C->ClassName();
    if (Cls == "TMainMenu")
      P.Menu(C);
    else if (Cls == "TTimer")
      if (auto* T = dynamic_cast<TTimer*>(C))
        P.Timer(T);
  }

  P.Data += X.HostData;
  if (F->OnHelp)
    P.Mount += X.ScrollReporter;
  if (F->OnMouseUp)
    P.Mount += X.ScreenReporter;
  if (!F->AlphaBlend) {
    const std::string Heart = N + "hearttimer";
    P.Mount += "let ";
    P.Mount += Heart;
    P.Mount += " = window.setInterval(function() {\r\n";
    const std::string& Body = X.HeartbeatBody;
    const size_t At = Body.find("HEART");
    P.Mount.append(Body, 0, At);
    P.Mount += Heart;
    P.Mount.append(Body, At + 5);
  }
  P.Mount += "},\r\n";
  P.Methods += X.LastMethods;

  std::string Page;
  Page.reserve(P.Body.size() + P.Data.size() + P.Mount.size() + P.Methods.size());
  Page += P.Body;
  Page += P.Data;
  Page += P.Mount;
  Page += P.Methods;
  AHandedOver = std::move(P.HandedOver);
  AIdle = std::move(P.Idle);
  return Page;
}

} // namespace

bool qxFormToHtml(TCustomForm* AForm, std::string& AOut) {
  std::vector<TTimer*> HandedOver, Idle;
  std::string Page;
  try {
    Page = BuildPage(AForm, HandedOver, Idle);
  } catch (const std::exception& E) {
    // The page is abandoned as a whole; the caller sends what AOut already held.
    WriteLog(std::string("qxFormToHtml: ") + AForm->Name + ": " + E.what());
    return false;
  }
  for (TTimer* T : HandedOver) {
    T->SetEnabled(false);
    T->DesignInfo = 1;
  }
  for (TTimer* T : Idle)
    T->DesignInfo = 0;
  AOut = std::move(Page);
  return true;
}

} // namespace tarvo
