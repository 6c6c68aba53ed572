#include "PageGen.h"

#include "LogSinks.h"
#include "PageScript.h"
#include "Registries.h"
#include "TextScan.h"
#include "TextUtil.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tarvo {

// ---------------------------------------------------------------------------------------------
// Renderer results
// ---------------------------------------------------------------------------------------------

namespace {

using json = nlohmann::json;

template <typename TInt> std::string_view IntText(char (&Buf)[24], TInt V) {
  auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
  return {Buf, static_cast<size_t>(R.ptr - Buf)};
}

// Streams the elements of a flat JSON array to a sink without building a document: renderer
// results are parsed several times per control on every page and every snapshot. An element
// that is itself an array or object stops the stream (Nested) and the caller reads the whole
// result as a document instead.
template <typename TSink> class TArraySax {
public:
  explicit TArraySax(TSink& ASink) : FSink(ASink) {}
  bool Nested = false;

  bool null() { return Element({}); }
  bool boolean(bool V) { return Element(V ? "true" : "false"); }
  bool number_integer(json::number_integer_t V) {
    char B[24];
    return Element(IntText(B, V));
  }
  bool number_unsigned(json::number_unsigned_t V) {
    char B[24];
    return Element(IntText(B, V));
  }
  bool number_float(json::number_float_t, const json::string_t& S) { return Element(S); }
  bool string(json::string_t& S) { return Element(S); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    Nested = FDepth == 1;
    return false;
  }
  bool key(json::string_t&) { return false; }
  bool end_object() { return false; }
  bool start_array(std::size_t) {
    if (FDepth == 0) {
      FDepth = 1;
      return true;
    }
    Nested = true;
    return false;
  }
  bool end_array() {
    FDepth = 2; // anything after the array fails
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

private:
  bool Element(std::string_view Text) {
    if (FDepth != 1)
      return false;
    FSink(Text);
    return true;
  }
  TSink& FSink;
  int FDepth = 0;
};

// The usual result, a flat array of strings, read by hand: renderers' arrays are read for every
// control of every page and snapshot, and a general JSON reader spends more on setting up than on
// such arrays. It accepts only what it is sure of, exactly as JSON defines it; anything else
// (another element type, a raw control byte, a bad escape or surrogate, invalid UTF-8) returns
// false and the streaming read below gives the verdict.
class TStringArrayReader {
public:
  explicit TStringArrayReader(std::string_view AText)
      : FP(AText.data()), FEnd(AText.data() + AText.size()) {}

  // Writes each element's text into the string ATarget.Start() gives, then calls Done().
  template <typename TTarget> bool Read(TTarget& ATarget) {
    Blanks();
    if (!Take('['))
      return false;
    Blanks();
    if (!Take(']')) {
      do {
        Blanks();
        if (!Take('"') || !String(ATarget.Start()))
          return false;
        ATarget.Done();
        Blanks();
      } while (Take(','));
      if (!Take(']'))
        return false;
    }
    Blanks();
    return FP == FEnd;
  }

private:
  void Blanks() {
    while (FP < FEnd && (*FP == ' ' || *FP == '\n' || *FP == '\r' || *FP == '\t'))
      ++FP;
  }
  bool Take(char C) {
    if (FP == FEnd || *FP != C)
      return false;
    ++FP;
    return true;
  }

  // The rest of a string after its opening quote, unescaped into AOut. The bytes that need a
  // look are taken from one mask per block of 16, not searched for again after each escape.
  bool String(std::string& AOut) {
    const char* Run = FP;  // not yet written
    const char* Next = FP; // looked at up to here
    for (const char* Block = FP; Block < FEnd; Block += 16) {
      for (uint32_t M = scan::JsonSpecialBlock(Block, FEnd, false); M; M &= M - 1) {
        const char* const At = Block + std::countr_zero(M);
        if (At < Next)
          continue; // inside an escape or a UTF-8 sequence already taken
        const auto C = static_cast<unsigned char>(*At);
        if (C >= 0x80) {
          const size_t Len = scan::SequenceLength(At, FEnd);
          if (!Len)
            return false;
          Next = At + Len;
          continue;
        }
        AOut.append(Run, static_cast<size_t>(At - Run));
        FP = At + 1;
        if (C == '"')
          return true;
        if (C != '\\' || !Escape(AOut))
          return false; // a raw control byte or a bad escape
        Run = Next = FP;
      }
    }
    return false; // no closing quote
  }

  bool Escape(std::string& AOut) {
    if (FP == FEnd)
      return false;
    const char C = *FP++;
    constexpr std::string_view From = "\"\\/bfnrt", To = "\"\\/\b\f\n\r\t";
    if (size_t K = From.find(C); K != std::string_view::npos) {
      AOut += To[K];
      return true;
    }
    char32_t U;
    if (C != 'u' || !Hex4(U) || (U >= 0xDC00 && U <= 0xDFFF))
      return false;
    if (U >= 0xD800 && U <= 0xDBFF) { // must be followed by its low half
      char32_t Low;
      if (FEnd - FP < 2 || FP[0] != '\\' || FP[1] != 'u')
        return false;
      FP += 2;
      if (!Hex4(Low) || Low < 0xDC00 || Low > 0xDFFF)
        return false;
      U = 0x10000 + ((U - 0xD800) << 10) + (Low - 0xDC00);
    }
    AppendUtf8(AOut, U);
    return true;
  }

  bool Hex4(char32_t& AUnit) {
    if (FEnd - FP < 4)
      return false;
    AUnit = 0;
    for (int K = 0; K < 4; ++K) {
      const char C = *FP++;
      const int D = C >= '0' && C <= '9'   ? C - '0'
                    : C >= 'a' && C <= 'f' ? C - 'a' + 10
                    : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                           : -1;
      if (D < 0)
        return false;
      AUnit = AUnit * 16 + static_cast<char32_t>(D);
    }
    return true;
  }

  static void AppendUtf8(std::string& AOut, char32_t U) {
    if (U < 0x80) {
      AOut += static_cast<char>(U);
    } else if (U < 0x800) {
      AOut += static_cast<char>(0xC0 | (U >> 6));
      AOut += static_cast<char>(0x80 | (U & 0x3F));
    } else if (U < 0x10000) {
      AOut += static_cast<char>(0xE0 | (U >> 12));
      AOut += static_cast<char>(0x80 | ((U >> 6) & 0x3F));
      AOut += static_cast<char>(0x80 | (U & 0x3F));
    } else {
      AOut += static_cast<char>(0xF0 | (U >> 18));
      AOut += static_cast<char>(0x80 | ((U >> 12) & 0x3F));
      AOut += static_cast<char>(0x80 | ((U >> 6) & 0x3F));
      AOut += static_cast<char>(0x80 | (U & 0x3F));
    }
  }

  const char* FP;
  const char* FEnd;
};

[[noreturn]] void NotAnArray(const std::string& AWhat) {
  throw std::runtime_error(AWhat + " did not return a JSON array");
}

// Feeds every element's text to ASink; ARollback undoes what the sink did when the stream has to
// be read again or fails. AWhat names the call for the error, built only when it is needed.
template <typename TSink, typename TRollback, typename TWhat>
void ForEachElement(std::string_view AResult, const TWhat& AWhat, TSink& ASink,
                    TRollback ARollback) {
  if (TStringArrayReader(AResult).Read(ASink))
    return;
  ARollback();
  TArraySax<TSink> Sax(ASink);
  if (json::sax_parse(AResult.begin(), AResult.end(), &Sax))
    return;
  ARollback();
  if (!Sax.Nested)
    NotAnArray(AWhat());
  const auto Doc = nlohmann::ordered_json::parse(AResult.begin(), AResult.end(), nullptr, false);
  if (!Doc.is_array())
    NotAnArray(AWhat());
  for (const auto& E : Doc) {
    if (E.is_string()) {
      ASink(E.get_ref<const std::string&>());
    } else {
      const std::string T = qxJsonToText(E);
      ASink(T);
    }
  }
}

// Where the elements go: each one's text is written into Start(), then Done() is called;
// operator() takes a whole text at once.
struct TLineTarget {
  std::string& Out;
  size_t Indent;
  std::string& Start() { return Out.append(Indent, ' '); }
  void Done() { Out += "\r\n"; }
  void operator()(std::string_view T) {
    Start() += T;
    Done();
  }
};

struct TElementTarget {
  std::vector<std::string>& Out;
  std::string& Start() { return Out.emplace_back(); }
  void Done() {}
  void operator()(std::string_view T) { Out.emplace_back(T); }
};

template <typename TWhat>
void AppendLines(std::string& AOut, std::string_view AResult, size_t AIndent, const TWhat& AWhat) {
  const size_t Mark = AOut.size();
  TLineTarget Target{AOut, AIndent};
  ForEachElement(AResult, AWhat, Target, [&] { AOut.resize(Mark); });
}

template <typename TWhat>
void AppendElements(std::vector<std::string>& AOut, std::string_view AResult, const TWhat& AWhat) {
  const size_t Mark = AOut.size();
  TElementTarget Target{AOut};
  ForEachElement(AResult, AWhat, Target, [&] { AOut.resize(Mark); });
}

auto CallName(const TQXVclDLL& AEntry, const char* AExport, const TComponent* AComponent) {
  return [&AEntry, AExport, AComponent] {
    return AEntry.DllName + " " + AExport + "(" + AComponent->Name + ")";
  };
}

} // namespace

void AppendRendererLines(std::string& AOut, std::string_view AResult, size_t AIndent,
                         std::string_view AWhat) {
  AppendLines(AOut, AResult, AIndent, [AWhat] { return std::string(AWhat); });
}

void AppendRendererElements(std::vector<std::string>& AOut, std::string_view AResult,
                            std::string_view AWhat) {
  AppendElements(AOut, AResult, [AWhat] { return std::string(AWhat); });
}

void AppendRendererElements(std::vector<std::string>& AOut, std::string_view AResult,
                            const TQXVclDLL& AEntry, const char* AExport,
                            const TComponent* AComponent) {
  AppendElements(AOut, AResult, CallName(AEntry, AExport, AComponent));
}

// ---------------------------------------------------------------------------------------------
// Assembly
// ---------------------------------------------------------------------------------------------

namespace {

constexpr std::string_view CRLF = "\r\n";

// One renderer export's lines, indented.
void Lines(std::string& AOut, std::string_view AResult, size_t AIndent, const TQXVclDLL& E,
           const char* AExport, const TComponent* C) {
  AppendLines(AOut, AResult, AIndent, CallName(E, AExport, C));
}

// Calls ALine for each line a qxWrite* export writes, every line ended by a NUL. The lines are
// views into a buffer kept per thread, valid until the next call.
template <typename TWrite, typename TLine>
void ForEachRawLine(const TQXVclDLL& E, TComponent* C, TWrite AWrite, const char* AWriteName,
                    TLine ALine) {
  thread_local std::string Raw;
  Raw.clear();
  AWrite(C, Raw);
  if (!Raw.empty() && Raw.back() != '\0')
    throw std::runtime_error(E.DllName + " " + AWriteName + "(" + C->Name +
                             ") left a line unended");
  for (size_t Begin = 0, At; Begin < Raw.size(); Begin = At + 1) {
    At = Raw.find('\0', Begin);
    ALine(std::string_view(Raw).substr(Begin, At - Begin));
  }
}

// One kind of a component's lines: written raw by renderers that can, so that neither side
// codes them as a JSON array; otherwise read from the JSON export.
template <typename TWrite, typename TGet>
void RendererLines(std::string& AOut, size_t AIndent, const TQXVclDLL& E, TComponent* C,
                   TWrite AWrite, const char* AWriteName, TGet AGet, const char* AGetName) {
  if (!AWrite) {
    Lines(AOut, AGet(C), AIndent, E, AGetName, C);
    return;
  }
  ForEachRawLine(E, C, AWrite, AWriteName,
                 [&](std::string_view L) { AOut.append(AIndent, ' ').append(L) += "\r\n"; });
}

void HeadLines(std::string& AOut, const TQXVclDLL& E, TComponent* C) {
  RendererLines(AOut, 8, E, C, E.WriteHead, "qxWriteHead", E.GetHead, "qxGetHead");
}
void TailLines(std::string& AOut, const TQXVclDLL& E, TComponent* C) {
  if (E.WriteTail || E.GetTail)
    RendererLines(AOut, 8, E, C, E.WriteTail, "qxWriteTail", E.GetTail, "qxGetTail");
}
void DataLines(std::string& AOut, const TQXVclDLL& E, TComponent* C) {
  RendererLines(AOut, 24, E, C, E.WriteData, "qxWriteData", E.GetData, "qxGetData");
}

class TPageBuilder {
public:
  // The five line lists; Extras are merged into Body as soon as they are known.
  std::string Body, Data, Mount, Methods;
  // Hand-overs wait for the page to succeed: a page that is never sent must not leave, say, a
  // form's timers stopped with nobody driving them.
  std::vector<std::pair<TComponent*, int>> HandedOver; // with its renderer
  std::vector<TComponent*> Idle;

