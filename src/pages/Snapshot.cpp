/*
 * Builds a form's state snapshot as a flat list of JavaScript statements, compares two snapshots
 * by their per-statement hashes, and fills the placeholders of a generated page. Take walks the
 * form's owned components depth first, adding one block per control geometry or renderer. For each
 * block it hashes a change record, and when an earlier snapshot has the same component, renderer
 * and hash at the same block index, it copies that block's statement hashes instead of rendering
 * it. Statement texts are then produced lazily: the first Statement call for a missing text runs
 * RenderAll, which renders every unrendered block again. qxDiffScript reads texts only at
 * positions whose hashes differ.
 */
#include "Snapshot.h"

#include "HostSettings.h"
#include "PageGen.h"
#include "Registries.h"
#include "TextCodings.h"
#include "qxHash.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace tarvo {

namespace {

// Copies the value's bytes in host order; a record is only hashed within this process, so the
// layout never has to be portable.
template <class T> void AppendRaw(std::string& AOut, T AValue) {
  AOut.append(reinterpret_cast<const char*>(&AValue), sizeof AValue);
}

uint64_t HashText(std::string_view S) {
  return qxHashText(S);
}

// FTextBegin value for a statement whose hash is known but whose text is not in FText.
constexpr uint32_t NotRendered = UINT32_MAX;
// Renderer of the blocks FromTexts makes; they have no component, so they cannot be rendered
// again.
constexpr int TextOnly = -2;

// With N "Edit1", AMember "__top=\"" and V 12 this appends this.Edit1__top="12px";
void AppendGeometry(std::string& AOut, const std::string& N, const char* AMember, int32_t V) {
  AOut += "this.";
  AOut += N;
  AOut += AMember;
  qxAppendInt(AOut, V);
  AOut += "px\";";
}

} // namespace

TCustomForm* TopForm(TCustomForm* AForm) {
  TWinControl* P = AForm->Parent();
  if (P && IsFormClass(P))
    if (auto* F = dynamic_cast<TCustomForm*>(P))
      return F;
  return AForm;
}

void TqxSnapshot::clear() {
  FBlocks.clear();
  FHashes.clear();
  FText.clear();
  FTextBegin.clear();
  FTextEnd.clear();
}

// DropTexts clears every block's Rendered flag, so a later Statement on ATo renders all blocks
// again from their live components.
void TqxSnapshot::CopyWithoutTexts(TqxSnapshot& ATo) const {
  ATo.FBlocks = FBlocks;
  ATo.FHashes = FHashes;
  ATo.DropTexts();
}

void TqxSnapshot::DropTexts() {
  FText.clear();
  FTextBegin.clear();
  FTextEnd.clear();
  for (TBlock& B : FBlocks)
    B.Rendered = false;
}

// AReuse's sizes are only a capacity guess; matching is still done block by block in AddBlock.
void TqxSnapshot::Take(TComponent* AForm, const TqxSnapshot* AReuse) {
  clear();
  if (AReuse) {
    FBlocks.reserve(AReuse->FBlocks.size());
    FHashes.reserve(AReuse->FHashes.size());
  }
  AddComponent(AForm, AReuse);
}

// Each text is one block whose StatementEnd is the count so far. Rendered is true, so Statement
// never tries to render it, and Recorded is false, so a later Take never reuses it.
TqxSnapshot TqxSnapshot::FromTexts(const std::vector<std::string>& ATexts) {
  TqxSnapshot S;
  for (const std::string& T : ATexts) {
    S.FTextBegin.push_back(static_cast<uint32_t>(S.FText.size()));
    S.FText += T;
    S.FTextEnd.push_back(static_cast<uint32_t>(S.FText.size()));
    S.FHashes.push_back(HashText(T));
    S.FBlocks.push_back(
        {nullptr, TextOnly, false, true, static_cast<uint32_t>(S.FHashes.size()), 0});
  }
  return S;
}

