// Text codings shared by the host, the renderers and the apps: Unicode, the browser's
// unescape, the form's property bag, cookies, colours and JSON helpers. The host's own codings
// (request paths, reply bodies) are in its HostCodings.h.
// Text is UTF-8 everywhere; a byte that is not part of valid UTF-8 is read as the Latin-1
// character of that code.
#pragma once

#include "Forms.h"

#include <nlohmann/json_fwd.hpp>

#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tarvo {

// --- Unicode ------------------------------------------------------------------------------

// S as valid UTF-8: every byte that is not part of a valid sequence becomes the character
// U+0000..U+00FF of its code.
TARVO_API std::string qxUtf8(std::string_view S);
// The UTF-16 units of S, read as qxUtf8 does.
TARVO_API std::u16string qxUtf8ToUtf16(std::string_view S);
// UTF-16 text given as bytes, two a unit in the given order, as UTF-8. A surrogate pair gives
// its character; a lone surrogate, and an odd byte at the end, give U+FFFD.
TARVO_API std::string qxUtf16BytesToUtf8(std::string_view ABytes, bool ABigEndian);

// The value of a hexadecimal digit (either case); -1 for any other character.
constexpr int qxHexValue(char32_t C) {
  if (C >= '0' && C <= '9')
    return static_cast<int>(C - '0');
  if (C >= 'A' && C <= 'F')
    return static_cast<int>(C - 'A' + 10);
  if (C >= 'a' && C <= 'f')
    return static_cast<int>(C - 'a' + 10);
  return -1;
}

// --- Request paths ------------------------------------------------------------------------

// The inverse of the browser's escape(): "%XX" gives U+00XX, "%uXXXX" one UTF-16 unit (a
// high and low surrogate pair joins into one character, a lone surrogate gives U+FFFD).
// Malformed escapes are dropped; a trailing "%" is dropped.
TARVO_API std::string JSUnescape(std::string_view S);


// --- Property bag (a form's Hint holding one JSON object) -----------------------------------

// The bag read for qxGetProp/qxSetProp: Hint when it is not empty, contains "}" and parses as
// an object; otherwise an empty object.
TARVO_API nlohmann::ordered_json ReadPropertyBag(const std::string& Hint);
// The bag read for cookies: Hint when it starts with "{", ends with "}" and parses as an
// object; otherwise an empty object.
TARVO_API nlohmann::ordered_json ReadBracedPropertyBag(const std::string& Hint);

// The member's value as text (see qxJsonToText); empty when there is no such member.
TARVO_API std::string qxGetProp(TCustomForm* AForm, std::string_view AName);
// Removes the member, then appends it as a string, so a set member moves to the end. Hint
// becomes the bag's compact JSON; a malformed Hint is replaced.
TARVO_API void qxSetProp(TCustomForm* AForm, std::string_view AName, std::string_view AValue);

// qxSetProp for each pair in turn, with one read and one write of the bag.
TARVO_API void qxSetProps(TCustomForm* AForm,
                          std::span<const std::pair<std::string, std::string>> AProps);

// Sets the bag's "_cookies" to the pairs of a Cookie header ("a=1; b=2"), in order; a
// repeated name is kept twice in the text. A segment without "=" does not end a name: the
// name then runs across the ";" to the next "=".
TARVO_API void ParseCookies(TCustomForm* AForm, std::string_view ACookies);

// Joins two JSON object texts into one. A text longer than 6 characters counts as present;
// when only one is present that one is the result, when neither is, A.
TARVO_API std::string MergeJsonText(std::string_view A, std::string_view B);

// --- Dates, input, colours ----------------------------------------------------------------



// "#RRGGBB" in upper-case hex; a system colour gives its current value.
TARVO_API std::string ColorToHtml(TColor AColor);

// --- JSON helpers ---------------------------------------------------------------------------

// Compact JSON, non-ASCII written as UTF-8; invalid UTF-8 in strings gives U+FFFD rather
// than an exception.
TARVO_API std::string qxDump(const nlohmann::ordered_json& J);
// The same, indented by two spaces (configuration files).
TARVO_API std::string qxDumpIndented(const nlohmann::ordered_json& J);

// Appends S as a JSON string literal, escaped as qxDump escapes (invalid bytes read as
// Latin-1). With AForScript the literal may also stand inside a <script> element: "</"
// becomes "<\/", "<!--" becomes "\u003C!--", and U+2028 and U+2029 are escaped.
TARVO_API void qxAppendJsonString(std::string& Out, std::string_view S, bool AForScript = false);
// S as a JSON string literal, quotes included, safe inside a <script> element.
TARVO_API std::string qxJsonString(std::string_view S);
// Appends V in decimal without a temporary string: page writers do this for every member.
inline void qxAppendInt(std::string& AOut, int64_t AValue) {
  char Buf[24];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, AValue);
  AOut.append(Buf, R.ptr);
}

// The first member of Obj whose name equals Name, ASCII letters compared without case;
// nullptr when there is none or Obj is not an object.
TARVO_API const nlohmann::ordered_json* qxFindMember(const nlohmann::ordered_json& Obj,
                                                     std::string_view Name);
// A value as text: strings as they are, numbers as their shortest decimal text (1920,
// 1.25), booleans "true"/"false", null empty, arrays and objects as compact JSON.
TARVO_API std::string qxJsonToText(const nlohmann::ordered_json& V);

// Late-bound reads of a command member (name compared without case). An absent or null
// member throws std::out_of_range; a value that cannot convert throws std::invalid_argument.
TARVO_API std::string qxReadText(const nlohmann::ordered_json& Obj, std::string_view Name);
// Integers as they are; floats round to nearest (halves to even); numeric text is read
// as a number; booleans give 1 and 0.
TARVO_API int64_t qxReadInt(const nlohmann::ordered_json& Obj, std::string_view Name);
TARVO_API double qxReadFloat(const nlohmann::ordered_json& Obj, std::string_view Name);

} // namespace tarvo
