/*
 * Checks that qxFormToHtml turns a form and its controls into one HTML page driving a Vue app. The
 * checks cover the head, scripts and locale, body and app styling, nested control divs, data
 * members, mount lines, timers, handler reporters, renderer extras, and what happens on failure.
 * SetUp loads the fixture renderer libraries and each test gets a fresh Form1 from MakeForm. Page
 * renders and records a failed call; Has and ExpectOrder search the result. The form's Hint holds
 * a JSON property bag, read for locale, height and head lines.
 */
#include "PageGen.h"
#include "LogSinks.h"
#include "PageScript.h"
#include "PagesTestUtil.h"

#include <gtest/gtest.h>

namespace tarvo::test {
namespace {

class PageGen : public ::testing::Test {
protected:
  // Controls are drawn through these renderer libraries, so they must be loaded before any page is
  // made.
  void SetUp() override { LoadFixtureRenderers(); }

  // Still returns whatever Out holds when rendering fails; EXPECT_TRUE records the failure without
  // stopping the test.
  std::string Page(TCustomForm* F) {
    std::string Out;
    EXPECT_TRUE(qxFormToHtml(F, Out));
    return Out;
  }

  std::unique_ptr<TForm1> Form = MakeForm();
};

bool Has(const std::string& Page, std::string_view Text) {
  return Page.find(Text) != std::string::npos;
}

// Text positions must increase in this order.
void ExpectOrder(const std::string& Page, std::initializer_list<std::string_view> Texts) {
  // Each search starts just past the previous match, so the texts must appear in the given order
  // without overlapping. Example: for "a" then "b" in "ba", "a" is found at 1 and the search for
  // "b" from 2 fails.
  size_t Last = 0;
  for (std::string_view T : Texts) {
    const size_t At = Page.find(T, Last);
    // An ASSERT in a void helper returns only from the helper; the calling test goes on.
    ASSERT_NE(At, std::string::npos) << "missing or out of order: " << T;
    Last = At + T.size();
  }
}

TEST_F(PageGen, FormWithoutRenderedPartsIsAWholePage) {
  const std::string P = Page(Form.get());
  // The head uses bare CR line ends and ends in "\r\r\n"; bracketed placeholders such as
  // [!caption!] stay in the page as written.
  EXPECT_TRUE(
      P.starts_with("<!DOCTYPE html>\r<html lang=\"zh-CN\">\r\r<head>\r<meta charset=\"utf-8\">\r"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\r"
                    "<meta http-equiv=\"X-UA-Compatible\" content=\"ie=edge\">\r"
                    "<title>[!caption!]</title>\r</head>\r\r\n"));
  EXPECT_TRUE(
      P.ends_with("}\r\n}\r\n); \r\nqxFitWidth();\r\n</script>\r\n</body>\r\n</html>\r\n"));
  // Every script and the stylesheet carry ?v= with DistVersion, so these expected lines are built
  // rather than written out.
  const std::string V = "?v=" + DistVersion() + "\"";
  const std::string Scripts =
      "<script src=\"[!resource!]/vue.js" + V + " type=\"text/javascript\"></script>\r" +
      "<script src=\"[!resource!]/index.js" + V + " type=\"text/javascript\"></script>\r" +
      "<script src=\"[!resource!]/axios.min.js" + V + " type=\"text/javascript\"></script>\r" +
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"[!resource!]/theme-chalk/index.css" +
      V + " />\r\r\n";
  // Pieces from the body through the input-query dialog, the Vue data, mounted and methods; any
  // text may sit between two pieces.
  ExpectOrder(
      P,
      {"<body style=\"background-color:#F0F0F0\">\r\n", Scripts,
       "font-family:", "<div id=\"app\"",
       "\r\n<el-dialog :title=\"input_query_caption\" :visible.sync=\"input_query_visible\" "
       "@open=\"qxDialogOpen\" @opened=\"qxDialogOpened\" @closed=\"qxDialogClosed\" "
       "@keydown.native.tab=\"qxDialogTab\" >\r\n"
       "<el-form style=\"width:90%;padding-left:5%;\" @submit.native.prevent>\r\n"
       "<el-form-item :label=\"input_query_inputname\" >\r\n"
       "<el-input ref=\"input_query_input\" v-model=\"input_query_inputdefault\" "
       "autocomplete=\"off\" @keydown.enter.native=\"qxInputQueryEnter\"></el-input>\r\n"
       "</el-form-item>\r\n</el-form>\r\n<div slot=\"footer\" class=\"dialog-footer\">\r\n"
       "<el-button "
       "@click=\"input_query_visible=false\">{{input_query_cancelcaption}}</el-button>\r\n"
       "<el-button type=\"primary\" "
       "@click=\"processinputquery\">{{input_query_okcaption}}</el-button>\r\n"
       "</div>\r\n</el-dialog>\r\n"
       "<iframe id=\"id_iframe\" name=\"upload_iframe\" style=\"display:none;\"></iframe>\r\n"
       "</div>\r\n<script>\r\n",
       "axios.defaults.headers.common[\"tarvokey\"] = \"[!key!]\";\r\n",
       "Vue.prototype.qxsetcookie", "Vue.prototype.qxgetcookie", "Vue.prototype.procResp",
       "new Vue(\r\n{\r\nel: '#app',\r\ndata: function () {\r\nreturn {\r\n"
       "Form1__top:\"20px\",\r\nForm1__wid:\"300px\",\r\nForm1__hei:\"200px\",\r\n"
       "Form1__tab:{},\r\n"
       "input_query_visible:false,\r\ninput_query_caption:\"Input Query\",\r\n"
       "input_query_inputname:\"new\",\r\ninput_query_cancelcaption:\"Cancel\",\r\n"
       "input_query_okcaption:\"OK\",\r\ninput_query_inputdefault:\"\",\r\n"
       "input_query_method:\"processinputquery\",\r\nclientid:[!handle!],\r\n"
       "tarvokey:\"[!key!]\",\r\nshuntflag:[!shuntflag!]\r\n}\r\n},\r\nmounted() {\r\nlet me=this;\r\n"
       "qxKeys(me,\"Form1\");\r\nlet Form1hearttimer = window.setInterval(function() {\r\n",
       "qxHeartbeat()", "}, 200000);\r\n", "});\r\n},\r\nmethods: {\r\nToWebsite (e,n) {\r\n",
       "qxInputClick (e) {",
       "qxInputChange (e) {", "filterHandler(value, row, column) {\r\n", "qxInputSubmit (ipname) {",
       "qxInputSubmit0 (ipname) {", "qxnotify (caption,text) {",
       "qxevent (val,compname,compvalue,compevent,handle) {", "qxInputQueryEnter(e) {\r\n",
       "processinputquery(val) {\r\n",
       "},\r\nbeforeDestroy() {\r\n"});
  // Every line ends in CR LF; bare CRs only inside the two templates.
  for (size_t At = P.find('\n'); At != std::string::npos; At = P.find('\n', At + 1))
    ASSERT_EQ(P[At - 1], '\r') << P.substr(At > 60 ? At - 60 : 0, 60);
  // Without scroll or screen handlers the page reports neither.
  EXPECT_FALSE(Has(P, "\"_scroll\""));
  EXPECT_FALSE(Has(P, "\"_screen\""));
}

// The property bag's "locale" is the page's language and, but for Chinese (the default), that
// of the widgets' own texts; anything that is not a language tag leaves the default.
TEST_F(PageGen, LocaleSetsTheLanguageOfPageAndWidgets) {
  // The English widget locale script, expected between the theme stylesheet and the font style.
  const std::string English = "\r\n<script src=\"[!resource!]/locale/en.js?v=" + DistVersion() +
                              "\" type=\"text/javascript\"></script><script>ELEMENT.locale("
                              "ELEMENT.lang.en)</script>\r\n";
  // Hint is the form's property bag, Lang the expected html lang, and EnglishWidgets whether en.js
  // is loaded. JSON escapes in the value are decoded. Chinese tags keep the default widgets.
  // Empty, non-string, malformed or injected values, and a bag that does not parse, all fall back
  // to zh-CN.
  struct {
    const char* Hint;
    const char* Lang;
    bool EnglishWidgets;
  } const Cases[] = {
      {"", "zh-CN", false},
      {R"({"locale":"en"})", "en", true},
      {R"({"app":"todo","locale":"en-GB"})", "en-GB", true},
      {R"({"locale":"\u0064e"})", "de", true},
      {R"({"locale":"zh-TW"})", "zh-TW", false},
      {R"({"locale":"zh"})", "zh", false},
      {R"({"locale":""})", "zh-CN", false},
      {R"({"locale":5})", "zh-CN", false},
      {R"({"locale":"-en"})", "zh-CN", false},
      {R"({"locale":"en\"><script>alert(1)</script>"})", "zh-CN", false},
      {R"({"locale":"en us"})", "zh-CN", false},
      {R"({"locale":"en")", "zh-CN", false}, // no bag at all
  };
  for (const auto& C : Cases) {
    // Tags every failure in this loop with the Hint that caused it.
    SCOPED_TRACE(C.Hint);
    Form->Hint = C.Hint;
    const std::string P = Page(Form.get());
    EXPECT_TRUE(P.starts_with(std::string("<!DOCTYPE html>\r<html lang=\"") + C.Lang + "\">\r"))
        << P.substr(0, 40);
    EXPECT_EQ(Has(P, "locale/en.js"), C.EnglishWidgets);
    if (C.EnglishWidgets)
      ExpectOrder(P, {"/index.js", "/theme-chalk/index.css", English, "font-family:"});
  }
}

TEST_F(PageGen, AppLineFollowsScrollBarAndTopMode) {
  // While TransparentColor is off, Color sets both the body and the app div background.
  Form->Color = clRed;
  Form->TransparentColorValue = clBlue;
  std::string P = Page(Form.get());
  EXPECT_TRUE(Has(P, "<body style=\"background-color:#FF0000\">\r\n"));
  EXPECT_TRUE(Has(P,
                  "\r\n<div id=\"app\" style=\"position:absolute;overflow-x:hidden;overflow-y:auto;"
                  "left:0;top:0;right:0;bottom:0;margin: 0 auto;background-color:#FF0000\" "
                  ":style=\"{width:Form1__wid,height:Form1__hei}\" >\r\n"));

  // After both changes, the body takes TransparentColorValue (blue) while the app div keeps Color.
  // Overflow becomes hidden, and top moves from top:0 to the Form1__top binding.
  Form->TransparentColor = true;
  Form->VertScrollBar.Visible = false;
  P = Page(Form.get());
  EXPECT_TRUE(Has(P, "<body style=\"background-color:#0000FF\">\r\n"));
  EXPECT_TRUE(Has(P, "\r\n<div id=\"app\" style=\"position:absolute;overflow:hidden;"
                     "left:0;right:0;bottom:0;margin: 0 auto;background-color:#FF0000\" "
                     ":style=\"{top:Form1__top,width:Form1__wid,height:Form1__hei}\" >\r\n"));
}

TEST_F(PageGen, ControlsNestInBodyAndListOrder) {
  // Panel1 holds Button1 and Label1, while Edit1 sits directly on the form.
  auto* Panel = Make<TPanel>(Form.get(), "Panel1", Form.get());
  Make<TButton>(Form.get(), "Button1", Panel);
  Make<TLabel>(Form.get(), "Label1", Panel); // arrives later, listed first: no window of its own
  Make<TEdit>(Form.get(), "Edit1", Form.get());
  const std::string P = Page(Form.get());
  // Divs nest by parent at an indent of 8. Data members list children before their parent (Label1,
  // Button1, then Panel1). Label1 gets no mount line.
  ExpectOrder(P, {"</iframe>\r\n"
                  "        <div id=\"Panel1\">\r\n"
                  "        <div id=\"Label1\">\r\n"
                  "        <div id=\"Button1\">\r\n"
                  "        </div><!-- Button1 -->\r\n"
                  "        </div><!-- Panel1 -->\r\n"
                  "        <div id=\"Edit1\">\r\n"
                  "        </div><!-- Edit1 -->\r\n"
                  "</div>\r\n<script>\r\n",
                  "Form1__hei:\"200px\",\r\nForm1__tab:{},\r\n"
                  "                        Label1__cap:\"\",\r\n"
                  "                        Button1__cap:\"\",\r\n"
                  "                        Panel1__cap:\"\",\r\n"
                  "                        Edit1__cap:\"\",\r\n"
                  "input_query_visible:false,\r\n",
                  "let me=this;\r\nqxKeys(me,\"Form1\");\r\n"
                  "                        /* mount Button1 */\r\n"
                  "                        /* mount Panel1 */\r\n"
                  "                        /* mount Edit1 */\r\n"
                  "let Form1hearttimer"});
}

TEST_F(PageGen, ControlsFallBackToAncestorsOrAPlainBox) {
  std::vector<std::string> Reports;
  auto OldSink = MonitorSink;
  // Renderer reports are captured here; the old sink is put back before the checks.
  MonitorSink = [&Reports](std::string_view T) { Reports.emplace_back(T); };
  // TMyPanel and TMyButton have no renderer of their own, so they are expected to be drawn by
  // their ancestors' renderers.
  auto* Panel = Make<TMyPanel>(Form.get(), "MyPanel1", Form.get());
  Make<TButton>(Form.get(), "Button1", Panel);
  Make<TMyButton>(Form.get(), "MyButton1", Form.get());
  auto* NoEvent = Make<TNoEvent>(Form.get(), "NoEvent1", Form.get()); // its renderer lacks qxGetEvent
  // Without a usable renderer, NoEvent1 becomes a plain box at these bounds (left 5, top 6, 70 by
  // 80) holding its children, with no id or data member of its own.
  NoEvent->SetBounds(5, 6, 70, 80);
  Make<TButton>(Form.get(), "Button2", NoEvent);
  // The hidden control's box is expected with height 0 and display:none.
  Make<TNoEvent>(Form.get(), "NoEvent2", Form.get())->Visible = false;
  const std::string P = Page(Form.get());
  // A second page, so that the report count shows the message is given once across pages too.
  const std::string P2 = Page(Form.get());
  MonitorSink = OldSink;

  ExpectOrder(P, {"<div id=\"MyPanel1\">\r\n        <div id=\"Button1\">",
                  "<div id=\"MyButton1\">",
                  "        <div style=\"position:absolute;overflow:hidden;left:5px;top:6px;"
                  "width:70px;height:80px;\">\r\n        <div id=\"Button2\">\r\n"
                  "        </div><!-- Button2 -->\r\n        </div>\r\n",
                  "height:0px;display:none;\">"});
  EXPECT_FALSE(Has(P, "id=\"NoEvent1\""));
  EXPECT_FALSE(Has(P, "NoEvent1__cap"));
  // Once per class, however many controls and pages.
  EXPECT_EQ(Reports, (std::vector<std::string>{"[Renderer] no renderer for class TNoEvent nor its "
                                               "ancestors: its controls are shown in a plain box"}));
  // Extras look at owned components, wherever they sit.
  EXPECT_TRUE(Has(P, "extra TButton Button1"));
}

// Names of the form's members: a form without a name still gets members the page's Vue serves
// (a leading "__" it would not), so it keeps its size and its centring.
TEST_F(PageGen, NamelessFormGetsMembersVueServes) {
  // With no name, the members take the prefix qxForm instead of an empty one.
  Form->Name.clear();
  const std::string P = Page(Form.get());
  EXPECT_TRUE(Has(P, ":style=\"{width:qxForm__wid,height:qxForm__hei}\""));
  EXPECT_TRUE(Has(P, "qxForm__wid:\"300px\","));
  // "\n__wid" would be a member with an empty form name at the start of a line.
  EXPECT_FALSE(Has(P, "\n__wid"));
}

// Keys the form handles come from data members, so that handlers can change them: the page has
// one key listener whatever its buttons say, and the form's member __tab holds the tab order of
// every control that has one, at any depth, under a name the page can use.
TEST_F(PageGen, TabOrderIsAFormMemberAndKeysOneListener) {
  auto* Panel = Make<TMyPanel>(Form.get(), "MyPanel1", Form.get());
  auto* Ok = Make<TButton>(Form.get(), "ButtonOk", Form.get());
  Make<TButton>(Form.get(), "ButtonPlain", Form.get());
  auto* Edit = Make<TEdit>(Form.get(), "Edit1", Panel);
  auto* Odd = Make<TButton>(Form.get(), "x'y", Form.get());
  Ok->Default = true;
  // Page numbers are TabOrder plus one: ButtonOk 0 gives 1 and Edit1 2 gives 3. Edit1 is listed
  // though it sits inside MyPanel1. "x'y", whose name holds a quote, is left out.
  Ok->TabOrder = 0;
  Edit->TabOrder = 2;
  Odd->TabOrder = 1;
  const std::string P = Page(Form.get());
  ExpectOrder(P, {"function qxKeys(me, form) {", "Form1__tab:{\"Edit1\":3,\"ButtonOk\":1},\r\n",
                  "mounted() {\r\nlet me=this;\r\n", "qxKeys(me,\"Form1\");\r\n"});
  EXPECT_FALSE(Has(P, "x'y\":"));
  // The first and last matches coincide, so there is at most one keydown listener.
  EXPECT_EQ(P.find("addEventListener(\"keydown\""), P.rfind("addEventListener(\"keydown\""));
  // With no control left with a non-negative tab order, the member is an empty object.
  Ok->TabOrder = -1;
  Edit->TabOrder = -1;
  EXPECT_TRUE(Has(Page(Form.get()), "Form1__tab:{},\r\n"));
}

TEST_F(PageGen, EmbeddedFormClassIsDrawnByTheFormRenderer) {
  // A nested form class is drawn as a div holding its controls, like a panel.
  auto* Inner = Make<TForm2>(Form.get(), "Form2", Form.get());
  Make<TButton>(Form.get(), "Button1", Inner);
  const std::string P = Page(Form.get());
  ExpectOrder(P, {"        <div id=\"Form2\">\r\n        <div id=\"Button1\">\r\n"
                  "        </div><!-- Button1 -->\r\n        </div><!-- Form2 -->\r\n"});
}

TEST_F(PageGen, ExtrasOncePerRendererThenHeadLines) {
  Make<TEdit>(Form.get(), "Edit1", Form.get());
  Make<TButton>(Form.get(), "Button1", Form.get());
  Make<TButton>(Form.get(), "Button2", Form.get());
  Make<TMyButton>(Form.get(), "MyButton1", Form.get());
  // Head lines from the bag are expected after the renderer extras and before the app div.
  Form->Hint = R"({"head":["<meta name=\"a\">","<link rel=\"b\">"]})";
  const std::string P = Page(Form.get());
  // Table order (qxtbutton before qxtedit), the first button of the form, indented by 4; a
  // line that an earlier renderer gave already is left out.
  ExpectOrder(P, {"outline-offset:1px}</style>\r\n"
                  "    <!-- extra TButton Button1 -->\r\n"
                  "    <!-- shared -->\r\n"
                  "    <!-- extra TEdit Edit1 -->\r\n"
                  "<meta name=\"a\">\r\n<link rel=\"b\">\r\n"
                  "<div id=\"app\""});
  // Only the first button gets its extra, and a derived class drawn by the TButton renderer adds
  // none.
  EXPECT_FALSE(Has(P, "extra TButton Button2"));
  EXPECT_FALSE(Has(P, "extra TMyButton"));
  EXPECT_EQ(P.find("<!-- shared -->"), P.rfind("<!-- shared -->"));
}

