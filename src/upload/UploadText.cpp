/*
 * Turns request bytes into UTF-8 text, and text into HTML. Byte input that is not valid UTF-8 is
 * read one byte per Latin-1 character, both by BytesToText, which UrlFormDecode ends with, and by
 * NextChar, which HtmlEscape reads through. ResolveCharRefs checks each numeric reference's range
 * before anything is encoded, since the encoder used does no checking of its own.
 */
#include "UploadText.h"

#include <utf8.h>

#include <array>
#include <cstdint>

namespace tarvo {

namespace {

// The append does not validate, so callers pass only code points up to U+10FFFF that are not
// surrogates; ResolveCharRefs rejects the others before calling.
void AppendUtf8(std::string& Out, uint32_t ACode) {
  utf8::unchecked::append(ACode, std::back_inserter(Out));
}

// Next character of S at I, advancing I; a byte that starts no valid sequence is its own
// Latin-1 character, so escaping never fails on what a client sent.
uint32_t NextChar(std::string_view S, size_t& I) {
  auto It = S.begin() + static_cast<std::ptrdiff_t>(I);
  auto Start = It;
  uint32_t Code = 0;
  if (utf8::internal::validate_next(It, S.end(), Code) == utf8::internal::UTF8_OK) {
    I += static_cast<size_t>(It - Start);
    return Code;
  }
  // Only one byte is consumed on failure, so the next call starts again at the following byte.
  return static_cast<unsigned char>(S[I++]);
}

// The HTML 4 entity names of U+00A0 to U+00FF.
constexpr std::array<const char*, 96> Latin1Entities = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
    "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
    "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
    "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

} // namespace

std::string BytesToText(std::string_view ABytes) {
  if (utf8::is_valid(ABytes.begin(), ABytes.end()))
    return std::string(ABytes);
  std::string Out;
  // Each Latin-1 character takes one or two UTF-8 bytes, so twice the input size always suffices;
  // for example, the lone byte E4 becomes C3 A4.
  Out.reserve(ABytes.size() * 2);
  for (unsigned char C : ABytes)
    AppendUtf8(Out, C);
  return Out;
}

std::string ResolveCharRefs(std::string_view AText) {
  std::string Out;
  Out.reserve(AText.size());
  size_t I = 0;
  while (I < AText.size()) {
    // This needs at least one character after "&#", so a trailing "&#" is copied as written.
    if (AText[I] != '&' || I + 2 >= AText.size() || AText[I + 1] != '#') {
      Out += AText[I++];
      continue;
    }
    size_t J = I + 2;
    const bool Hex = AText[J] == 'x' || AText[J] == 'X';
    if (Hex)
      ++J;
    const size_t DigitsStart = J;
    uint32_t Code = 0;
    // Seven digits cover every code point; more only make an overflow possible.
    while (J < AText.size() && J - DigitsStart < 8) {
      const int V = HexValue(AText[J]);
      if (V < 0 || (!Hex && V > 9))
        break;
      Code = Code * (Hex ? 16 : 10) + static_cast<uint32_t>(V);
      ++J;
    }
    const bool Valid = J > DigitsStart && J < AText.size() && AText[J] == ';' && Code != 0 &&
                       Code <= 0x10FFFF && (Code < 0xD800 || Code > 0xDFFF);
    // Only the "&" is copied and scanning goes on from the next character, so in "&#&#65;" the
    // second reference still resolves to "A".
    if (!Valid) {
      Out += AText[I++];
      continue;
    }
    AppendUtf8(Out, Code);
    I = J + 1;
  }
  return Out;
}

std::string UrlFormDecode(std::string_view AText) {
  std::string Bytes;
  Bytes.reserve(AText.size());
  for (size_t I = 0; I < AText.size(); ++I) {
    const char C = AText[I];
    if (C == '+') {
      // Only a literal "+" becomes a space; "%2B" decodes to "+".
      Bytes += ' ';
    } else if (C == '%' && I + 2 < AText.size() && HexValue(AText[I + 1]) >= 0 &&
               HexValue(AText[I + 2]) >= 0) {
      Bytes += static_cast<char>(HexValue(AText[I + 1]) * 16 + HexValue(AText[I + 2]));
      I += 2;
    } else {
      Bytes += C;
    }
  }
  // Decoded bytes may form invalid UTF-8, as "%E4" does; that byte is then read as Latin-1 "ä".
  return BytesToText(Bytes);
}

std::string HtmlEscape(std::string_view AText) {
  std::string Out;
  Out.reserve(AText.size() + AText.size() / 4);
  // A tab or any other character resets this, so "a   b" gives "a &nbsp;&nbsp;b".
  bool AfterSpace = false;
  size_t I = 0;
  while (I < AText.size()) {
    const uint32_t Code = NextChar(AText, I);
    const bool Space = Code == ' ';
    switch (Code) {
    case '&':
      Out += "&amp;";
      break;
    case '<':
      Out += "&lt;";
      break;
    case '>':
      Out += "&gt;";
      break;
    case '"':
      Out += "&#34;";
      break;
    case '\'':
      Out += "&#39;";
      break;
    case '\t':
      Out += "&nbsp;";
      break;
    case '\n':
      Out += "\n<BR>";
      break;
    case ' ':
      Out += AfterSpace ? "&nbsp;" : " ";
      break;
    default:
      // For example, 228 gives index 68, which is "auml". Codes below 160 that reach the else
      // branch, 128 to 159 included, are written as plain UTF-8.
      if (Code >= 160 && Code <= 255) {
        Out += '&';
        Out += Latin1Entities[Code - 160];
        Out += ';';
      } else if (Code > 255) {
        Out += "&#" + std::to_string(Code) + ";";
      } else {
        AppendUtf8(Out, Code);
      }
    }
    AfterSpace = Space;
  }
  return Out;
}

} // namespace tarvo
