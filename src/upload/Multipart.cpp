#include "Multipart.h"

#include "UploadText.h"

#include <boost/beast/core/string.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace tarvo {

namespace {

// Header and parameter names compare without regard to ASCII case. (This decoder stands alone,
// so that its fuzz target needs no SDK.)
bool SameText(std::string_view A, std::string_view B) {
  return boost::beast::iequals({A.data(), A.size()}, {B.data(), B.size()});
}

bool IsBlank(char C) {
  return C == ' ' || C == '\t';
}

std::string_view Trim(std::string_view S) {
  while (!S.empty() && IsBlank(S.front()))
    S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back()))
    S.remove_suffix(1);
  return S;
}

// The line of S that starts at APos, without its LF or CR LF; ANext is where the next line
// starts. False when no LF follows within S.
bool ReadLine(std::string_view S, size_t APos, std::string_view& ALine, size_t& ANext) {
  const size_t LF = S.find('\n', APos);
  if (LF == std::string_view::npos)
    return false;
  size_t End = LF;
  if (End > APos && S[End - 1] == '\r')
    --End;
  ALine = S.substr(APos, End - APos);
  ANext = LF + 1;
  return true;
}

// An RFC 5987 value, charset'language'percent-encoded bytes. Only used when a client sends
// filename* without filename, which RFC 7578 forbids but costs little to honour.
std::string DecodeExtValue(std::string_view V) {
  std::string_view Charset;
  const size_t Q1 = V.find('\'');
  const size_t Q2 = Q1 == std::string_view::npos ? Q1 : V.find('\'', Q1 + 1);
  if (Q2 != std::string_view::npos) {
    Charset = V.substr(0, Q1);
    V.remove_prefix(Q2 + 1);
  }
  std::string Bytes;
  for (size_t I = 0; I < V.size(); ++I) {
    if (V[I] == '%' && I + 2 < V.size() && HexValue(V[I + 1]) >= 0 && HexValue(V[I + 2]) >= 0) {
      Bytes += static_cast<char>(HexValue(V[I + 1]) * 16 + HexValue(V[I + 2]));
      I += 2;
    } else {
      Bytes += V[I];
    }
  }
  if (!SameText(Charset, "ISO-8859-1"))
    return BytesToText(Bytes);
  std::string Out;
  for (unsigned char C : Bytes) {
    if (C < 0x80) {
      Out += static_cast<char>(C);
    } else {
      Out += static_cast<char>(0xC0 | (C >> 6));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    }
  }
  return Out;
}

std::string ParamText(std::string_view ARaw) {
  return ResolveCharRefs(BytesToText(ARaw));
}

// form-data; name="a"; filename="b". Quoted values end at the next quote: a backslash is no
// escape, since Windows clients send paths such as "C:\docs\a.txt" verbatim.
void ReadDisposition(std::string_view V, TFormDataPart& APart) {
  std::optional<std::string_view> Name, FileName, FileNameExt;
  size_t I = V.find(';');
  while (I < V.size()) {
    while (I < V.size() && (IsBlank(V[I]) || V[I] == ';'))
      ++I;
    const size_t NameStart = I;
    while (I < V.size() && V[I] != '=' && V[I] != ';')
      ++I;
    const std::string_view ParamName = Trim(V.substr(NameStart, I - NameStart));
    std::string_view Value;
    if (I < V.size() && V[I] == '=') {
      ++I;
      while (I < V.size() && IsBlank(V[I]))
        ++I;
      if (I < V.size() && V[I] == '"') {
        const size_t Close = std::min(V.find('"', I + 1), V.size());
        Value = V.substr(I + 1, Close - I - 1);
        I = Close + 1;
      } else {
        const size_t End = std::min(V.find(';', I), V.size());
        Value = Trim(V.substr(I, End - I));
        I = End;
      }
    }
    if (SameText(ParamName, "name") && !Name)
      Name = Value;
    else if (SameText(ParamName, "filename") && !FileName)
      FileName = Value;
    else if (SameText(ParamName, "filename*") && !FileNameExt)
      FileNameExt = Value;
  }
  if (Name)
    APart.Name = ParamText(*Name);
  if (FileName) {
    APart.FileName = ParamText(*FileName);
    APart.HasFileName = true;
  } else if (FileNameExt) {
    APart.FileName = ResolveCharRefs(DecodeExtValue(*FileNameExt));
    APart.HasFileName = true;
  }
}