// Block order is the reuse key: the component's geometry block, then each owned component's
// renderer block, with a form-class component's own blocks directly after it. Adding or removing
// one component shifts every later index, so all later blocks render anew.
void TqxSnapshot::AddComponent(TComponent* AComponent, const TqxSnapshot* AReuse) {
  if (ClassFacts(AComponent).Control)
    AddBlock(AComponent, -1, AReuse);
  // With thousands of sessions a form is rarely in the processor's caches when its request
  // comes; asking for the components a few ahead overlaps the waits instead of taking them in
  // turn.
  constexpr int Ahead = 4;
  // Touches the first 512 bytes (8 lines of 64) of a component object. With N = 10, components 0
  // to 3 are prefetched first, then the loop asks for I + 4 until I = 5 prefetches 9.
  auto Prefetch = [AComponent](int AIndex) {
    const char* P = reinterpret_cast<const char*>(AComponent->Components(AIndex));
    for (int Line = 0; Line < 8; ++Line)
      __builtin_prefetch(P + Line * 64);
  };
  const int N = AComponent->ComponentCount();
  for (int I = 0; I < std::min(N, Ahead); ++I)
    Prefetch(I);
  for (int I = 0; I < N; ++I) {
    TComponent* C = AComponent->Components(I);
    if (I + Ahead < N)
      Prefetch(I + Ahead);
    const TClassFacts& Facts = ClassFacts(C);
    if (Facts.Renderer >= 0)
      AddBlock(C, Facts.Renderer, AReuse);
    if (Facts.FormClass)
      AddComponent(C, AReuse);
  }
}

// Blocks start as Recorded and not Rendered; a reused block stays unrendered until some Statement
// call needs its text.
void TqxSnapshot::AddBlock(TComponent* AComponent, int ARenderer, const TqxSnapshot* AReuse) {
  // Records are only hashed, so one buffer serves every block.
  static std::string Record;
  Record.clear();
  const size_t Index = FBlocks.size();
  TBlock B{AComponent, ARenderer, true, false, 0, 0};
  if (ARenderer < 0) {
    const auto* C = static_cast<const TControl*>(static_cast<const TComponent*>(AComponent));
    // The name's length goes first, so name and geometry bytes cannot run together into the same
    // record for different values.
    AppendRaw(Record, static_cast<uint32_t>(C->Name.size()));
    Record += C->Name;
    AppendRaw(Record, C->Top);
    AppendRaw(Record, C->Width);
    AppendRaw(Record, C->Height);
    // Mirrors Render, which writes the __tab statement only for block 0, so a tab-order change
    // also changes the record.
    if (Index == 0) // the page's form: the tab order of everything on it
      if (auto* F = dynamic_cast<TCustomForm*>(AComponent))
        AppendTabOrders(Record, F);
  } else if (const TQXVclDLL& E = VclDlls[static_cast<size_t>(ARenderer)]; E.WriteState) {
    E.WriteState(AComponent, Record);
  } else {
    // With no qxWriteState, nothing shows whether the component changed, so the block is always
    // rendered.
    B.Recorded = false;
  }
  B.StateHash = B.Recorded ? HashText(Record) : 0;

  // Reuse needs the same block index, component pointer and renderer, and an equal record hash.
  // The copied hashes run from the previous old block's StatementEnd to this one's.
  if (B.Recorded && AReuse && Index < AReuse->FBlocks.size()) {
    const TBlock& O = AReuse->FBlocks[Index];
    if (O.Component == AComponent && O.Renderer == ARenderer && O.Recorded &&
        O.StateHash == B.StateHash) {
      const uint32_t OFirst = Index ? AReuse->FBlocks[Index - 1].StatementEnd : 0;
      FHashes.insert(FHashes.end(), AReuse->FHashes.begin() + OFirst,
                     AReuse->FHashes.begin() + O.StatementEnd);
      B.StatementEnd = static_cast<uint32_t>(FHashes.size());
      FBlocks.push_back(B);
      return;
    }
  }
  FBlocks.push_back(B);
  Render(Index, true);
}