  // Empties the lists, keeping their buffers unless one huge page made them huge.
  void Clear() {
    for (std::string* S : {&Body, &Data, &Mount, &Methods}) {
      ReleaseIfHuge(*S);
      S->clear();
    }
    HandedOver.clear();
    Idle.clear();
  }

  void Control(TControl* C) {
    const int R = FindControlRenderer(C);
    if (R < 0) {
      PlainBox(C);
      return;
    }
    const TQXVclDLL& E = VclDlls[static_cast<size_t>(R)];
    HeadLines(Body, E, C);
    if (IsWindowedControl(C))
      if (auto* W = dynamic_cast<TWinControl*>(C))
        Children(W);
    TailLines(Body, E, C);
    DataLines(Data, E, C);
    if (E.GetMount)
      Lines(Mount, E.GetMount(C), 24, E, "qxGetMounted", C);
  }

  // A control no renderer serves, not even its ancestors': its children still show, in a box
  // at its bounds, and the operator hears of the class once.
  void PlainBox(TControl* C) {
    ReportUnrendered(C->ClassName());
    char B[24];
    Body.append(8, ' ');
    Body += "<div style=\"position:absolute;overflow:hidden;left:";
    Body += IntText(B, C->Left);
    Body += "px;top:";
    Body += IntText(B, C->Top);
    Body += "px;width:";
    Body += IntText(B, C->Width);
    Body += "px;height:";
    Body += IntText(B, C->Height);
    Body += C->Visible ? "px;\">" : "px;display:none;\">";
    Body += CRLF;
    if (IsWindowedControl(C))
      if (auto* W = dynamic_cast<TWinControl*>(C))
        Children(W);
    Body.append(8, ' ');
    Body += "</div>";
    Body += CRLF;
  }

