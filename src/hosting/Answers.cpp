#include "Answers.h"

#include "TextCodings.h"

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

std::string EncodeAnswerBody(std::string_view Text) {
  return EncodeReply(Text);
}

std::string AnswerLogText(std::string_view Encoded) {
  try {
    return DecodeReply(Encoded);
  } catch (const std::invalid_argument&) {
    return std::string(Encoded);
  }
}

} // namespace tarvo