// A reused block rendered again must come out as it was recorded.
void TqxSnapshot::Render(size_t ABlock, bool ANew) {
  // First is where this block's statements start in FHashes: the previous block's StatementEnd, or
  // 0. Spans collects each statement's [begin, end) in FText.
  TBlock& B = FBlocks[ABlock];
  const uint32_t First = ABlock ? FBlocks[ABlock - 1].StatementEnd : 0;
  std::vector<std::pair<uint32_t, uint32_t>> Spans;
  auto Add = [&](size_t Begin) {
    Spans.emplace_back(static_cast<uint32_t>(Begin), static_cast<uint32_t>(FText.size()));
  };
  auto* C = const_cast<TComponent*>(B.Component);
  if (B.Renderer == TextOnly)
    throw std::logic_error("the texts of this snapshot were dropped");
  if (B.Renderer < 0) {
    const std::string& N = C->Name;
    const auto* Ctl = static_cast<const TControl*>(static_cast<const TComponent*>(C));
    size_t Begin = FText.size();
    AppendGeometry(FText, N, "__top=\"", Ctl->Top);
    Add(Begin);
    Begin = FText.size();
    AppendGeometry(FText, N, "__wid=\"", Ctl->Width);
    Add(Begin);
    Begin = FText.size();
    AppendGeometry(FText, N, "__hei=\"", Ctl->Height);
    Add(Begin);
    if (ABlock == 0)
      if (auto* F = dynamic_cast<TCustomForm*>(C)) {
        Begin = FText.size();
        FText += "this.";
        FText += N;
        FText += "__tab=";
        AppendTabOrders(FText, F);
        FText += ';';
        Add(Begin);
      }
  } else if (const TQXVclDLL& E = VclDlls[static_cast<size_t>(B.Renderer)]; E.WriteMethod) {
    size_t Begin = FText.size();
    // The renderer writes straight into FText, ending each statement with a NUL byte. The NUL
    // stays in FText but falls outside every span.
    E.WriteMethod(C, FText);
    for (size_t At = FText.find('\0', Begin); At != std::string::npos;
         At = FText.find('\0', Begin)) {
      Spans.emplace_back(static_cast<uint32_t>(Begin), static_cast<uint32_t>(At));
      Begin = At + 1;
    }
    // Text after the last NUL would belong to no statement and would shift the hashes of every
    // later block.
    if (Begin != FText.size())
      throw std::runtime_error("qxWriteMethod of " + E.DllName + " left a statement unended");
  } else {
    std::vector<std::string> Lines;
    AppendRendererElements(Lines, E.GetMethod(C), E, "qxGetMethod", C);
    for (const std::string& L : Lines) {
      const size_t Begin = FText.size();
      FText += L;
      Add(Begin);
    }
  }
  // Earlier reused blocks may have hashes but no text slots yet. Padding with NotRendered/0 keeps
  // slot K aligned with hash K: with 5 hashes and no slots, the first new span pads slots 0 to 4
  // and then takes slot 5.
  if (ANew) {
    for (auto [Begin, End] : Spans) {
      FHashes.push_back(HashText(std::string_view(FText).substr(Begin, End - Begin)));
      FTextBegin.resize(FHashes.size() - 1, NotRendered);
      FTextEnd.resize(FHashes.size() - 1, 0);
      FTextBegin.push_back(Begin);
      FTextEnd.push_back(End);
    }
    B.StatementEnd = static_cast<uint32_t>(FHashes.size());
  } else {
    // A re-render must fill exactly the slots its reused hashes occupy; a different count would
    // misalign every later statement.
    if (Spans.size() != B.StatementEnd - First)
      throw std::runtime_error("a renderer's statements changed while its state did not");
    FTextBegin.resize(FHashes.size(), NotRendered);
    FTextEnd.resize(FHashes.size(), 0);
    for (size_t K = 0; K < Spans.size(); ++K) {
      FTextBegin[First + K] = Spans[K].first;
      FTextEnd[First + K] = Spans[K].second;
    }
  }
  B.Rendered = true;
}

void TqxSnapshot::RenderAll() {
  // Sizes the slots to all hashes first, so that re-rendering a reused block (ANew false) can
  // index them.
  FTextBegin.resize(FHashes.size(), NotRendered);
  FTextEnd.resize(FHashes.size(), 0);
  for (size_t I = 0; I < FBlocks.size(); ++I)
    if (!FBlocks[I].Rendered)
      Render(I, false);
}

std::string_view TqxSnapshot::Statement(size_t AIndex) {
  // One missing text renders every unrendered block, not just the one holding AIndex.
  if (AIndex >= FTextBegin.size() || FTextBegin[AIndex] == NotRendered)
    RenderAll();
  return std::string_view(FText).substr(FTextBegin[AIndex], FTextEnd[AIndex] - FTextBegin[AIndex]);
}

std::vector<std::string> TqxSnapshot::Texts() {
  std::vector<std::string> Out;
  Out.reserve(size());
  for (size_t K = 0; K < size(); ++K)
    Out.emplace_back(Statement(K));
  return Out;
}

// Without AReuse every block is rendered during Take, so Texts never renders again.
std::vector<std::string> qxSnapshot(TCustomForm* AForm) {
  TqxSnapshot S;
  S.Take(AForm);
  return S.Texts();
}