TEST_F(PageGen, PropertyBagHeightAndHead) {
  // Height is taken from a string or a number, and also through an escaped key. An empty value,
  // text that is not JSON, or a truncated bag keeps MakeForm's 200.
  struct TCase {
    const char* Hint;
    const char* Hei;
    bool Head;
  } Cases[] = {
      {R"({"height":"480","head":["<meta x>"]})", "Form1__hei:\"480px\",", true},
      {R"({"height":480})", "Form1__hei:\"480px\",", false},
      {R"({"\u0068eight":"480"})", "Form1__hei:\"480px\",", false},
      {R"({"height":""})", "Form1__hei:\"200px\",", false},
      {"not json {\"height\":\"480\"}", "Form1__hei:\"200px\",", false},
      {R"({"head":["<meta x>"],)", "Form1__hei:\"200px\",", false},
      // Parses for "height", but "head" is read only from a Hint that is braced end to end.
      {R"( {"height":"480","head":["<meta x>"]})", "Form1__hei:\"480px\",", false},
  };
  for (const TCase& C : Cases) {
    Form->Hint = C.Hint;
    const std::string P = Page(Form.get());
    EXPECT_TRUE(Has(P, C.Hei)) << C.Hint;
    EXPECT_EQ(Has(P, "<meta x>\r\n"), C.Head) << C.Hint;
  }
}

