// The form's property bag (one JSON object in its Hint), the cookies kept in it, and the
// joining of two object texts.
#include "TextCodings.h"

#include "TextCodingsDetail.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace tarvo {

using codings::AsValidUtf8;
using codings::Trim;
using nlohmann::ordered_json;

namespace {

bool IsContinuation(char C) {
  return (static_cast<unsigned char>(C) & 0xC0) == 0x80;
}

size_t Utf16Length(std::string_view ValidUtf8) {
  size_t N = 0;
  for (char C : ValidUtf8)
    N += !IsContinuation(C) + (static_cast<unsigned char>(C) >= 0xF0);
  return N;
}

TCustomForm* Checked(TCustomForm* AForm) {
  if (!AForm)
    throw std::invalid_argument("property bag of a null form");
  return AForm;
}

ordered_json ParseObject(const std::string& Text) {
  std::string Buf;
  std::string_view V = AsValidUtf8(Text, Buf);
  ordered_json J = ordered_json::parse(V, nullptr, false);
  return J.is_object() ? std::move(J) : ordered_json::object();
}

bool HasBrace(const std::string& Hint) {
  return Hint.find('}') != std::string::npos;
}
bool IsBraced(const std::string& Hint) {
  return !Hint.empty() && Hint.front() == '{' && Hint.back() == '}';
}

// The bag last read or written, by its exact text. A new session's bag is read and set several
// times in a row (init, cookies, the app's first handlers); parsing it each time cost a quarter
// of the session. A kept bag is exactly what parsing its text gives: a written bag parses back
// to itself (strings are valid UTF-8, numbers finite, names unique) except for repeated cookie
// names, which ParseCookies merges in the kept bag as parsing does.
struct TBagCache {
  std::string Text;
  ordered_json Bag;
  bool Valid = false;
};
thread_local TBagCache BagCache;

// Makes the cache hold the bag of Hint as AAccepts and ParseObject read it.
void LoadBag(const std::string& Hint, bool (*AAccepts)(const std::string&)) {
  TBagCache& C = BagCache;
  const bool Accepted = AAccepts(Hint);
  if (C.Valid && Accepted && C.Text == Hint)
    return;
  C.Valid = false;
  C.Bag = Accepted ? ParseObject(Hint) : ordered_json::object();
  if (Accepted) {
    C.Text = Hint;
    C.Valid = true;
  }
}

const ordered_json& CachedBag(const std::string& Hint, bool (*AAccepts)(const std::string&)) {
  LoadBag(Hint, AAccepts);
  return BagCache.Bag;
}

// The bag of AForm's Hint for a change, held in the cache; WriteBag writes it back. Until then
// the cache counts as empty, so a failure in between leaves no bag that differs from its text.
ordered_json& BagForChange(TCustomForm* AForm, bool (*AAccepts)(const std::string&)) {
  LoadBag(Checked(AForm)->Hint, AAccepts);
  BagCache.Valid = false;
  return BagCache.Bag;
}

void WriteBag(TCustomForm* AForm) {
  TBagCache& C = BagCache;
  AForm->Hint = qxDump(C.Bag);
  C.Text = AForm->Hint;
  C.Valid = true;
}

void SetMember(ordered_json& Bag, std::string_view AName, std::string_view AValue) {
  std::string Name = qxUtf8(AName);
  Bag.erase(Name);
  Bag[std::move(Name)] = qxUtf8(AValue);
}

} // namespace

ordered_json ReadPropertyBag(const std::string& Hint) {
  return CachedBag(Hint, HasBrace);
}

ordered_json ReadBracedPropertyBag(const std::string& Hint) {
  return CachedBag(Hint, IsBraced);
}

std::string qxGetProp(TCustomForm* AForm, std::string_view AName) {
  const ordered_json& Bag = CachedBag(Checked(AForm)->Hint, HasBrace);
  auto It = Bag.find(AName);
  return It == Bag.end() ? std::string() : qxJsonToText(*It);
}

// The name-then-value order is the shared plug-in signature.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void qxSetProp(TCustomForm* AForm, std::string_view AName, std::string_view AValue) {
  SetMember(BagForChange(AForm, HasBrace), AName, AValue);
  WriteBag(AForm);
}

void qxSetProps(TCustomForm* AForm, std::span<const std::pair<std::string, std::string>> AProps) {
  ordered_json& Bag = BagForChange(AForm, HasBrace);
  for (const auto& [Name, Value] : AProps)
    SetMember(Bag, Name, Value);
  WriteBag(AForm);
}

void ParseCookies(TCustomForm* AForm, std::string_view ACookies) {
  ordered_json Cookies = ordered_json::object();
  // The object's own insert merges equal names; the vector underneath keeps both.
  auto& Pairs =
      static_cast<ordered_json::object_t::Container&>(Cookies.get_ref<ordered_json::object_t&>());
  auto Add = [&Pairs](std::string_view Name, std::string_view Value) {
    Pairs.emplace_back(std::string(Trim(Name)), ordered_json(std::string(Value)));
  };

  std::string Buf;
  std::string_view T = AsValidUtf8(ACookies, Buf);
  constexpr auto npos = std::string_view::npos;
  // "Before" and "through" a separator that is missing are empty: the rest stays for later.
  while (T.find(';') != npos) {
    size_t Eq = T.find('=');
    std::string_view Name = Eq == npos ? std::string_view() : T.substr(0, Eq);
    T.remove_prefix(Eq == npos ? 0 : Eq + 1);
    size_t Semi = T.find(';');
    std::string_view Value = Semi == npos ? std::string_view() : T.substr(0, Semi);
    T.remove_prefix(Semi == npos ? 0 : Semi + 1);
    Add(Name, Value);
  }
  if (size_t Eq = T.find('='); Eq != npos)
    Add(T.substr(0, Eq), T.substr(Eq + 1));

  ordered_json& Bag = BagForChange(AForm, IsBraced);
  Bag["_cookies"] = Cookies;
  WriteBag(AForm);
  // Parsing the text merges a repeated name (first place, last value); so must the cached bag.
  ordered_json Merged = ordered_json::object();
  for (auto& [Name, Value] : Pairs)
    Merged[Name] = std::move(Value);
  Bag["_cookies"] = std::move(Merged);
}

std::string MergeJsonText(std::string_view A, std::string_view B) {
  std::string BufA, BufB;
  std::string_view VA = AsValidUtf8(A, BufA), VB = AsValidUtf8(B, BufB);
  bool HasA = Utf16Length(VA) > 6, HasB = Utf16Length(VB) > 6;
  if (!HasA || !HasB)
    return std::string(HasB && !HasA ? B : A);
  VA = Trim(VA);
  VB = Trim(VB);
  // Drop the closing brace of A and the opening brace of B (whole characters).
  if (!VA.empty()) {
    size_t N = VA.size() - 1;
    while (N > 0 && IsContinuation(VA[N]))
      --N;
    VA = VA.substr(0, N);
  }
  if (!VB.empty()) {
    size_t N = 1;
    while (N < VB.size() && IsContinuation(VB[N]))
      ++N;
    VB.remove_prefix(N);
  }
  std::string Out;
  Out.reserve(VA.size() + 1 + VB.size());
  Out.append(VA).append(",").append(VB);
  return Out;
}

} // namespace tarvo
