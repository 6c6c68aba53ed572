// Routing of GET requests: path decoding, the static whitelist, redirects, and the sorting of a
// request into command, direct library call, app page or static file.
#pragma once

#include "AppLibraries.h"
#include "TextUtil.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// DecodeBraces, then JSUnescape, then the leading "/" removed.
std::string DecodeRequestPath(std::string_view APath);
// Whether a decoded path may be served as a static file.
bool IsWhitelisted(std::string_view ADecodedPath);
// In a command holding "mode":, the first occurrence of each long key becomes its short form.
void ApplyLongNames(std::string& APath);
// The first header line starting with "shuntflag:" (case-sensitive), read as a decimal integer.
int32_t ReadShuntFlag(const std::vector<std::string>& AHeaderLines);

// Limits on a command read from a request. They are checked while it is parsed, so no document
// past them is ever built, copied, written out or destroyed (each of those recurses over its
// depth), and parsing stays linear (members are found by a linear search as they are added).
struct TCommandLimits {
  static constexpr size_t MaxBytes = 1 << 20; // the request head's own limit
  static constexpr int MaxDepth = 64;
  static constexpr size_t MaxMembers = 1000; // per object, and elements per array
};
// Parses a command; false when it is not JSON or passes a limit.
bool ParseCommand(std::string_view AText, nlohmann::ordered_json& ACmd);

// A numeric member of a command, read strictly: a finite JSON number, or text in decimal as a
// page writes numbers ("-12", "340.5"; no blanks, exponent, "nan" or "inf"), within
// [AMin, AMax]. Anything else, like an absent member, throws std::out_of_range.
double ReadCommandNumber(const nlohmann::ordered_json& ACmd, std::string_view AName, double AMin,
                         double AMax);
// The same rounded to the nearest integer (halves to even), within [AMin, AMax].
int64_t ReadCommandInt(const nlohmann::ordered_json& ACmd, std::string_view AName, int64_t AMin,
                       int64_t AMax);

// A command (a decoded path "{...}") as the step trace shows it: what names the request (the
// kind, the session, the component, the event) and numbers other than values, every other
// member "***". Text that is no command shows as its length.
std::string CommandLogText(std::string_view ACommand);

// The bootstrap page: measures the browser and sends "init".
std::string BootstrapPage(std::string_view ADecodedPath, std::string_view AParams,
                          int32_t AShuntFlag);
// A new page's shunt flag: this instance's id, so that nginx sends every request of the tab
// here; milliseconds since the system started, modulo 10000, where no id is set yet.
int32_t NewShuntFlag();

} // namespace tarvo