TEST_F(PageGen, TimersMoveIntoThePageOnce) {
  auto* Running = Make<TTimer>(Form.get(), "Timer1");
  // Timer1 runs every 1500 ms, Timer2 is stopped with DesignInfo 7, and Timer3 has an interval of
  // 0.
  Running->SetInterval(1500);
  auto* Stopped = Make<TTimer>(Form.get(), "Timer2");
  Stopped->SetEnabled(false);
  Stopped->DesignInfo = 7;
  auto* Zero = Make<TTimer>(Form.get(), "Timer3");
  Zero->SetInterval(0);

  std::string P = Page(Form.get());
  // The running timer becomes a browser setInterval that sends an event request for Timer1 every
  // 1500 ms, placed just before the heartbeat.
  EXPECT_TRUE(
      Has(P, "\r\nif (this.Timer1__tmr != null) {clearInterval(Timer1__tmr);Timer1__tmr=null};\r\n"
             "Timer1__tmr = window.setInterval(function() {\r"
             "axios.get('{\"m\":\"event\",\"i\":[!handle!],\"c\":\"Timer1\"}',"
             "{headers:{shuntflag:[!shuntflag!]}})\r"
             ".then(resp =>{me.procResp(resp.data);  })\r}, 1500);\r\nlet Form1hearttimer"));
  EXPECT_FALSE(Has(P, "Timer2"));
  // An interval of 0 never fires; the page does not hammer the server with it either.
  EXPECT_FALSE(Has(P, "Timer3"));
  // Rendering turns the server-side timer off and marks it with DesignInfo 1; the stopped timer's
  // 7 is reset to 0.
  EXPECT_FALSE(Running->Enabled());
  EXPECT_EQ(Running->DesignInfo, 1);
  EXPECT_EQ(Stopped->DesignInfo, 0);

  // The browser drives it now; the next page has no timer script.
  P = Page(Form.get());
  EXPECT_FALSE(Has(P, "__tmr"));
  // On the next page the marker drops back to 0.
  EXPECT_EQ(Running->DesignInfo, 0);
}

