// The host's own text codings: request paths, reply bodies and the page's client kind.
// Text is UTF-8; a byte that is not part of valid UTF-8 is read as the Latin-1 character
// of that code, as in the SDK's codings (TextCodings.h).
#pragma once

#include "TextCodings.h"

#include <string>
#include <string_view>

namespace tarvo {

// --- Request paths ------------------------------------------------------------------------

// "%7B", "%7D" and "%22" (upper-case hex only) become "{", "}" and '"'.
std::string DecodeBraces(std::string_view S);
// Per UTF-16 unit: ASCII letters and digits stay, units up to 255 give "%XX", larger ones
// "%uXXXX" (upper-case hex).
std::string EscapeJS(std::string_view S);

// --- Reply bodies -------------------------------------------------------------------------

// Letters, digits and ! $ ' ( ) * - . _ @ stay, a space becomes "+", every other byte of the
// UTF-8 text "%XX" (upper-case hex).
std::string UrlEncode(std::string_view S);
// "+" gives a space, "%%" a "%", "%XX" that byte; other bytes are copied. Throws
// std::invalid_argument on "%" not followed by two hex digits.
std::string UrlDecode(std::string_view S);
// UrlEncode, except that spaces and "+" pass unchanged and the text "[&&&]" becomes "+".
// The browser reads the result with decodeURIComponent.
std::string EncodeReply(std::string_view S);
// UrlDecode (so a "+" reads back as a space); throws as UrlDecode does.
std::string DecodeReply(std::string_view S);
// Appends EncodeReply of the literal that qxAppendJsonString(S) writes, in one pass: the body of
// an answer is written this way without building its JSON text first.
void qxAppendEncodedJsonString(std::string& Out, std::string_view S);

// --- Dates, input -------------------------------------------------------------------------


// The client kind sent by the page (1 PC, 2 Android, 3 phone, 4 tablet, other) as the shift
// state passed to a mouse-up handler: ssAlt, ssCtrl, ssLeft, ssRight, ssShift.
TShiftState OsShift(int AKind);

} // namespace tarvo
