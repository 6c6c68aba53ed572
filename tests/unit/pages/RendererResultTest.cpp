// Reading renderer results: arrays of strings by the hand-written reader, anything else by the
// streaming JSON reader; a full JSON parser is the judge of both.
#include "PageGen.h"
#include "TextCodings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <random>

namespace tarvo::test {
namespace {

TEST(RendererResult, ElementsAreUsedAsWritten) {
  struct TCase {
    const char* Json;
    std::vector<std::string> Want;
  } Cases[] = {
      {R"([])", {}},
      {R"( ["a\"b", "\u4e2d", 1, -2, 1.50, true, null] )",
       {"a\"b", "中", "1", "-2", "1.50", "true", ""}},
      {R"(["x", ["y", 2], {"k": "v"}])", {"x", R"(["y",2])", R"({"k":"v"})"}},
      {R"(["<b a=\"1\">\/", "\ud83d\ude00", "t\tb\\", "中文"])",
       {"<b a=\"1\">/", "\xF0\x9F\x98\x80", "t\tb\\", "中文"}},
      // Lines broken over several lines, and a string followed by a number: both readers agree.
      {"[\n  \"a\",\r\n\t\"b\"\n]", {"a", "b"}},
      {R"(["a", 1])", {"a", "1"}},
  };
  for (const TCase& C : Cases) {
    std::vector<std::string> Got{"kept"};
    AppendRendererElements(Got, C.Json, "test");
    std::vector<std::string> Want{"kept"};
    Want.insert(Want.end(), C.Want.begin(), C.Want.end());
    EXPECT_EQ(Got, Want) << C.Json;
  }
  std::string Lines = "kept\r\n";
  AppendRendererLines(Lines, R"(["a", ["b"]])", 2, "test");
  EXPECT_EQ(Lines, "kept\r\n  a\r\n  [\"b\"]\r\n");
}

TEST(RendererResult, AnythingButAnArrayThrowsAndAddsNothing) {
  for (const char* Json :
       {"", "not json", "{\"a\":1}", "\"text\"", "[\"a\",", "[\"a\"] x", "[\"a\"][]",
        "[\"a\", [\"b\"] x", "[\"a\",]", "[\"a\" \"b\"]", "[\"\xFF\"]",
        "[\"a\x01"
        "b\"]",
        "[\"\\x\"]"}) {
    std::string Lines = "kept";
    EXPECT_THROW(AppendRendererLines(Lines, Json, 8, "test"), std::runtime_error) << Json;
    EXPECT_EQ(Lines, "kept") << Json;
    std::vector<std::string> Elements{"kept"};
    EXPECT_THROW(AppendRendererElements(Elements, Json, "test"), std::runtime_error) << Json;
    EXPECT_EQ(Elements, std::vector<std::string>{"kept"}) << Json;
  }
}

// The elements of an array of strings as a full parser reads them; nothing for any other text.
std::optional<std::vector<std::string>> Judge(std::string_view Json) {
  const auto Doc = nlohmann::json::parse(Json, nullptr, false);
  if (!Doc.is_array())
    return std::nullopt;
  std::vector<std::string> Out;
  for (const auto& E : Doc)
    Out.push_back(E.is_string() ? E.get<std::string>() : "<other>");
  return Out;
}

// Reads like the judge, or throws where it finds no array; other element types are only
// checked for being read at all.
void ExpectAgreement(const std::string& Json) {
  const auto Want = Judge(Json);
  std::vector<std::string> Got;
  try {
    AppendRendererElements(Got, Json, "test");
  } catch (const std::runtime_error&) {
    EXPECT_FALSE(Want) << "rejected: " << Json;
    return;
  }
  ASSERT_TRUE(Want) << "accepted: " << Json;
  ASSERT_EQ(Got.size(), Want->size()) << Json;
  for (size_t I = 0; I < Got.size(); ++I) {
    if ((*Want)[I] != "<other>") {
      EXPECT_EQ(Got[I], (*Want)[I]) << Json;
    }
  }
}

TEST(RendererResult, StringsAgreeWithFullParser) {
  using namespace std::string_literals;
  // clang-format off
  const std::string Cases[] = {
      R"([])"s, R"( [ ] )"s, "[\n]"s, R"([""])"s, R"(["a","b"])"s, R"([ "a" , "b" ])"s,
      R"(["\u4E2D\u4e2d"])"s, R"(["\u0000x"])"s, R"(["\/\b\f\n\r\t\"\\"])"s,
      R"(["\ud83d\ude00"])"s, R"(["\ud83d"])"s, R"(["\ude00"])"s, R"(["\ud83dx"])"s,
      R"(["\ud83d\u0041"])"s, R"(["\ud83d\"])"s, R"(["\u12"])"s, R"(["\u12G4"])"s,
      R"(["\a"])"s, R"(["a)"s, R"(["a"])"s, R"(["a"]])"s, R"([,"a"])"s, R"(["a",,"b"])"s,
      R"(["a"],)"s, "[\"a\"]\0"s, "[\"a\0\"]"s, "\xEF\xBB\xBF[\"a\"]"s, "[\"\xC0\xAF\"]"s,
      "[\"\xED\xA0\x80\"]"s, "[\"\xF4\x90\x80\x80\"]"s, "[\"\xE4\xB8\"]"s,
      "[\"\xE4\xB8\xAD\"]"s, "[\"a\x7F\"]"s, "[\"a\x1F\"]"s, "[\"a\tb\"]"s, "[\"a\"\x0B]"s,
      "[\"a\"\f]"s, R"(["a", 1])"s, R"([1, "a"])"s, R"(["a", null])"s, R"(["a", ["b"]])"s,
      R"(["a" , {"b":1}])"s, R"(["a"] [])"s, R"("a")"s, R"({})"s};
  // clang-format on
  for (const std::string& Json : Cases)
    ExpectAgreement(Json);
}

// Arrays of awkward strings, each with one byte changed, one dropped or one added: whatever
// the change, both readers agree with the judge.
TEST(RendererResult, DamagedArraysAgreeWithFullParser) {
  const std::string Base =
      R"(["<el-button :style=\"{left:B1__lef}\">\u4e2d</el-button>", "this.a=\"\\n\";",)"
      R"( "\ud83d\ude00 中文 \/ \t", ""])";
  const std::string Bytes = std::string("\"\\/[],: \t\n\x01\x7F\xFFud0aA{}1", 21);
  std::mt19937 Rng(5);
  for (size_t At = 0; At <= Base.size(); ++At) {
    for (int K = 0; K < 6; ++K) {
      std::string Json = Base;
      const char B = Bytes[Rng() % Bytes.size()];
      if (K == 0 && At < Json.size())
        Json.erase(At, 1);
      else if (K == 1)
        Json.insert(At, 1, B);
      else if (At < Json.size())
        Json[At] = B;
      ExpectAgreement(Json);
    }
  }
}

} // namespace
} // namespace tarvo::test