  static void ReportUnrendered(std::string_view AClass) {
    static std::vector<std::string> Reported;
    if (std::find(Reported.begin(), Reported.end(), AClass) != Reported.end())
      return;
    Reported.emplace_back(AClass);
    const std::string Text = "[Renderer] no renderer for class " + std::string(AClass) +
                             " nor its ancestors: its controls are shown in a plain box";
    std::cerr << Text << std::endl;
    WriteLog(Text);
    SendToMonitor(Text);
  }

  // A failing child drops itself and the children after it; its parent still gets its tail.
  void Children(TWinControl* W) {
    for (int I = 0; I < W->ControlCount(); ++I) {
      const size_t B = Body.size(), D = Data.size(), M = Mount.size();
      try {
        Control(W->Controls(I));
      } catch (const std::exception& Ex) {
        Body.resize(B);
        Data.resize(D);
        Mount.resize(M);
        WriteLog(std::string("qxFormToHtml: child of ") + W->Name + " left out: " + Ex.what());
        return;
      }
    }
  }

  // A component the form owns that is no control takes part only as its renderer asks.
  void Owned(TComponent* C) {
    const TClassFacts& F = ClassFacts(C);
    if (F.Renderer < 0 || F.Control)
      return;
    const TQXVclDLL& E = VclDlls[static_cast<size_t>(F.Renderer)];
    if (E.Flags & qcOwnedMarkup) {
      HeadLines(Body, E, C);
      TailLines(Body, E, C);
      DataLines(Data, E, C);
    }
    if (E.WriteLaunch) {
      bool Taken = false;
      ForEachRawLine(
          E, C, [&](TComponent* X, std::string& Out) { Taken = E.WriteLaunch(X, Out); },
          "qxWriteLaunch", [&](std::string_view L) { Mount.append(L) += CRLF; });
      if (Taken)
        HandedOver.emplace_back(C, F.Renderer);
      else
        Idle.push_back(C);
    }
  }
};

// Extras: once per renderer, for the form's first owned component that the renderer serves. A
// line that an earlier renderer gave already (such as a style sheet they share) is not repeated:
// it would change nothing in the browser and only lengthen every new session's page.
void AppendExtras(TCustomForm* F, std::string& AOut) {
  std::vector<std::string> Given, Lines;
  for (size_t R = 0; R < VclDlls.size(); ++R) {
    const TQXVclDLL& E = VclDlls[R];
    if (!E.GetExtra && !E.WriteExtra)
      continue;
    for (int I = 0; I < F->ComponentCount(); ++I) {
      TComponent* C = F->Components(I);
      if (FindVclDll(C) != static_cast<int>(R))
        continue;
      Lines.clear();
      if (E.WriteExtra)
        ForEachRawLine(E, C, E.WriteExtra, "qxWriteExtra",
                       [&](std::string_view L) { Lines.emplace_back(L); });
      else
        AppendElements(Lines, E.GetExtra(C), CallName(E, "qxGetExtra", C));
      for (std::string& L : Lines) {
        if (std::find(Given.begin(), Given.end(), L) != Given.end())
          continue;
        AOut.append(4, ' ').append(L) += CRLF;
        Given.push_back(std::move(L));
      }
      break;
    }
  }
}

void AppendAppLine(TCustomForm* F, std::string& S) {
  const std::string& N = F->Name;
  S += "<div id=\"app\" style=\"position:absolute;";
  S += F->VertScrollBar.Visible ? "overflow-x:hidden;overflow-y:auto;" : "overflow:hidden;";
  S += F->TransparentColor ? "left:0;right:0;bottom:0;margin: 0 auto;background-color:"
                           : "left:0;top:0;right:0;bottom:0;margin: 0 auto;background-color:";
  S += ColorToHtml(F->Color);
  S += "\" :style=\"{";
  if (F->TransparentColor) {
    S += "top:";
    S += N;
    S += "__top,";
  }
  S += "width:";
  S += N;
  S += "__wid,height:";
  S += N;
  S += "__hei}\" >\r\n";
}

void AppendFormMember(std::string& S, const std::string& N, const char* Suffix,
                      std::string_view Px) {
  S += N;
  S += Suffix;
  qxAppendJsonString(S, std::string(Px) + "px", true);
  S += ",\r\n";
}

std::string Decimal(int64_t V) {
  char B[24];
  return std::string(IntText(B, V));
}

// The page language the property bag's "locale" names when that is a language tag (letters,
// digits and "-", starting with a letter), else empty for the default the head template names
// (Chinese).
std::string_view PageLocale(const nlohmann::ordered_json* ALocale) {
  if (!ALocale || !ALocale->is_string())
    return {};
  const std::string& L = ALocale->get_ref<const std::string&>();
  const bool Tag = !L.empty() && L.size() <= 35 &&
                   ((L[0] >= 'a' && L[0] <= 'z') || (L[0] >= 'A' && L[0] <= 'Z')) &&
                   std::all_of(L.begin(), L.end(), [](char C) {
                     return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') ||
                            (C >= '0' && C <= '9') || C == '-';
                   });
  return Tag ? std::string_view(L) : std::string_view();
}

// Element's own texts are Chinese unless told otherwise; every other language gets its English
// ones, the only others the page's libraries carry.
bool ChineseLocale(std::string_view ALocale) {
  return ALocale.empty() ||
         (ALocale.size() >= 2 && (ALocale[0] == 'z' || ALocale[0] == 'Z') &&
          (ALocale[1] == 'h' || ALocale[1] == 'H') && (ALocale.size() == 2 || ALocale[2] == '-'));
}

void AppendHead(std::string& AOut, std::string_view ATemplate, std::string_view ALocale) {
  constexpr std::string_view Mark = "lang=\"";
  const size_t At = ATemplate.find(Mark);
  const size_t End = At == std::string_view::npos ? At : ATemplate.find('"', At + Mark.size());
  if (ALocale.empty() || End == std::string_view::npos) {
    AOut += ATemplate;
    return;
  }
  AOut.append(ATemplate, 0, At + Mark.size());
  AOut += ALocale;
  AOut.append(ATemplate, End);
}

// The line lists of one page. They are kept from page to page on each thread: a new session's
// page is some 35 KB, and fresh buffers of that size cost page faults on every request.
struct TPageBuffers {
  TPageBuilder P;
  bool InUse = false;
};

// Builds the page into P without exception handling; throws on any failure.
void BuildPage(TCustomForm* F, TPageBuilder& P) {
  const TPageTexts& X = PageTexts();
  // The form's members are named after it: without a name they would start with "__", which
  // the page's Vue does not serve, and the form would lose its size and its centring.
  if (F->Name.empty())
    F->Name = "qxForm";
  F->Realign();
  std::string Extras;
  AppendExtras(F, Extras);

  // The property bag: "height" and "locale" are read as qxGetProp reads them, "head" only from
  // a Hint that is an object from its first to its last character. Parsing the whole bag of a
  // new session costs more than the rest of the frame, so it is skipped when no key can be in it
  // (a key is spelled literally or with \u escapes).
  const std::string& Hint = F->Hint;
  nlohmann::ordered_json Bag;
  if (Hint.find("\"head\"") != std::string::npos || Hint.find("\"height\"") != std::string::npos ||
      Hint.find("\"locale\"") != std::string::npos || Hint.find("\\u") != std::string::npos)
    Bag = ReadPropertyBag(Hint);
  auto Member = [&Bag](const char* Name) -> const nlohmann::ordered_json* {
    if (!Bag.is_object())
      return nullptr;
    auto It = Bag.find(Name);
    return It == Bag.end() ? nullptr : &*It;
  };
  const bool Braced = !Hint.empty() && Hint.front() == '{' && Hint.back() == '}';
  const std::string_view Locale = PageLocale(Member("locale"));
  AppendHead(P.Body, X.HeadTemplate, Locale);

  P.Body += "<body style=\"background-color:";
  P.Body += ColorToHtml(F->TransparentColor ? F->TransparentColorValue : F->Color);
  P.Body += "\">\r\n";
  P.Body += X.ScriptTemplate;
  if (!ChineseLocale(Locale)) {
    P.Body += "<script src=\"[!resource!]/locale/en.js?v=";
    P.Body += DistVersion();
    P.Body += "\" type=\"text/javascript\"></script><script>ELEMENT.locale(ELEMENT.lang.en)"
              "</script>\r\n";
  }
  P.Body += X.FontLine;
  P.Body += Extras;
  if (const auto* Head = Braced ? Member("head") : nullptr) {
    if (Head->is_array()) {
      for (const auto& L : *Head) {
        P.Body += L.is_string() ? L.get_ref<const std::string&>() : qxJsonToText(L);
        P.Body += CRLF;
      }
    } else if (Head->is_string()) {
      P.Body += Head->get_ref<const std::string&>();
      P.Body += CRLF;
    }
  }
  AppendAppLine(F, P.Body);
  P.Body += X.DialogLines;

  const std::string& N = F->Name;
  std::string Height;
  if (const auto* H = Member("height"))
    Height = qxJsonToText(*H);
  if (Height.empty())
    Height = Decimal(F->Height);
  P.Data += X.Prologue;
  AppendFormMember(P.Data, N, "__top:", Decimal(F->Top));
  AppendFormMember(P.Data, N, "__wid:", Decimal(F->Width));
  AppendFormMember(P.Data, N, "__hei:", Height);
  P.Data += N;
  P.Data += "__tab:";
  AppendTabOrders(P.Data, F);
  P.Data += ",\r\n";

  P.Methods += X.FirstMethods;
  P.Mount += "mounted() {\r\nlet me=this;\r\n";
  // The form's keys and tab order follow data members (qxKeys in the prologue).
  P.Mount += "qxKeys(me,";
  qxAppendJsonString(P.Mount, N, true);
  P.Mount += ");\r\n";

  for (int I = 0; I < F->ControlCount(); ++I)
    P.Control(F->Controls(I));

  for (int I = 0; I < F->ComponentCount(); ++I)
    P.Owned(F->Components(I));

  P.Data += X.HostData;
  if (F->OnHelp)
    P.Mount += X.ScrollReporter;
  if (F->OnMouseUp || F->FillsBrowser())
    P.Mount += X.ScreenReporter;
  if (!F->AlphaBlend) {
    const std::string Heart = N + "hearttimer";
    P.Mount += "let ";
    P.Mount += Heart;
    P.Mount += " = window.setInterval(function() {\r\n";
    P.Mount += X.HeartbeatBody;
  }
  P.Mount += "},\r\n";
  P.Methods += X.LastMethods;
}

bool FormToHtml(TCustomForm* AForm, std::string& AOut, TPageBuilder& P) {
  try {
    BuildPage(AForm, P);
  } catch (const std::exception& E) {
    // The page is abandoned as a whole; the caller sends what AOut already held.
    WriteLog(std::string("qxFormToHtml: ") + AForm->Name + ": " + E.what());
    return false;
  }
  for (auto [C, R] : P.HandedOver) {
    if (const PqxHandOver HandOver = VclDlls[static_cast<size_t>(R)].HandOver)
      HandOver(C);
    C->DesignInfo = 1;
  }
  for (TComponent* C : P.Idle)
    C->DesignInfo = 0;
  AOut.clear();
  AOut.reserve(P.Body.size() + P.Data.size() + P.Mount.size() + P.Methods.size());
  AOut += P.Body;
  AOut += P.Data;
  AOut += P.Mount;
  AOut += P.Methods;
  return true;
}

} // namespace

namespace {

// Names that reach the page's script as they are: a letter, then letters, digits and "_".
bool IsScriptName(std::string_view AName) {
  if (AName.empty() ||
      !((AName[0] >= 'a' && AName[0] <= 'z') || (AName[0] >= 'A' && AName[0] <= 'Z')))
    return false;
  for (char Ch : AName)
    if (!((Ch >= 'a' && Ch <= 'z') || (Ch >= 'A' && Ch <= 'Z') || (Ch >= '0' && Ch <= '9') ||
          Ch == '_'))
      return false;
  return true;
}

void AppendTabOrdersOf(std::string& AOut, TWinControl* AParent, bool& AFirst) {
  for (int I = 0; I < AParent->ControlCount(); ++I) {
    auto* W = dynamic_cast<TWinControl*>(AParent->Controls(I));
    if (!W)
      continue;
    if (W->TabOrder >= 0 && IsScriptName(W->Name)) {
      AOut += AFirst ? "{\"" : ",\"";
      AFirst = false;
      AOut += W->Name;
      AOut += "\":";
      qxAppendInt(AOut, int64_t{W->TabOrder} + 1);
    }
    AppendTabOrdersOf(AOut, W, AFirst);
  }
}

} // namespace

void AppendTabOrders(std::string& AOut, TCustomForm* AForm) {
  bool First = true;
  AppendTabOrdersOf(AOut, AForm, First);
  AOut += First ? "{}" : "}";
}

void ReleaseIfHuge(std::string& ABuffer) {
  if (ABuffer.capacity() > (size_t{1} << 20))
    std::string().swap(ABuffer);
}

bool qxFormToHtml(TCustomForm* AForm, std::string& AOut) {
  thread_local TPageBuffers Kept;
  if (Kept.InUse) { // a page asked for while one is being built: buffers of its own
    TPageBuilder P;
    return FormToHtml(AForm, AOut, P);
  }
  struct TUse {
    bool& InUse;
    explicit TUse(bool& A) : InUse(A) { InUse = true; }
    ~TUse() { InUse = false; }
  } Use(Kept.InUse);
  Kept.P.Clear();
  return FormToHtml(AForm, AOut, Kept.P);
}

} // namespace tarvo
