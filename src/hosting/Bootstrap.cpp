#include "HostingTemplates.h"
#include "Router.h"
#include "HostCodings.h"
#include "PageScript.h"
#include "TextUtil.h"
#include "HostSettings.h"

#include <algorithm>
#include <ctime>

namespace tarvo {

namespace {
// Text that must travel inside the init command's JSON string, inside a script string. It is
// escaped for JSON, then every character that could end the script string or element, confuse
// the browser's URL handling or not survive the router's decoding is written as a %-code, which
// the router decodes again. Ordinary app names and query texts pass unchanged.
bool TravelsAsIs(unsigned char C) {
  constexpr std::string_view Unsafe = "\"'\\<>%{}#?`";
  return C > 0x20 && C < 0x7F && Unsafe.find(static_cast<char>(C)) == std::string_view::npos;
}

std::string JsonInner(std::string_view AText) {
  std::string Json = qxJsonString(AText);
  return Json.substr(1, Json.size() - 2);
}

std::string ScriptSafeJsonText(std::string_view AText) {
  std::string Json = JsonInner(AText);
  std::string_view Inner = Json;
  std::string Out;
  Out.reserve(Inner.size());
  for (size_t I = 0; I < Inner.size();) {
    auto C = static_cast<unsigned char>(Inner[I]);
    if (TravelsAsIs(C)) {
      Out += static_cast<char>(C);
      ++I;
      continue;
    }
    size_t Len = C < 0x80 ? 1 : C >= 0xF0 ? 4 : C >= 0xE0 ? 3 : C >= 0xC0 ? 2 : 1;
    Len = std::min(Len, Inner.size() - I);
    Out += EscapeJS(Inner.substr(I, Len));
    I += Len;
  }
  return Out;
}

void ReplaceAll(std::string& S, std::string_view From, std::string_view To) {
  for (size_t P = S.find(From); P != std::string::npos; P = S.find(From, P + To.size()))
    S.replace(P, From.size(), To);
}

// templates/Bootstrap.html: its lines joined by a lone CR, as the designed page has them.
// {url}, {params} and {shunt} are filled in.
const std::string& BootstrapTemplate() {
  static const std::string T = [] {
    std::string Page = CrJoined(templates::BootstrapHtml);
    ReplaceAll(Page, "[!ver!]", DistVersion());
    return Page;
  }();
  return T;
}
} // namespace

int32_t NewShuntFlag() {
  if (InstanceId > 0)
    return InstanceId;
  timespec Ts{};
  clock_gettime(CLOCK_BOOTTIME, &Ts);
  auto Ms = static_cast<int64_t>(Ts.tv_sec) * 1000 + Ts.tv_nsec / 1000000;
  return static_cast<int32_t>(Ms % 10000);
}

std::string BootstrapPage(std::string_view ADecodedPath, std::string_view AParams,
                          int32_t AShuntFlag) {
  std::string Page;
  Page.reserve(2600);
  Page = BootstrapTemplate();
  // The placeholders stand in the init line only; fill them once each.
  auto Fill = [&Page](std::string_view Mark, const std::string& Value) {
    size_t P = Page.find(Mark);
    Page.replace(P, Mark.size(), Value);
  };
  Fill("{url}", ScriptSafeJsonText(ADecodedPath));
  // The query travels fully %-coded, as the page has always sent it; JSON escaping first keeps
  // a raw backslash or quote in the query from breaking the command.
  Fill("{params}", EscapeJS(JsonInner(AParams)));
  Fill("{shunt}", std::to_string(AShuntFlag));
  ReplaceAll(Page, "[!resource!]", SelectedResourceBase());
  return Page;
}

} // namespace tarvo
