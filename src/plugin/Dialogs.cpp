#include "Dialogs.h"

#include "TextCodings.h"

#include <string>

namespace tarvo {

namespace {

void AppendMember(std::string& AScript, std::string_view AMember, std::string_view AValue) {
  AScript += "this.";
  AScript += AMember;
  AScript += '=';
  AScript += qxJsonString(AValue);
  AScript += ';';
}

} // namespace

// The statements join whatever the handler already put into HelpFile, since the page evaluates
// the update and HelpFile as one script.
void InputQuery(TCustomForm* AForm, std::string_view ACaption, std::string_view APrompt,
                std::string_view ADefault, std::string_view AMethod) {
  std::string& S = AForm->HelpFile;
  AppendMember(S, "input_query_caption", ACaption);
  AppendMember(S, "input_query_inputname", APrompt);
  AppendMember(S, "input_query_inputdefault", ADefault);
  AppendMember(S, "input_query_method", AMethod);
  S += "this.input_query_visible=true;";
}

void ShowMessage(TCustomForm* AForm, std::string_view AText) {
  // With a callback Element returns no promise, so closing the box leaves no rejection behind.
  std::string& S = AForm->HelpFile;
  S += "this.$alert(";
  S += qxJsonString(AText);
  S += ',';
  S += qxJsonString(AForm->Caption);
  S += ",{confirmButtonText:\"OK\",callback:function(){}});";
}

} // namespace tarvo
