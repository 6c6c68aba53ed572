// Dialogs shown by the page of a form. The page runs them while the server has already
// answered, so nothing here waits: an answer, if any, comes back as a command of its own.
#pragma once

#include "Forms.h"

#include <functional>
#include <initializer_list>
#include <string_view>

namespace tarvo {

// Opens the page's input dialog with ACaption as its title, APrompt beside the field and
// ADefault in it. Confirming sends the "interaction" command: AForm's OnStartDock then runs with
// the bag's "interactionmethod" equal to AMethod and "interactionvalue" the text entered.
// Cancelling sends nothing. The dialog opens with the next update of AForm's page.
TARVO_API void InputQuery(TCustomForm* AForm, std::string_view ACaption, std::string_view APrompt,
                          std::string_view ADefault, std::string_view AMethod);

// Shows AText in a message box titled with AForm's caption, with the next update of its page.
TARVO_API void ShowMessage(TCustomForm* AForm, std::string_view AText);

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll,
                  mbYesToAll, mbHelp, mbClose };

// A set of dialog buttons: MessageDlg(Form, "Delete?", mtConfirmation, {mbYes, mbNo}, ...).
class TARVO_API TMsgDlgButtons {
public:
  TMsgDlgButtons() = default;
  TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> AButtons) {
    for (TMsgDlgBtn B : AButtons)
      FBits |= 1u << B;
  }
  TMsgDlgButtons& operator<<(TMsgDlgBtn AButton) {
    FBits |= 1u << AButton;
    return *this;
  }
  bool Contains(TMsgDlgBtn AButton) const { return FBits & (1u << AButton); }
  bool Empty() const { return FBits == 0; }

private:
  unsigned FBits = 0;
};
inline const TMsgDlgButtons mbYesNo{mbYes, mbNo};
inline const TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
inline const TMsgDlgButtons mbOKCancel{mbOK, mbCancel};

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4,
                       mrIgnore = 5, mrYes = 6, mrNo = 7, mrClose = 8, mrHelp = 9, mrAll = 12,
                       mrNoToAll = 13, mrYesToAll = 14;
using TMessageDlgEvent = std::function<void(TModalResult AResult)>;

// Asks the question AText in a message box on AForm's page, with the next update, offering
// AButtons (at most an accepting and a refusing one show as buttons; Cancel, or else the
// refusing one, answers closing the box). Nothing waits: when the user answers, AHandler runs
// on the server with the button's TModalResult, in a request of its own, and its changes go to
// the page as any handler's do. A form keeps at most 16 unanswered questions; an older one
// is then forgotten.
TARVO_API void MessageDlg(TCustomForm* AForm, std::string_view AText, TMsgDlgType AType,
                          TMsgDlgButtons AButtons, TMessageDlgEvent AHandler);

// The host's side: the page's answer AValue to the question AToken of AForm. Runs and forgets
// its handler when both name a question still open and a result it offered; false otherwise.
TARVO_API bool qxAnswerMessageDlg(TCustomForm* AForm, std::string_view AToken,
                                  std::string_view AValue);

} // namespace tarvo
