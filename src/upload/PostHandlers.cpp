#include "PostHandlers.h"

#include "Answers.h"
#include "AppErrors.h"
#include "AppLibraries.h"
#include "AppRoute.h"
#include "Forms.h"
#include "Host.h"
#include "HostCodings.h"
#include "SessionKeys.h"
#include "TextUtil.h"
#include "UploadText.h"
#include "HostSettings.h"
#include "LogSinks.h"

#include <nlohmann/json.hpp>
#include <utf8.h>

#include <cstring>
#include <stdexcept>

namespace tarvo {

namespace {

// Library calls answer as commands do, percent-encoded, and are logged.
void SendPostAnswer(THttpConnection* Client, THttpGetFlag& Flags, const std::string& AText) {
  SendCodedAnswer(*Client, Flags, EncodeReply(AText), true);
}

// A form-less call of an app library. The body, if any, is never read.
void PostLibraryCall(THttpConnection* Client, THttpGetFlag& Flags, const std::string& AName) {
  const std::string Path = FindAppLibrary(AName);
  if (Path.empty()) {
    SendPostAnswer(Client, Flags, "no library");
    return;
  }
  if (AppForwarder && AppForwarder->Forward(Client, Flags, {.App = AppNameOfLibrary(Path)}))
    return;
  if (!AppCodeRunsHere) { // its worker could not take it
    Client->AnswerString(Flags, "503 Service Unavailable", "text/plain", "",
                         "the app is not running");
    return;
  }
  SendPostAnswer(Client, Flags, CallDirectInteraction(Path, Client->Params));
}


// Makes room for a body of at most AMax bytes, or refuses it (403).
void AcceptBodyUpTo(THttpConnection* Client, THttpGetFlag& Flags, int64_t AMax) {
  const int64_t C = Client->RequestContentLength;
  if (C > AMax) {
    Flags = hg403;
    return;
  }
  auto* Cnx = dynamic_cast<TMyHttpConnection*>(Client);
  if (!Cnx)
    throw std::logic_error("the server's client class has no body buffer");
  Cnx->PrepareBody(C);
  Flags = hgAcceptData;
}

// An upload names its session (the "clientid" and "tarvokey" headers the page sends); one that
// names none is refused on its head, before its body costs anything. Whether the session is
// live and the key its own is decided where the form lives, once the body is in.
bool NamesASession(const THttpConnection* Client) {
  return SameText(Client->Path, "/cgi-bin/FormHandler") ||
         (ClientIdHandle(Client->RequestHeader) > 0 &&
          !HeaderValue(Client->RequestHeader, "tarvokey").empty());
}

void AcceptOrRefuseBody(THttpConnection* Client, THttpGetFlag& Flags) {
  if (Client->RequestContentLength <= 0)
    return;
  if (!NamesASession(Client))
    Flags = hg403;
  else
    AcceptBodyUpTo(Client, Flags, UploadByteLimit());
}

// A closing page's beacon: {"i":<handle>,"tarvokey":"<key>"}, a few dozen bytes whatever the
// upload limit.
constexpr std::string_view BeaconPath = "/_close";
constexpr int64_t BeaconMax = 1024;

bool IsBeacon(const THttpConnection* Client) {
  return SameText(Client->Path, BeaconPath);
}

void AcceptBeacon(THttpConnection* Client, THttpGetFlag& Flags) {
  if (Client->RequestContentLength <= 0)
    Flags = hg403;
  else
    AcceptBodyUpTo(Client, Flags, BeaconMax);
}

void EndSessionByBeacon(TMyHttpConnection* Cnx) {
  const auto Doc = nlohmann::json::parse(Cnx->Body(), nullptr, false);
  bool Ended = false;
  if (Doc.is_object()) {
    const auto I = Doc.find("i");
    const auto K = Doc.find("tarvokey");
    if (I != Doc.end() && I->is_number_integer() && K != Doc.end() && K->is_string())
      Ended = EndSession(I->get<int64_t>(), K->get_ref<const std::string&>());
  }
  if (!Ended) {
    Cnx->Answer404();
    return;
  }
  THttpGetFlag Flags = hgSendDoc;
  Cnx->AnswerString(Flags, "200 OK", "text/plain", "", "");
}

// The session a complete body belongs to, where app code must see it: the form a beacon ends,
// the form an upload is for. 0: none.
int64_t BodySession(TMyHttpConnection* Cnx) {
  if (IsBeacon(Cnx)) {
    const auto Doc = nlohmann::json::parse(Cnx->Body(), nullptr, false);
    const auto I = Doc.is_object() ? Doc.find("i") : Doc.end();
    return I != Doc.end() && I->is_number_integer() ? I->get<int64_t>() : 0;
  }
  if (SameText(Cnx->Path, "/cgi-bin/FormHandler"))
    return 0;
  return ClientIdHandle(Cnx->RequestHeader);
}

} // namespace

void TMyHttpConnection::PrepareBody(int64_t ALength) {
  const int64_t Need = ALength + 1;
  // A big buffer left by an earlier body is given back when this one needs far less.
  const bool Oversized = FPostedRawSize > (int64_t{1} << 20) && FPostedRawSize / 4 > Need;
  if (FPostedRawSize < Need || Oversized) {
    FPostedRawData.reset();
    FPostedRawData.reset(new char[static_cast<size_t>(Need)]);
    FPostedRawSize = Need;
  }
  FPostedRawData[0] = 0;
  FDataLen = 0;
}

void TMyHttpConnection::ReleaseBody() {
  constexpr int64_t Kept = 64 * 1024;
  if (FPostedRawSize <= Kept)
    return;
  FPostedRawData.reset();
  FPostedRawSize = 0;
  FDataLen = 0;
}

int64_t UploadByteLimit() {
  return MaxUploadSize > 0 ? static_cast<int64_t>(MaxUploadSize) * 1048576 : 0;
}

std::string UrlFileName(std::string_view APath) {
  size_t Skip = 0;
  if (utf8::is_valid(APath.begin(), APath.end())) {
    auto It = APath.begin();
    for (int I = 0; I < 9 && It != APath.end(); ++I)
      utf8::unchecked::next(It);
    Skip = static_cast<size_t>(It - APath.begin());
  } else {
    Skip = std::min<size_t>(9, APath.size());
  }
  return UrlFormDecode(APath.substr(Skip));
}

void PostDocument(THttpConnection* Client, THttpGetFlag& Flags) {
  try {
    if (Flags == hg401)
      return;
    std::string Decoded = DecodeBraces(Client->Path);
    if (!Decoded.empty())
      Decoded.erase(0, 1);
    const std::string_view Ext = PathExtension(Decoded);
    if (Ext.size() == 4 && SameText(Ext, ".dll")) {
      Client->Kind = rkDirect;
      PostLibraryCall(Client, Flags, Decoded);
      return;
    }
    if (IsBeacon(Client)) {
      Client->Kind = rkBeacon;
      AcceptBeacon(Client, Flags);
    } else {
      Client->Kind = SameText(Client->Path, "/cgi-bin/FormHandler") ? rkForm : rkUpload;
      AcceptOrRefuseBody(Client, Flags);
    }
  } catch (const TAppError& E) {
    // As below; the app's writer learns what failed where.
    ReportAppError("OnPostDocument", E);
  } catch (...) {
    // A failed library call has no answer of its own: the client gets the 404 left in Flags.
    SendToMonitor("[ERROR] OnPostDocument");
  }
  // As after a GET: forms that app code released go once none of it runs any more.
  qxFreeReleasedForms();
}

void PostedData(THttpConnection* Client) {
  try {
    auto* Cnx = dynamic_cast<TMyHttpConnection*>(Client);
    if (!Cnx)
      throw std::logic_error("the server's client class has no body buffer");
    const int64_t C = Cnx->RequestContentLength;
    const int64_t R = C - Cnx->FDataLen;
    if (R <= 0) {
      char Scratch[255];
      Cnx->Receive(Scratch, sizeof Scratch);
      return;
    }
    if (Cnx->FDataLen + R >= Cnx->FPostedRawSize)
      throw std::logic_error("body longer than its buffer");
    const int64_t N =
        Cnx->Receive(Cnx->FPostedRawData.get() + Cnx->FDataLen, static_cast<size_t>(R));
    if (N <= 0)
      return;
    Cnx->FDataLen += N;
    // The limit may have been lowered while the body was arriving.
    if (Cnx->FDataLen > UploadByteLimit() && !IsBeacon(Cnx)) {
      Cnx->CloseDelayed();
      return;
    }
    Cnx->FPostedRawData[Cnx->FDataLen] = 0;
    if (Cnx->FDataLen != C)
      return;
    Cnx->PostedDataReceived();
    if (AppForwarder) {
      THttpGetFlag Flags = hgWillSendMySelf;
      if (const int64_t Handle = BodySession(Cnx);
          Handle > 0 && AppForwarder->Forward(Cnx, Flags, {.App = {}, .Handle = Handle}))
        return;
    }
    if (IsBeacon(Cnx)) {
      EndSessionByBeacon(Cnx);
    } else if (SameText(Cnx->Path, "/cgi-bin/FormHandler")) {
      Cnx->FPostedDataBuffer = BytesToText(Cnx->Body());
      struct TClear {
        std::string& S;
        ~TClear() { std::string().swap(S); }
      } Clear{Cnx->FPostedDataBuffer};
      ProcessPostedData_FormHandler(Cnx);
    } else {
      ProcessPostedData_FileUpload(Cnx);
    }
  } catch (...) {
    // As with any failed request: the connection is dropped without an answer.
    SendToMonitor("[ERROR] OnPostedData");
    Client->CloseDelayed();
  }
  qxFreeReleasedForms();
}

} // namespace tarvo
