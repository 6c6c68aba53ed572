// What the server does with a request once its head is known, whatever carries the bytes: entry
// flags, the handler calls under their last-resort guard, and acting on the flags afterwards.
#pragma once

#include "HttpServer.h"

#include <string_view>

namespace tarvo::detail {

// GET and HEAD alike; the transport leaves out the body of a HEAD answer.
void RunGet(THttpServer& Server, THttpConnection& C, bool HeadOnly);
// POST head. True when the handler accepted the body and OnPostedData is there to take it;
// otherwise the answer (404/403/401 or the handler's own) has been written or is up to the app.
bool RunPost(THttpServer& Server, THttpConnection& C);
void RunPostedData(THttpServer& Server, THttpConnection& C);

// Value of the first header line with that name (case-insensitive), trimmed; "" when absent.
std::string_view HeaderValue(const THttpConnection& C, std::string_view Name);

} // namespace tarvo::detail
