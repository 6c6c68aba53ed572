#include "Answers.h"

#include "HostCodings.h"
#include "HostSettings.h"
#include "LogSinks.h"
#include "PageGen.h"
#include "SessionKeys.h"
#include "http/ContentCoding.h"

#include <stdexcept>

namespace tarvo {

namespace {
std::string Answer(const char* Kind, std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size() + Text.size() / 16 + 32);
  Out.append(R"({"m":")").append(Kind).append(R"(","o":)");
  qxAppendJsonString(Out, Text);
  Out += '}';
  return Out;
}

// The same, encoded: the head is pure ASCII and the literal starts and ends with a quote, so no
// "[&&&]" spans the joints and the parts encode on their own.
void EncodedAnswer(std::string& Out, std::string_view Kind, std::string_view Text) {
  Out.clear();
  // {"m":"<Kind>","o": already coded; Kind is a plain word.
  Out.append("%7B%22m%22%3A%22").append(Kind).append("%22%2C%22o%22%3A");
  qxAppendEncodedJsonString(Out, Text);
  Out += "%7D";
}
std::string EncodedAnswer(std::string_view Kind, std::string_view Text) {
  std::string Out;
  EncodedAnswer(Out, Kind, Text);
  return Out;
}
} // namespace

std::string AnswerOk() {
  return R"({"m":"ok"})";
}
std::string AnswerHtml(std::string_view Page) {
  return Answer("html", Page);
}
std::string AnswerUpdate(std::string_view Script) {
  return Answer("update", Script);
}
std::string AnswerShowForm(std::string_view Page) {
  return Answer("showform", Page);
}

std::string EncodedAnswerHtml(std::string_view Page) {
  return EncodedAnswer("html", Page);
}
void EncodedAnswerHtml(std::string& AOut, std::string_view Page) {
  EncodedAnswer(AOut, "html", Page);
}
std::string EncodedAnswerUpdate(std::string_view Script) {
  return EncodedAnswer("update", Script);
}

std::string EncodeAnswerBody(std::string_view Text) {
  return EncodeReply(Text);
}

std::string AnswerLogText(std::string_view Encoded) {
  std::string Text;
  try {
    Text = DecodeReply(Encoded);
  } catch (const std::invalid_argument&) {
    Text = std::string(Encoded);
  }
  RedactSessionKeys(Text);
  return Text;
}

void SendCodedAnswer(THttpConnection& AClient, THttpGetFlag& AFlags, const std::string& ABody,
                     bool ALog) {
  // Pages and large updates are percent-coded text that gzip shrinks about tenfold; small
  // answers gain too little to pay for it.
  thread_local std::string Packed;
  if (ABody.size() >= CompressedAnswerMin &&
      AcceptedCodings(HeaderValue(AClient.RequestHeader, "Accept-Encoding")).Gzip &&
      GzipCompress(ABody, Packed)) {
    AClient.AnswerString(AFlags, "", "", "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n",
                         Packed);
    ReleaseIfHuge(Packed);
  } else {
    AClient.AnswerString(AFlags, "", "",
                         ABody.size() >= CompressedAnswerMin ? "Vary: Accept-Encoding\r\n" : "",
                         ABody);
  }
  if (!ALog)
    return;
  // Pages are never dumped; other answers show what the app sent only with "log_values".
  const bool Page = ABody.starts_with("%7B%22m%22%3A%22html%22") ||
                    ABody.starts_with("%7B%22m%22%3A%22showform%22") ||
                    ABody.starts_with(R"({"m":"html")") || ABody.starts_with(R"({"m":"showform")");
  if (LogValues && !Page)
    WriteLog(AnswerLogText(ABody));
  else
    WriteLog(" -> Answer: " + std::to_string(ABody.size()) + " bytes, not shown");
}

} // namespace tarvo
