#include "Snapshot.h"

#include "PageGen.h"
#include "Registries.h"

#include <algorithm>
#include <charconv>

namespace tarvo {

namespace {

void AppendInt(std::string& S, int64_t V) {
  char B[24];
  auto R = std::to_chars(B, B + sizeof B, V);
  S.append(B, R.ptr);
}

void AppendGeometry(std::vector<std::string>& AOut, const std::string& N, const char* Member,
                    int32_t V) {
  std::string S;
  S.reserve(N.size() + 24);
  S += "this.";
  S += N;
  S += Member;
  AppendInt(S, V);
  S += "px\";";
  AOut.push_back(std::move(S));
}

} // namespace

TCustomForm* TopForm(TCustomForm* AForm) {
  TWinControl* P = AForm->Parent();
  if (P && IsFormClass(P))
    if (auto* F = dynamic_cast<TCustomForm*>(P))
      return F;
  return AForm;
}

void qxSnapshotInto(const TComponent* AComponent, std::vector<std::string>& AOut) {
  if (auto* C = dynamic_cast<const TControl*>(AComponent)) {
    AppendGeometry(AOut, C->Name, "__top=\"", C->Top);
    AppendGeometry(AOut, C->Name, "__wid=\"", C->Width);
    AppendGeometry(AOut, C->Name, "__hei=\"", C->Height);
  }
  for (int I = 0; I < AComponent->ComponentCount(); ++I) {
    TComponent* C = AComponent->Components(I);
    if (const int R = FindVclDll(C); R >= 0) {
      const TQXVclDLL& E = VclDlls[static_cast<size_t>(R)];
      AppendRendererElements(AOut, E.GetMethod(C), E, "qxGetMethod", C);
    }
    if (IsFormClass(C))
      qxSnapshotInto(C, AOut);
  }
}

std::vector<std::string> qxSnapshot(TCustomForm* AForm) {
  std::vector<std::string> Out;
  Out.reserve(static_cast<size_t>(AForm->ComponentCount()) * 4 + 3);
  qxSnapshotInto(AForm, Out);
  return Out;
}

std::string qxDiffScript(const std::vector<std::string>& AOld, const std::vector<std::string>& ANew,
                         std::string_view ASkipName) {
  std::string Skip;
  if (!ASkipName.empty()) {
    Skip.reserve(ASkipName.size() + 11);
    Skip += "this.";
    Skip += ASkipName;
    Skip += "__txt=";
  }
  std::string Out;
  const size_t N = std::min(AOld.size(), ANew.size());
  for (size_t K = 0; K < N; ++K) {
    const std::string& S = ANew[K];
    if (S == AOld[K] || (!Skip.empty() && S.find(Skip) != std::string::npos))
      continue;
    Out += S;
  }
  return Out;
}

std::string qxDiffUpdate(const std::vector<std::string>& AOld, const std::vector<std::string>& ANew,
                         std::string_view ASkipName) {
  const std::string Script = qxDiffScript(AOld, ANew, ASkipName);
  std::string Out;
  Out.reserve(Script.size() + Script.size() / 8 + 32);
  Out += "{\"m\":\"update\",\"o\":";
  qxAppendJsonString(Out, Script);
  Out += '}';
  return Out;
}

std::string ReplacePlaceholders(std::string_view APage, std::string_view ACaption,
                                std::string_view AClassName, int64_t AHandle, int64_t AShuntFlag,
                                std::string_view AResource) {
  std::string Out;
  Out.reserve(APage.size() + 256);
  size_t From = 0;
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
    if (!Len) {
      At += 2;
      continue;
    }
    Out.append(APage, From, At - From);
    switch (Rest[2]) {
    case 'h':
      AppendInt(Out, AHandle);
      break;
    case 's':
      AppendInt(Out, AShuntFlag);
      break;
    case 'r':
      Out += AResource;
      break;
    case 'c':
      if (Rest[3] == 'l') {
        Out += AClassName;
        break;
      }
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
      break;
    }
    At += Len;
    From = At;
  }
  Out.append(APage, From);
  return Out;
}

std::string ReplaceFormPlaceholders(std::string_view APage, TCustomForm* AForm,
                                    int64_t AShuntFlag) {
  return ReplacePlaceholders(APage, AForm->Caption, AForm->ClassName(), AForm->Handle(), AShuntFlag,
                             SelectedResourceBase());
}

} // namespace tarvo
