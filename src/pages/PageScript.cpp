#include "PageScript.h"

#include "PageTemplates.h"
#include "TextUtil.h"

namespace tarvo {

namespace {
// Texts whose designed lines are broken by a lone CR are one page line each: their file's lines
// joined by CR, then CR LF.
std::string CrLine(std::string_view AFile) {
  return CrJoined(AFile) + "\r\n";
}

// Pages name the library files with the version of their contents, so that browsers can keep
// them for good.
std::string Versioned(std::string AText) {
  constexpr std::string_view Mark = "[!ver!]";
  for (size_t P = AText.find(Mark); P != std::string::npos; P = AText.find(Mark, P))
    AText.replace(P, Mark.size(), DistVersion());
  return AText;
}

// Element sets no body font, and the browser default serif looks broken next to its widgets.
std::string FontLine(std::string_view ACss) {
  if (ACss.ends_with('\n'))
    ACss.remove_suffix(1);
  std::string Line = "<style>";
  Line += ACss;
  Line += "</style>\r\n";
  return Line;
}
} // namespace

// The files under templates/. Prologue.js: a page written over this one with document.write
// runs in the same window, whose intervals keep running, so every interval is recorded (once
// per window) and procResp stops the old page's timers and heartbeat before it writes the next
// page; commands travel as the request path, where escape() keeps values intact through the
// router's decoding, and "/" is encoded too so that no "." or ".." path segment can form.
// ScreenReporter.js: os() comes from the bootstrap page this page was written over; an exported
// page has none. HeartbeatBody.js completes the heartbeat's first line
// "let <N>hearttimer = window.setInterval(function() {"; a third of the session's lifetime
// apart, so that a late or lost one still leaves it alive; a 404 for a session that is gone
// stops it, with every other interval.
const TPageTexts& PageTexts() {
  using namespace templates;
  static const TPageTexts T{
      CrLine(HeadHtml),       Versioned(CrLine(ScriptsHtml)),
      FontLine(BaseCss),      CrLf(DialogHtml),
      CrLf(PrologueJs),       CrLf(HostDataJs),
      CrLf(FirstMethodsJs),   CrLf(LastMethodsJs),
      CrLf(ScrollReporterJs), CrLf(ScreenReporterJs),
      CrLf(HeartbeatBodyJs),
  };
  return T;
}

const std::string& DistVersion() {
#ifdef TARVO_DIST_VERSION
  static const std::string V = TARVO_DIST_VERSION;
#else
  static const std::string V = "0";
#endif
  return V;
}

} // namespace tarvo
