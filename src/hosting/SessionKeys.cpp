/*
 * Makes and checks the keys that identify sessions. EnsureSessionKey gives a form 32 lowercase hex
 * digits from random bytes, once. HeaderValue finds a named header in raw header lines, and
 * SessionKeyMatches and FindSessionForm use it with SessionKeyEquals to accept a form only when
 * the key sent equals its own. RedactSessionKeys masks such keys in text bound for a log.
 */
#include "SessionKeys.h"

#include "TextCodings.h"

#include <algorithm>

namespace tarvo {

namespace {
constexpr size_t KeyBytes = 16;
constexpr std::string_view KeyHeader = "tarvokey";

std::string_view TrimBlanks(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t'))
    S.remove_prefix(1);
  // A trailing CR is trimmed as well, since a header line may keep the CR of its CR LF ending.
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t' || S.back() == '\r'))
    S.remove_suffix(1);
  return S;
}
} // namespace

void EnsureSessionKey(TCustomForm* AForm) {
  if (!AForm->SessionKey.empty())
    return;
  unsigned char Bytes[KeyBytes];
  qxRandomBytes(Bytes, sizeof Bytes);
  static constexpr char Hex[] = "0123456789abcdef";
  std::string Key(2 * KeyBytes, '0');
  for (size_t I = 0; I < KeyBytes; ++I) {
    // High nibble first: byte 0xA7 gives "a7".
    Key[2 * I] = Hex[Bytes[I] >> 4];
    Key[2 * I + 1] = Hex[Bytes[I] & 15];
  }
  AForm->SessionKey = std::move(Key);
}

std::string_view HeaderValue(const std::vector<std::string>& AHeaderLines, std::string_view AName) {
  for (const std::string& Line : AHeaderLines) {
    // The colon must follow the name directly: "tarvokey: x" matches and "tarvokey : x" does not.
    // A line no longer than the name is skipped.
    if (Line.size() <= AName.size() || Line[AName.size()] != ':' ||
        !SameText(std::string_view(Line).substr(0, AName.size()), AName))
      continue;
    return TrimBlanks(std::string_view(Line).substr(AName.size() + 1));
  }
  return {};
}

bool SessionKeyMatches(const TCustomForm* AForm, const std::vector<std::string>& AHeaderLines) {
  return SessionKeyEquals(AForm, HeaderValue(AHeaderLines, KeyHeader));
}

bool SessionKeyEquals(const TCustomForm* AForm, std::string_view Sent) {
  const std::string& Key = AForm->SessionKey;
  // A form with no key yet, or a key of any other length, matches nothing, whatever is sent.
  if (Key.size() != 2 * KeyBytes || Sent.size() != Key.size())
    return false;
  // Every byte is compared whatever the first difference, so the time taken tells nothing of
  // how much of a guess was right.
  unsigned Diff = 0;
  for (size_t I = 0; I < Key.size(); ++I)
    Diff |= static_cast<unsigned char>(Key[I]) ^ static_cast<unsigned char>(Sent[I]);
  return Diff == 0;
}

void RedactSessionKeys(std::string& AText) {
  constexpr size_t KeyDigits = 2 * KeyBytes;
  auto IsHex = [](char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f'); };
  // The search resumes one past each hit. The replacement keeps the text's length, so positions
  // already passed stay valid.
  for (size_t At = AText.find(KeyHeader); At != std::string::npos;
       At = AText.find(KeyHeader, At + 1)) {
    // The key follows within a few quotes, brackets and escapes: tarvokey:"…", ["tarvokey"] = "…"
    const size_t Limit = std::min(AText.size(), At + KeyHeader.size() + 12);
    size_t P = At + KeyHeader.size();
    while (P < Limit && !IsHex(AText[P]))
      ++P;
    size_t End = P;
    while (End < AText.size() && IsHex(AText[End]))
      ++End;
    if (End - P == KeyDigits)
      AText.replace(P, KeyDigits, KeyDigits, '*');
  }
}

TCustomForm* FindSessionForm(int64_t AHandle, const std::vector<std::string>& AHeaderLines) {
  TCustomForm* Form = FindFormByHandle(AHandle);
  return Form && SessionKeyMatches(Form, AHeaderLines) ? Form : nullptr;
}

} // namespace tarvo
