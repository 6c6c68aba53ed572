// Reading renderer results. Built twice: with the simdjson fast path where it is available, and
// with the streaming reader alone, so that both give the same texts and the same verdicts.
#include "PageGen.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace tarvo::test