TEST_F(PageGen, ReportersFollowTheFormsHandlers) {
  // With AlphaBlend on, the page has neither heartbeat nor scroll and screen reporters.
  Form->AlphaBlend = true;
  std::string P = Page(Form.get());
  EXPECT_FALSE(Has(P, "hearttimer = "));
  EXPECT_FALSE(Has(P, "\"_scroll\""));
  EXPECT_FALSE(Has(P, "\"_screen\""));

  Form->AlphaBlend = false;
  // With these two handlers set, the scroll and screen reporters and the orientation listener come
  // before the heartbeat, and the visibilitychange listener comes after it.
  Form->OnHelp = [](uint16_t, intptr_t, bool&) { return false; };
  Form->OnMouseUp = [](TObject*, TMouseButton, TShiftState, int, int) {};
  P = Page(Form.get());
  ExpectOrder(P, {"let me=this;\r\n", "window.addEventListener('scroll'", "\"_scroll\"",
                  "\"_screen\"", "addEventListener(\"orientationchange\"",
                  "let Form1hearttimer = window.setInterval(function() {\r\n",
                  "qxHeartbeat()", "}, 200000);\r\n", "\"visibilitychange\"",
                  "});\r\n},\r\nmethods: {"});
}

TEST_F(PageGen, MainMenuGivesHeadTailAndDataButNoMount) {
  // Made without a parent, yet a div follows Button1 and a data member is added, but there is no
  // mount line.
  Make<TMainMenu>(Form.get(), "MainMenu1");
  Make<TButton>(Form.get(), "Button1", Form.get());
  const std::string P = Page(Form.get());
  ExpectOrder(P, {"        </div><!-- Button1 -->\r\n        <div id=\"MainMenu1\">\r\n"
                  "        </div><!-- MainMenu1 -->\r\n</div>\r\n<script>",
                  "                        Button1__cap:\"\",\r\n"
                  "                        MainMenu1__cap:\"\",\r\n"});
  EXPECT_FALSE(Has(P, "mount MainMenu1"));
}