std::string qxDiffScript(const TqxSnapshot& AOld, TqxSnapshot& ANew, std::string_view ASkipName) {
  std::string Skip;
  if (!ASkipName.empty()) {
    // Eleven is the length of "this." plus "__txt=". With ASkipName "Edit1" the pattern is
    // this.Edit1__txt=
    Skip.reserve(ASkipName.size() + 11);
    Skip += "this.";
    Skip += ASkipName;
    Skip += "__txt=";
  }
  std::string Out;
  // Positions past the shorter snapshot are never emitted: with 10 old and 12 new statements, the
  // last 2 new ones are dropped.
  const size_t N = std::min(AOld.size(), ANew.size());
  for (size_t K = 0; K < N; ++K) {
    if (AOld.Hash(K) == ANew.Hash(K))
      continue;
    // The first differing position of a Take-n snapshot may trigger RenderAll on ANew, so its
    // components must still be alive.
    const std::string_view S = ANew.Statement(K);
    if (!Skip.empty() && S.find(Skip) != std::string_view::npos)
      continue;
    Out += S;
  }
  return Out;
}

std::string qxDiffScript(const std::vector<std::string>& AOld, const std::vector<std::string>& ANew,
                         std::string_view ASkipName) {
  // Named because the other overload takes ANew by non-const reference, which a temporary cannot
  // bind to.
  TqxSnapshot New = TqxSnapshot::FromTexts(ANew);
  return qxDiffScript(TqxSnapshot::FromTexts(AOld), New, ASkipName);
}

std::string qxDiffUpdate(const std::vector<std::string>& AOld, const std::vector<std::string>& ANew,
                         std::string_view ASkipName) {
  const std::string Script = qxDiffScript(AOld, ANew, ASkipName);
  std::string Out;
  // The extra eighth leaves room for JSON escapes, and the 32 bytes cover the 19-character
  // wrapper.
  Out.reserve(Script.size() + Script.size() / 8 + 32);
  Out += "{\"m\":\"update\",\"o\":";
  qxAppendJsonString(Out, Script);
  Out += '}';
  return Out;
}

