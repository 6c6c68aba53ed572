/*
 * Loads each renderer library once per process, caches it by file name, and offers helpers that
 * turn the libraries' JSON results into lines, named members and statements, plus helpers that
 * build what a page would send back. RendererFor picks the file for a class name and calls Load
 * only on a cache miss. Split underlies ParseData and ParseStatements. Bad input is reported
 * through ADD_FAILURE, and the helpers go on with whatever they could parse. TSampleForm builds a
 * fixed tree of named components under one form for the tests to render.
 */
#include "RendererFixture.h"

#include "DynLib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using namespace tarvo;

namespace vclstest {

std::string HomeDir() {
  // Load appends "vcls/" directly to this value, so the configured home must end with a path
  // separator.
  return QX_TEST_HOME;
}

namespace {

// File is set before loading, so even a failed load returns a record naming its file, with every
// function pointer null. Tests read a null pointer as an export the library lacks, as for GetTail.
TRenderer Load(const std::string& AFile) {
  TRenderer R;
  R.File = AFile;
  TModuleHandle H = LoadLibrary(HomeDir() + "vcls/" + AFile);
  if (!H) {
    ADD_FAILURE() << "cannot load " << AFile << ": " << LastLibraryError();
    return R;
  }
  // Kept loaded for the whole run, as the host keeps them.
  R.GetExtra = reinterpret_cast<PqxGetExtra>(GetProcAddress(H, "qxGetExtra"));
  R.GetHead = reinterpret_cast<PqxGetHead>(GetProcAddress(H, "qxGetHead"));
  R.GetTail = reinterpret_cast<PqxGetTail>(GetProcAddress(H, "qxGetTail"));
  R.GetData = reinterpret_cast<PqxGetData>(GetProcAddress(H, "qxGetData"));
  // The exported symbol is qxGetMounted, not a name matching the field.
  R.GetMount = reinterpret_cast<PqxGetMount>(GetProcAddress(H, "qxGetMounted"));
  R.GetMethod = reinterpret_cast<PqxGetMethod>(GetProcAddress(H, "qxGetMethod"));
  R.GetEvent = reinterpret_cast<PqxGetEvent>(GetProcAddress(H, "qxGetEvent"));
  return R;
}

} // namespace

const TRenderer& RendererFor(std::string_view AClassName) {
  // Keyed by file name, so classes that share a file share one entry. A failed load is cached as
  // well, so only the first request for a missing library adds a failure; later requests get the
  // empty record silently.
  static std::map<std::string, TRenderer> Loaded;
  // For example, TButton maps to qxtbutton.dll, while any name IsFormClassName accepts maps to the
  // single form renderer.
  std::string File =
      IsFormClassName(AClassName) ? "qxtform.dll" : "qx" + LowerCase(AClassName) + ".dll";
  auto It = Loaded.find(File);
  if (It == Loaded.end())
    It = Loaded.emplace(File, Load(File)).first;
  return It->second;
}

const TRenderer& RendererFor(const TComponent* AComponent) {
  return RendererFor(AComponent->ClassName());
}

// Input that is not valid JSON, or is not an array, yields an empty vector. A non-string element
// is skipped and the rest are still returned.
std::vector<std::string> ParseLines(const std::string& AJson) {
  std::vector<std::string> Lines;
  ordered_json J;
  try {
    J = ordered_json::parse(AJson);
  } catch (const std::exception& E) {
    ADD_FAILURE() << "not JSON: " << E.what() << "\n" << AJson;
    return Lines;
  }
  if (!J.is_array()) {
    ADD_FAILURE() << "not a JSON array: " << AJson;
    return Lines;
  }
  for (const auto& E : J) {
    if (!E.is_string()) {
      ADD_FAILURE() << "element is not a string: " << AJson;
      continue;
    }
    Lines.push_back(E.get<std::string>());
  }
  return Lines;
}

namespace {

// A line must start with APrefix, contain ASep and end with AEnd. The name lies between the prefix
// and the first ASep; the literal lies between that ASep and the final character. For
// "this.Button1__cap=\"OK\";" (23 characters), Sep is 17, the name is "Button1__cap" and the
// literal is the 4 characters "\"OK\"".
std::vector<std::pair<std::string, ordered_json>>
Split(const std::string& AJson, std::string_view APrefix, char ASep, char AEnd) {
  std::vector<std::pair<std::string, ordered_json>> Result;
  for (const std::string& L : ParseLines(AJson)) {
    const size_t Sep = L.find(ASep);
    // The checks run in this order so that an empty line fails at the prefix or separator test and
    // never reaches L.back().
    if (L.rfind(APrefix, 0) != 0 || Sep == std::string::npos || L.back() != AEnd) {
      ADD_FAILURE() << "malformed line: " << L;
      continue;
    }
    const std::string Name = L.substr(APrefix.size(), Sep - APrefix.size());
    // The length is the size minus Sep minus 2, which drops both the separator and the closing
    // AEnd.
    const std::string Literal = L.substr(Sep + 1, L.size() - Sep - 2);
    try {
      Result.emplace_back(Name, ordered_json::parse(Literal));
    } catch (const std::exception& E) {
      ADD_FAILURE() << "value of " << Name << " is not a JSON literal: " << Literal;
    }
  }
  return Result;
}

} // namespace

std::vector<std::pair<std::string, ordered_json>> ParseData(const std::string& AJson) {
  return Split(AJson, "", ':', ',');
}

std::vector<std::pair<std::string, ordered_json>> ParseStatements(const std::string& AJson) {
  return Split(AJson, "this.", '=', ';');
}

// Returns the first member with that name. A missing name adds a failure and returns JSON null,
// which will not equal any expected string or bool.
ordered_json ValueOf(const std::vector<std::pair<std::string, ordered_json>>& AMembers,
                     std::string_view AName) {
  for (const auto& [Name, Value] : AMembers)
    if (Name == AName)
      return Value;
  ADD_FAILURE() << "no member " << AName;
  return nullptr;
}

// Works on UTF-16 code units, so a character outside the BMP comes out as two %uXXXX surrogate
// escapes. ASCII letters, digits and Keep pass through; other units below 256 become %XX and the
// rest %uXXXX. For example, a space becomes %20 and U+4F60 becomes %u4F60. Buf holds the longest
// form, "%uXXXX", plus its terminator.
std::string BrowserEscape(std::string_view S) {
  static constexpr std::string_view Keep = "@*_+-./";
  std::string Out;
  char Buf[8];
  for (char16_t U : qxUtf8ToUtf16(S)) {
    const bool Plain = U < 128 && ((U >= 'A' && U <= 'Z') || (U >= 'a' && U <= 'z') ||
                                   (U >= '0' && U <= '9') || Keep.find(char(U)) != Keep.npos);
    if (Plain)
      Out += char(U);
    else if (U < 256)
      std::snprintf(Buf, sizeof Buf, "%%%02X", unsigned(U)), Out += Buf;
    else
      std::snprintf(Buf, sizeof Buf, "%%u%04X", unsigned(U)), Out += Buf;
  }
  return Out;
}

// Keys are dumped in insertion order because the value is ordered_json. Only "v" is escaped; the
// component and event names go in as given.
std::string EventCommand(std::string_view AComponent, std::string_view AEvent,
                         std::string_view AValue) {
  ordered_json C;
  C["m"] = "event";
  C["i"] = 1;
  C["c"] = AComponent;
  C["v"] = BrowserEscape(AValue);
  C["e"] = AEvent;
  return C.dump();
}

namespace {

// The name is set before the parent.
template <class T> T* Make(TComponent* AOwner, const char* AName, TWinControl* AParent) {
  auto* C = new T(AOwner);
  C->Name = AName;
  C->SetParent(AParent);
  return C;
}

// AParent->Add places the item in the menu tree; AOwner only owns it.
TMenuItem* Item(TComponent* AOwner, const char* AName, const char* ACaption, TMenuItem* AParent) {
  auto* I = new TMenuItem(AOwner);
  I->Name = AName;
  I->Caption = ACaption;
  AParent->Add(I);
  return I;
}

} // namespace

// CheckBox1 and Inner sit inside Panel1, and InnerButton is owned by Inner rather than Form, so it
// is reached only through Inner. Tests depend on these names, on Button1's bounds 10, 20, 75, 25,
// and on the menu order File1 (Open1, Recent1 (Doc1)), Help1.
TSampleForm::TSampleForm() {
  Form = new TForm(nullptr);
  Form->Name = "Form1";
  Button1 = Make<TButton>(Form, "Button1", Form);
  Button1->SetBounds(10, 20, 75, 25);
  Button1->Caption = "OK";
  Label1 = Make<TLabel>(Form, "Label1", Form);
  Label1->Caption = "Name";
  Edit1 = Make<TEdit>(Form, "Edit1", Form);
  Edit1->Text = "start";
  Memo1 = Make<TMemo>(Form, "Memo1", Form);
  Memo1->SetText("one\ntwo");
  Panel1 = Make<TPanel>(Form, "Panel1", Form);
  CheckBox1 = Make<TCheckBox>(Form, "CheckBox1", Panel1);
  CheckBox1->Caption = "Check";
  Upload1 = Make<TUpload>(Form, "Upload1", Form);
  Timer1 = new TTimer(Form);
  Timer1->Name = "Timer1";
  MainMenu1 = new TMainMenu(Form);
  MainMenu1->Name = "MainMenu1";
  File1 = Item(Form, "File1", "File", MainMenu1->Items());
  Open1 = Item(Form, "Open1", "Open", File1);
  Recent1 = Item(Form, "Recent1", "Recent", File1);
  Doc1 = Item(Form, "Doc1", "doc.txt", Recent1);
  Help1 = Item(Form, "Help1", "Help", MainMenu1->Items());
  Inner = new TFormInner(Form);
  Inner->Name = "FormInner1";
  Inner->SetParent(Panel1);
  InnerButton = Make<TButton>(Inner, "InnerButton", Inner);
}

// Only Form is deleted here; every other component was created with Form as owner, or with Inner,
// which Form owns.
TSampleForm::~TSampleForm() {
  delete Form;
}

} // namespace vclstest
