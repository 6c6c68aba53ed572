// Dialogs shown by the page of a form. The page runs them while the server has already
// answered, so nothing here waits: an answer, if any, comes back as a command of its own.
#pragma once

#include "Forms.h"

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

} // namespace tarvo
