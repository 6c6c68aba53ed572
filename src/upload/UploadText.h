// Text rules of the POST handlers: how request bytes become text, URL form decoding, and the
// HTML escaping of the answer pages. Self-contained (standard library, utfcpp and the platform's
// Hex.h only), so the fuzz target can build it with another compiler.
#pragma once

#include "Hex.h"

#include <string>
#include <string_view>

namespace tarvo {

// The bytes unchanged when they are valid UTF-8; otherwise every byte read as the Latin-1
// character of its code.
std::string BytesToText(std::string_view ABytes);

// Resolves numeric character references (&#228; and &#xE4;) into UTF-8. A reference to NUL,
// a surrogate or a code beyond U+10FFFF, or one without its ";", stays as written.
std::string ResolveCharRefs(std::string_view AText);

// URL form decoding: "+" is a space, "%" and two hex digits one byte, anything else (a "%"
// without two hex digits included) stays; the bytes are then read as BytesToText does.
std::string UrlFormDecode(std::string_view AText);

// Text for an HTML page: & < > " ' become references, a tab "&nbsp;", a line feed is followed
// by "<BR>", every space after the first of a run becomes "&nbsp;", characters 160 to 255
// named references and larger ones "&#N;". Bytes that are not valid UTF-8 read as Latin-1.
std::string HtmlEscape(std::string_view AText);

} // namespace tarvo
