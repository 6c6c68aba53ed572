// The answers to client commands and their body encoding. Answers are compact JSON with their
// members in a fixed order and non-ASCII text written as UTF-8; the page reads a body with
// decodeURIComponent and then parses it.
#pragma once

#include "http/HttpServer.h"

#include <string>
#include <string_view>

namespace tarvo {

// {"m":"ok"}: done, nothing to change.
std::string AnswerOk();
// {"m":"html","o":Page}: a complete page that replaces the current one.
std::string AnswerHtml(std::string_view Page);
// {"m":"update","o":Script}: statements the page evaluates.
std::string AnswerUpdate(std::string_view Script);
// {"m":"showform","o":Page}: the page of another form.
std::string AnswerShowForm(std::string_view Page);

// EncodeAnswerBody(AnswerHtml(Page)) and EncodeAnswerBody(AnswerUpdate(Script)), written in one
// pass over the text: a new session's page is the largest body the server sends.
std::string EncodedAnswerHtml(std::string_view Page);
void EncodedAnswerHtml(std::string& AOut, std::string_view Page); // into AOut's buffer
std::string EncodedAnswerUpdate(std::string_view Script);

// The body sent for an answer text (EncodeReply).
std::string EncodeAnswerBody(std::string_view Text);
// The text written to the log for a sent body: DecodeReply, or the body itself when it
// cannot be decoded, so that the log copy never fails a request.
std::string AnswerLogText(std::string_view Encoded);

// Bodies from this size on go out gzip-compressed to clients that take it.
constexpr size_t CompressedAnswerMin = 2048;
// The one answer writer of commands and library calls: sends an encoded body as 200 text/html
// under AFlags and, when ALog, writes its text (AnswerLogText) to the log.
void SendCodedAnswer(THttpConnection& AClient, THttpGetFlag& AFlags, const std::string& ABody,
                     bool ALog);

} // namespace tarvo
