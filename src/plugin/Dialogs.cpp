/*
 * Builds the script a form's page runs to show an input prompt, an alert or a message box,
 * appending it to the form's HelpFile so it goes out with the update. MessageDlg boils the
 * requested buttons down to one confirming button, an optional refusing one and a close action. It
 * then files a pending entry under a fresh token, holding the results that box can return. The
 * page's callback sends the chosen result back with the token, and qxAnswerMessageDlg matches the
 * two and runs the handler once.
 */
#include "Dialogs.h"

#include "TextCodings.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace tarvo {

namespace {

// Emits "this.<member>=<value>;" with the value as a JSON string, so any characters in it reach
// the page quoted.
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

namespace {

// With 16 boxes waiting, the oldest entry is dropped for the new one; a later answer to it is
// rejected and its handler never runs.
constexpr size_t MaxPendingDialogs = 16;

struct TButtonInfo {
  TMsgDlgBtn Button;
  const char* Caption;
  TModalResult Result;
};
// In the order the box prefers them: the first accepting and the first refusing one present
// become its two buttons.
constexpr TButtonInfo Accepting[] = {
    {mbYes, "Yes", mrYes}, {mbOK, "OK", mrOk}, {mbRetry, "Retry", mrRetry},
    {mbYesToAll, "Yes to All", mrYesToAll}, {mbAll, "All", mrAll}};
constexpr TButtonInfo Refusing[] = {
    {mbNo, "No", mrNo}, {mbCancel, "Cancel", mrCancel}, {mbAbort, "Abort", mrAbort},
    {mbIgnore, "Ignore", mrIgnore}, {mbNoToAll, "No to All", mrNoToAll},
    {mbClose, "Close", mrClose}, {mbHelp, "Help", mrHelp}};

// List order decides: the first entry whose button is in B wins, null when none is.
template <size_t N> const TButtonInfo* FirstOf(const TButtonInfo (&AList)[N], TMsgDlgButtons B) {
  for (const TButtonInfo& I : AList)
    if (B.Contains(I.Button))
      return &I;
  return nullptr;
}

const char* TypeName(TMsgDlgType AType) {
  switch (AType) {
  case mtWarning:
    return "warning";
  case mtError:
    return "error";
  case mtInformation:
    return "info";
  case mtConfirmation:
    // A confirmation box shares the warning look; mtCustom falls through to an empty type.
    return "warning";
  case mtCustom:
    break;
  }
  return "";
}

const char* DefaultTitle(TMsgDlgType AType) {
  switch (AType) {
  case mtWarning:
    return "Warning";
  case mtError:
    return "Error";
  case mtInformation:
    return "Information";
  case mtConfirmation:
    return "Confirm";
  case mtCustom:
    break;
  }
  return "";
}

} // namespace

void MessageDlg(TCustomForm* AForm, std::string_view AText, TMsgDlgType AType,
                TMsgDlgButtons AButtons, TMessageDlgEvent AHandler) {
  // An empty set gives a box with a lone OK.
  if (AButtons.Empty())
    AButtons << mbOK;
  const TButtonInfo* Yes = FirstOf(Accepting, AButtons);
  const TButtonInfo* No = FirstOf(Refusing, AButtons);
  if (!Yes) { // only refusing buttons: the first of them takes the confirming place
    Yes = No;
    No = nullptr;
    // E.g. {mbNo, mbCancel}: "No" (mrNo) confirms, "Cancel" refuses, and closing gives mrCancel.
    for (const TButtonInfo& I : Refusing)
      if (AButtons.Contains(I.Button) && &I != Yes) {
        No = &I;
        break;
      }
  }
  // Closing the box (its cross or Escape) is Cancel where there is one, else the refusal,
  // else the only button.
  TModalResult Close = AButtons.Contains(mbCancel) ? mrCancel : No ? No->Result : Yes->Result;

  auto& Pending = AForm->PendingDialogs;
  if (Pending.size() >= MaxPendingDialogs)
    Pending.erase(Pending.begin());
  std::string Token = "msgdlg" + std::to_string(++AForm->DialogCount);
  // The results this box can send back; for {mbYes, mbNo} the bits of mrYes and mrNo, closing
  // being mrNo too.
  unsigned Results = (1u << Yes->Result) | (1u << Close) | (No ? 1u << No->Result : 0u);
  Pending.push_back({Token, std::move(AHandler), Results});

  std::string& S = AForm->HelpFile;
  S += "(function(me){me.$msgbox({title:";
  S += qxJsonString(AType == mtCustom ? std::string_view(AForm->Caption)
                                      : std::string_view(DefaultTitle(AType)));
  S += ",message:";
  S += qxJsonString(AText);
  S += ",type:\"";
  S += TypeName(AType);
  S += "\",confirmButtonText:";
  S += qxJsonString(Yes->Caption);
  if (No) {
    S += ",showCancelButton:true,cancelButtonText:";
    S += qxJsonString(No->Caption);
  }
  // distinguishCancelAndClose makes the callback report 'close' apart from 'cancel'; r maps that
  // action to a modal result, sent as text with the token. Without a refusing button, 'cancel'
  // maps to the close result.
  S += ",distinguishCancelAndClose:true,closeOnClickModal:false,callback:function(a){"
       "var r={confirm:";
  S += std::to_string(Yes->Result);
  S += ",cancel:";
  S += std::to_string(No ? No->Result : Close);
  S += ",close:";
  S += std::to_string(Close);
  S += "}[a];me.qxsend(qxcommand({m:\"interaction\",i:me.clientid,s:\"msgdlg\",t:\"";
  S += Token;
  S += "\",v:String(r)}));}});})(this);";
}

bool qxAnswerMessageDlg(TCustomForm* AForm, std::string_view AToken, std::string_view AValue) {
  auto& Pending = AForm->PendingDialogs;
  auto It = std::find_if(Pending.begin(), Pending.end(),
                         [&](const TCustomForm::TPendingDialog& D) { return D.Token == AToken; });
  int Result = 0;
  // The whole value must be a decimal integer with nothing after it, within 0..31 so the bit shift
  // is defined, and one of the results this box offered.
  auto [End, Err] = std::from_chars(AValue.data(), AValue.data() + AValue.size(), Result);
  if (It == Pending.end() || Err != std::errc() || End != AValue.data() + AValue.size() ||
      Result < 0 || Result >= 32 || !(It->Results & (1u << Result)))
    return false;
  // The handler is taken and the entry erased before the call, so a handler that opens another box
  // may change Pending, and a repeated answer with the same token finds nothing.
  TMessageDlgEvent Handler = std::move(It->Handler);
  Pending.erase(It);
  if (Handler)
    Handler(Result);
  return true;
}

} // namespace tarvo