TEST_F(PageGen, FailureLeavesOutputAndTimersAlone) {
  auto* Timer = Make<TTimer>(Form.get(), "Timer1");
  Timer->DesignInfo = 5;
  // The bad controls have no owner and are parented to the form, then deleted after each round so
  // that each render sees only one of them.
  for (auto* Bad : std::initializer_list<TControl*>{Make<TBadJson>(nullptr, "Bad1"),
                                                    Make<TThrower>(nullptr, "Thrower1"),
                                                    Make<TUnended>(nullptr, "Unended1")}) {
    Bad->SetParent(Form.get());
    // Preset so the check can show a failed render leaves Out unchanged. The timer also keeps its
    // Enabled state and DesignInfo 5, unlike a successful render in TimersMoveIntoThePageOnce.
    std::string Out = "previous";
    EXPECT_FALSE(qxFormToHtml(Form.get(), Out)) << Bad->Name;
    EXPECT_EQ(Out, "previous");
    EXPECT_TRUE(Timer->Enabled());
    EXPECT_EQ(Timer->DesignInfo, 5);
    delete Bad;
  }
}

TEST_F(PageGen, FailingChildDropsItselfAndLaterSiblings) {
  auto* Panel = Make<TPanel>(Form.get(), "Panel1", Form.get());
  Make<TButton>(Form.get(), "Button1", Panel);
  Make<TThrower>(Form.get(), "Thrower1", Panel); // fails after its head line
  Make<TButton>(Form.get(), "Button2", Panel);
  Make<TEdit>(Form.get(), "Edit1", Form.get());
  const std::string P = Page(Form.get());
  // Panel1 still closes and Edit1 still follows, but only Button1 and Panel1 get data members.
  ExpectOrder(P, {"        <div id=\"Panel1\">\r\n        <div id=\"Button1\">\r\n"
                  "        </div><!-- Button1 -->\r\n        </div><!-- Panel1 -->\r\n"
                  "        <div id=\"Edit1\">\r\n",
                  "                        Button1__cap:\"\",\r\n"
                  "                        Panel1__cap:\"\",\r\n"});
  EXPECT_FALSE(Has(P, "Thrower1"));
  EXPECT_FALSE(Has(P, "Button2"));
}

} // namespace
} // namespace tarvo::test
