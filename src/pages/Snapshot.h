// State snapshots and updates: a snapshot lists the JavaScript statements that set a page's copy
// of a form's state; comparing two snapshots gives the statements a page needs to catch up.
// Also the placeholder replacement that every user of a generated page applies.
#pragma once

#include "Vcl.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// The form whose state a page shows: AForm's parent when the parent is a form class (a form
// shown inside another form), otherwise AForm itself.
TCustomForm* TopForm(TCustomForm* AForm);

// The snapshot of AForm (take it of TopForm): "this.<N>__top=\"<Top>px\";", the same for
// __wid/Width and __hei/Height, then for each owned component the elements of its renderer's
// qxGetMethod (when FindVclDll finds one) followed, for a component of a form class, by that
// component's own snapshot. Throws std::runtime_error when a qxGetMethod result is not a JSON
// array.
std::vector<std::string> qxSnapshot(TCustomForm* AForm);
// The same for any component (an owned form class that is not a TCustomForm); the geometry
// statements come only from controls.
void qxSnapshotInto(const TComponent* AComponent, std::vector<std::string>& AOut);

// The statements of ANew that differ from AOld at the same position, concatenated. Only the
// first min(size) positions are compared. With a non-empty ASkipName, a changed statement
// containing "this." + ASkipName + "__txt=" is left out (the text the user is typing).
std::string qxDiffScript(const std::vector<std::string>& AOld, const std::vector<std::string>& ANew,
                         std::string_view ASkipName);
// {"m":"update","o":<qxDiffScript>} as compact JSON.
std::string qxDiffUpdate(const std::vector<std::string>& AOld, const std::vector<std::string>& ANew,
                         std::string_view ASkipName);

// APage with every "[!caption!]", "[!classname!]", "[!handle!]", "[!shuntflag!]" and
// "[!resource!]" replaced, in one pass: inserted values are never searched again. The caption
// stands in the page's <title>, so "&", "<" and ">" in it are written as entities (the title
// reads the same, and no caption can end the element).
std::string ReplacePlaceholders(std::string_view APage, std::string_view ACaption,
                                std::string_view AClassName, int64_t AHandle, int64_t AShuntFlag,
                                std::string_view AResource);
// The same with AForm's caption, class name and handle and the selected resource base.
std::string ReplaceFormPlaceholders(std::string_view APage, TCustomForm* AForm, int64_t AShuntFlag);

} // namespace tarvo
