// The fixed texts of a generated page (embedded from templates/): the head and script templates,
// the input-query dialog, and the host's script (prologue, data members, methods, reporters,
// heartbeat). Lines end in CR LF; the templates keep their inner CR-only breaks.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

struct TPageTexts {
  std::string HeadTemplate;   // one line with inner CR breaks
  std::string ScriptTemplate; // one line with inner CR breaks
  std::string FontLine;
  std::string DialogLines;  // the dialog's eleven lines and the upload frame
  std::string Prologue;     // "</div>", "<script>", the prototypes, up to "return {"
  std::string HostData;     // the host data members, closing the data function
  std::string FirstMethods; // "methods: {" and the first six host methods
  std::string LastMethods;  // the last three host methods to "</html>"
  std::string ScrollReporter;
  std::string ScreenReporter;
  std::string HeartbeatBody; // after the heartbeat's first line
};

const TPageTexts& PageTexts();

// The version of the page libraries in dist/ (a hash of their contents), which pages put in the
// libraries' URLs as ?v=.
const std::string& DistVersion();

} // namespace tarvo
