// Loads the built renderer libraries once per process and builds small forms to feed them.
#pragma once

#include "Vcl.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace vclstest {

using nlohmann::ordered_json;

struct TRenderer {
  std::string File;
  tarvo::PqxGetExtra GetExtra = nullptr;
  tarvo::PqxGetHead GetHead = nullptr;
  tarvo::PqxGetTail GetTail = nullptr;
  tarvo::PqxGetData GetData = nullptr;
  tarvo::PqxGetMount GetMount = nullptr;
  tarvo::PqxGetMethod GetMethod = nullptr;
  tarvo::PqxGetEvent GetEvent = nullptr;
};

// The renderer library for a class name, as the host picks it: qx<class>.dll, and qxtform.dll
// for form classes. Fails the test (and returns an empty record) when it cannot be loaded.
const TRenderer& RendererFor(std::string_view AClassName);
const TRenderer& RendererFor(const tarvo::TComponent* AComponent);
std::string HomeDir();

// A JSON array of strings, or a test failure.
std::vector<std::string> ParseLines(const std::string& AJson);

// member name -> parsed value, from data lines ("X__p:<literal>,") or statements
// ("this.X__p=<literal>;"), in order.
std::vector<std::pair<std::string, ordered_json>> ParseData(const std::string& AJson);
std::vector<std::pair<std::string, ordered_json>> ParseStatements(const std::string& AJson);
ordered_json ValueOf(const std::vector<std::pair<std::string, ordered_json>>& AMembers,
                     std::string_view AName);

// What the browser's escape() makes of a UTF-8 text.
std::string BrowserEscape(std::string_view S);
// The command text a page sends for a component event, "v" escaped as the page does.
std::string EventCommand(std::string_view AComponent, std::string_view AEvent,
                         std::string_view AValue);

class TFormInner : public tarvo::TForm {
  QX_CLASS(TFormInner, TForm)
public:
  using TForm::TForm;
};

// One component of every class the standard renderers serve, with fixed names.
struct TSampleForm {
  TSampleForm();
  ~TSampleForm();
  tarvo::TForm* Form;
  tarvo::TButton* Button1;
  tarvo::TLabel* Label1;
  tarvo::TEdit* Edit1;
  tarvo::TMemo* Memo1;
  tarvo::TPanel* Panel1;
  tarvo::TCheckBox* CheckBox1;
  tarvo::TUpload* Upload1;
  tarvo::TTimer* Timer1;
  tarvo::TMainMenu* MainMenu1;
  tarvo::TMenuItem *File1, *Open1, *Recent1, *Doc1, *Help1;
  TFormInner* Inner;
  tarvo::TButton* InnerButton;
};

} // namespace vclstest