namespace {
// Every ANeedle in AText replaced by AWith, left to right; AText and ATemp swap buffers.
void ReplaceAll(std::string& AText, std::string& ATemp, std::string_view ANeedle,
                std::string_view AWith) {
  // With no match ATemp is left untouched and AText keeps its buffer. Otherwise the result is
  // built in ATemp and swapped in, so the old buffer becomes the next step's scratch space.
  size_t At = AText.find(ANeedle);
  if (At == std::string::npos)
    return;
  ATemp.clear();
  ATemp.reserve(AText.size() + 256);
  size_t From = 0;
  // Searching resumes in AText after the needle, so inserted values are never searched in the same
  // step: "a[!key!]b" with "K" gives "aKb".
  for (; At != std::string::npos; At = AText.find(ANeedle, From)) {
    ATemp.append(AText, From, At - From);
    ATemp += AWith;
    From = At + ANeedle.size();
  }
  ATemp.append(AText, From);
  AText.swap(ATemp);
}

// The caption stands in the page's <title>: as entities, no caption can end the element.
void AppendCaption(std::string& Out, std::string_view ACaption) {
  for (char C : ACaption) {
    if (C == '&')
      Out += "&amp;";
    else if (C == '<')
      Out += "&lt;";
    else if (C == '>')
      Out += "&gt;";
    else
      Out += C;
  }
}

// Every placeholder found in one scan, values never searched again.
void ReplaceOnePass(std::string& Out, std::string_view APage, std::string_view ACaption,
                    std::string_view AClassName, int64_t AHandle, int64_t AShuntFlag,
                    std::string_view AResource, std::string_view AKey) {
  Out.clear();
  Out.reserve(APage.size() + 256);
  size_t From = 0;
  // Searching resumes in APage, never in Out, so values are not rescanned. An unknown "[!" only
  // moves At past it; From stays put, so that text is copied with the next segment.
  for (size_t At = APage.find("[!"); At != std::string_view::npos; At = APage.find("[!", At)) {
    const std::string_view Rest = APage.substr(At);
    size_t Len = 0;
    if (Rest.starts_with("[!handle!]"))
      Len = 10;
    else if (Rest.starts_with("[!shuntflag!]"))
      Len = 13;
    else if (Rest.starts_with("[!resource!]"))
      Len = 12;
    else if (Rest.starts_with("[!caption!]"))
      Len = 11;
    else if (Rest.starts_with("[!classname!]"))
      Len = 13;
    else if (Rest.starts_with("[!key!]"))
      Len = 7;
    if (!Len) {
      At += 2;
      continue;
    }
    Out.append(APage, From, At - From);
    // The third character tells the placeholders apart, except "[!caption!]" and "[!classname!]",
    // which the fourth character splits.
    switch (Rest[2]) {
    case 'h':
      qxAppendInt(Out, AHandle);
      break;
    case 's':
      qxAppendInt(Out, AShuntFlag);
      break;
    case 'r':
      Out += AResource;
      break;
    case 'k':
      Out += AKey;
      break;
    case 'c':
      if (Rest[3] == 'l') {
        Out += AClassName;
        break;
      }
      AppendCaption(Out, ACaption);
      break;
    }
    At += Len;
    From = At;
  }
  Out.append(APage, From);
}

// The steps run in order, each over the text the previous ones produced, so a caption holding
// "[!resource!]" shows the resource base. The key goes first: it is our own, and a caption
// naming it must not make the title carry it.
void ReplaceInOrder(std::string& Out, std::string_view APage, std::string_view ACaption,
                    std::string_view AClassName, int64_t AHandle, int64_t AShuntFlag,
                    std::string_view AResource, std::string_view AKey) {
  // Per-thread buffers that keep their capacity from call to call; Value holds each formatted
  // replacement in turn.
  thread_local std::string Temp, Value;
  Out.assign(APage);
  ReplaceAll(Out, Temp, "[!key!]", AKey);
  Value.clear();
  AppendCaption(Value, ACaption);
  ReplaceAll(Out, Temp, "[!caption!]", Value);
  ReplaceAll(Out, Temp, "[!classname!]", AClassName);
  Value.clear();
  qxAppendInt(Value, AHandle);
  ReplaceAll(Out, Temp, "[!handle!]", Value);
  Value.clear();
  qxAppendInt(Value, AShuntFlag);
  ReplaceAll(Out, Temp, "[!shuntflag!]", Value);
  ReplaceAll(Out, Temp, "[!resource!]", AResource);
}

// A value that can neither hold a placeholder nor complete one with the text around it: no
// bracket, and a character that no placeholder's name has (an empty value could join its
// neighbours).
bool Inert(std::string_view V) {
  // Returns true at the first character outside 'a' to 'z' and '!': "Form1" is inert at 'F', while
  // "abc" and the empty string are not.
  if (V.find_first_of("[]") != std::string_view::npos)
    return false;
  for (char C : V)
    if (C != '!' && (C < 'a' || C > 'z'))
      return true;
  return false;
}

// ReplacePlaceholders passes an empty key, which is never inert, so it always takes the ordered
// path. The handle and shunt flag are formatted integers, so they are not checked.
void ReplaceInto(std::string& Out, std::string_view APage, std::string_view ACaption,
                 std::string_view AClassName, int64_t AHandle, int64_t AShuntFlag,
                 std::string_view AResource, std::string_view AKey) {
  // With inert values (the usual case: numbers, hex keys, captions with a capital or a space)
  // the ordered steps give what one scan gives, at the cost of one copy instead of six. The
  // resource base comes last, so nothing is searched after it.
  if (Inert(ACaption) && Inert(AClassName) && Inert(AKey))
    ReplaceOnePass(Out, APage, ACaption, AClassName, AHandle, AShuntFlag, AResource, AKey);
  else
    ReplaceInOrder(Out, APage, ACaption, AClassName, AHandle, AShuntFlag, AResource, AKey);
}
} // namespace

std::string ReplacePlaceholders(std::string_view APage, std::string_view ACaption,
                                std::string_view AClassName, int64_t AHandle, int64_t AShuntFlag,
                                std::string_view AResource) {
  std::string Out;
  // The empty key removes every "[!key!]" in the page.
  ReplaceInto(Out, APage, ACaption, AClassName, AHandle, AShuntFlag, AResource, {});
  return Out;
}

void ReplaceFormPlaceholders(std::string& AOut, std::string_view APage, TCustomForm* AForm,
                             int64_t AShuntFlag) {
  // The form's SessionKey fills "[!key!]"; a key that is not inert makes ReplaceInto take the
  // ordered path.
  ReplaceInto(AOut, APage, AForm->Caption, AForm->ClassName(), AForm->Handle(), AShuntFlag,
              SelectedResourceBase(), AForm->SessionKey);
}

std::string ReplaceFormPlaceholders(std::string_view APage, TCustomForm* AForm,
                                    int64_t AShuntFlag) {
  std::string Out;
  ReplaceFormPlaceholders(Out, APage, AForm, AShuntFlag);
  return Out;
}

} // namespace tarvo
