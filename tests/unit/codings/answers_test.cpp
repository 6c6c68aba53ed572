/*
 * Checks the JSON answers sent to the page. It covers their exact text, and that the page's
 * decodeURIComponent followed by JSON.parse reads each sent text back. It also checks that the
 * one-pass encoders equal building the JSON first and then encoding it. Finally, the log copy must
 * decode loosely without throwing and must blank session keys.
 */
#include "Answers.h"
#include "TestUtil.h"
#include "HostCodings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarvo;
using nlohmann::ordered_json;

namespace {

TEST(CodingsAnswers, Forms) {
  EXPECT_EQ(AnswerOk(), R"({"m":"ok"})");
  EXPECT_EQ(AnswerHtml("<p class=\"x\">\u4E2D</p>\n"),
            R"({"m":"html","o":"<p class=\"x\">中</p>\n"})");
  EXPECT_EQ(AnswerUpdate("a.b=1;"), R"({"m":"update","o":"a.b=1;"})");
  EXPECT_EQ(AnswerShowForm(""), R"({"m":"showform","o":""})");
  // The expected text comes from the JSON library fed qxUtf8(Text), so the stray "\xFF" must
  // appear as the library writes its Latin-1 reading.
  for (std::string Text : {"", "x\"\\\x01</script>", "\u4E2D\U0001F600", "a\xFF"}) {
    EXPECT_EQ(AnswerUpdate(Text), qxDump(ordered_json{{"m", "update"}, {"o", qxUtf8(Text)}}));
  }
}

// What the page does with a body: decodeURIComponent, then JSON.parse.
TEST(CodingsAnswers, PageReadsEveryAnswerBack) {
  // Read is what the page ends up with: the "[&&&]" marker becomes "+", invalid bytes arrive as
  // Latin-1, and percent signs already in the text survive because the body escapes them.
  struct TCase {
    std::string Sent, Read;
  } Cases[] = {
      {"\u4E2D\u6587\u9875\u9762", "\u4E2D\u6587\u9875\u9762"},
      {"a b + c", "a b + c"},
      {"[&&&]", "+"},
      {"x = a[&&&]b;", "x = a+b;"},
      {"bad \xC3\x28 \xFF", "bad \u00C3( \u00FF"},
      {"%7B\"%\" 100% {}", "%7B\"%\" 100% {}"},
  };
  for (const auto& C : Cases) {
    std::string Body = EncodeAnswerBody(AnswerUpdate(C.Sent));
    auto Page = ordered_json::parse(test::DecodeURIComponent(Body));
    EXPECT_EQ(Page["m"], "update");
    EXPECT_EQ(Page["o"].get<std::string>(), C.Read) << C.Sent;
  }
}

TEST(CodingsAnswers, OnePassEqualsJsonThenEncoding) {
  for (const std::string& T : test::TrickyTexts()) {
    // ASSERT stops at the first tricky text whose one-pass encoding differs from encoding the
    // finished answer.
    ASSERT_EQ(EncodedAnswerHtml(T), EncodeAnswerBody(AnswerHtml(T))) << T;
    ASSERT_EQ(EncodedAnswerUpdate(T), EncodeAnswerBody(AnswerUpdate(T))) << T;
  }
  // Appended after text already there, which stays as it is.
  std::string Out = "%7B";
  qxAppendEncodedJsonString(Out, "\"[&&&]\xFF");
  // Trace: the prefix stays; the opening quote gives %22; the inner quote, escaped as \" in JSON,
  // gives %5C%22; the marker gives "+"; "\xFF" read as U+00FF gives %C3%BF; the closing quote
  // gives %22.
  EXPECT_EQ(Out, "%7B%22%5C%22+%C3%BF%22");
  // A page far larger than the first guess of its size: every byte grows ninefold.
  const std::string Chinese(300000, '\x01');
  EXPECT_EQ(EncodedAnswerHtml(Chinese), EncodeAnswerBody(AnswerHtml(Chinese)));
}

TEST(CodingsAnswers, LogTextNeverThrows) {
  EXPECT_EQ(AnswerLogText(EncodeAnswerBody(R"({"m":"update","o":"a+b c"})")),
            R"({"m":"update","o":"a b c"})"); // the log reads "+" as a space
  EXPECT_EQ(AnswerLogText("%E4%B8%AD"), "\u4E2D");
  // A malformed escape makes the log decoder give back the body unchanged instead of throwing.
  for (std::string Bad : {"100%", "%ZZ", "%4"})
    EXPECT_EQ(AnswerLogText(Bad), Bad);
}

TEST(CodingsAnswers, LogTextHoldsNoSessionKey) {
  const std::string Key = "0123456789abcdef0123456789abcdef";
  const std::string Stars(32, '*');
  // The key appears in both forms a page carries it: a header assignment and an object member.
  const std::string Page = "axios.defaults.headers.common[\"tarvokey\"] = \"" + Key +
                           "\";\r\nclientid:42,\r\ntarvokey:\"" + Key + "\",";
  const std::string Logged =
      AnswerLogText(EncodeAnswerBody(R"({"m":"html","o":)" + nlohmann::json(Page).dump() + "}"));
  EXPECT_EQ(Logged.find(Key), std::string::npos) << Logged;
  // Exactly 32 asterisks replace the 32-character key in each place.
  EXPECT_NE(Logged.find("tarvokey\\\"] = \\\"" + Stars), std::string::npos) << Logged;
  EXPECT_NE(Logged.find("tarvokey:\\\"" + Stars), std::string::npos) << Logged;
  // Only a whole key is blanked: other text after the word stays.
  for (const std::string& Other :
       {std::string("tarvokey: abc"), "tarvokey " + Key + "0", std::string("no key here")})
    EXPECT_EQ(AnswerLogText(Other), Other);
}

} // namespace