// Reads the header block at APos up to its empty line; returns where the data starts.
size_t ReadPartHeaders(std::string_view ABody, size_t APos, TFormDataPart& APart) {
  // Searching only within the limit keeps a body without line breaks from being scanned whole.
  const std::string_view Window = ABody.substr(0, std::min(ABody.size(), APos + MaxPartHeaderSize));
  std::vector<std::pair<std::string_view, std::string>> Headers;
  size_t Pos = APos;
  for (;;) {
    std::string_view Line;
    size_t Next = 0;
    if (!ReadLine(Window, Pos, Line, Next)) {
      if (Window.size() < ABody.size())
        throw EFormDataError("Part header too large");
      throw EFormDataError("Unexpected end of body in a part header");
    }
    Pos = Next;
    if (Line.empty())
      break;
    if (IsBlank(Line.front())) {
      if (!Headers.empty()) {
        Headers.back().second += ' ';
        Headers.back().second += Trim(Line);
      }
      continue;
    }
    const size_t Colon = Line.find(':');
    if (Colon != std::string_view::npos)
      Headers.emplace_back(Trim(Line.substr(0, Colon)), std::string(Trim(Line.substr(Colon + 1))));
  }
  bool SeenDisposition = false, SeenType = false;
  for (const auto& [Name, Value] : Headers) {
    if (!SeenDisposition && SameText(Name, "Content-Disposition")) {
      SeenDisposition = true;
      ReadDisposition(Value, APart);
    } else if (!SeenType && SameText(Name, "Content-Type")) {
      SeenType = true;
      APart.ContentType = Value;
    }
  }
  return Pos;
}

} // namespace

std::vector<TFormDataPart> DecodeMultipartFormData(std::string_view ABody) {
  std::string_view First;
  size_t Pos = 0;
  if (!ReadLine(ABody, 0, First, Pos))
    throw EFormDataError("Missing boundary line");
  while (!First.empty() && IsBlank(First.back()))
    First.remove_suffix(1);
  // RFC 2046 allows boundaries of 1 to 70 characters; the cap also bounds the search cost.
  if (First.size() < 3 || First.size() > 72 || First.substr(0, 2) != "--")
    throw EFormDataError("Bad boundary line");

  // Every later delimiter starts a line; its line break belongs to it, not to the data.
  const std::string Delimiter = "\n" + std::string(First);
  const std::boyer_moore_horspool_searcher Searcher(Delimiter.begin(), Delimiter.end());

  std::vector<TFormDataPart> Parts;
  for (;;) {
    TFormDataPart Part;
    const size_t DataStart = ReadPartHeaders(ABody, Pos, Part);
    size_t From = DataStart, DataEnd = 0;
    bool Closed = false;
    for (;;) {
      const auto Hit =
          std::search(ABody.begin() + static_cast<std::ptrdiff_t>(From), ABody.end(), Searcher);
      if (Hit == ABody.end())
        throw EFormDataError("Missing closing boundary");
      const size_t At = static_cast<size_t>(Hit - ABody.begin());
      size_t After = At + Delimiter.size();
      if (ABody.substr(After, 2) == "--") {
        Closed = true;
        DataEnd = At;
        break;
      }
      while (After < ABody.size() && IsBlank(ABody[After]))
        ++After;
      if (ABody.substr(After, 1) == "\n") {
        Pos = After + 1;
        DataEnd = At;
        break;
      }
      if (ABody.substr(After, 2) == "\r\n") {
        Pos = After + 2;
        DataEnd = At;
        break;
      }
      // The boundary text followed by something else is data.
      From = At + 1;
    }
    if (DataEnd > DataStart && ABody[DataEnd - 1] == '\r')
      --DataEnd;
    Part.Data = ABody.substr(DataStart, DataEnd - DataStart);
    Parts.push_back(std::move(Part));
    if (Closed)
      return Parts;
  }
}

const TFormDataPart* FindFormDataPart(const std::vector<TFormDataPart>& AParts,
                                      std::string_view AName) {
  for (const TFormDataPart& P : AParts)
    if (SameText(P.Name, AName))
      return &P;
  return nullptr;
}

} // namespace tarvo
