// Page generation: one live form becomes the complete text of a browser page (Vue 2 + Element UI
// + axios), with the placeholders "[!caption!]", "[!classname!]", "[!handle!]", "[!shuntflag!]"
// and "[!resource!]" left for the caller (see ReplacePlaceholders in Snapshot.h).
#pragma once

#include "PluginTables.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// Writes the page of AForm into AOut and returns true. On any failure (a renderer result that is
// not a JSON array, an exception of a renderer export) AOut keeps its previous text, the reason
// goes to WriteLog and the result is false; failures while rendering a control's children only
// drop those children. Components whose renderer's qxWriteLaunch has the page take them over
// (enabled timers) are handed over only on success: qxHandOver, then DesignInfo 1; those it
// leaves idle get DesignInfo 0.
bool qxFormToHtml(TCustomForm* AForm, std::string& AOut);

// The JSON object of the page member <form>__tab: for each control on AForm (at any depth) that
// has a TabOrder and a name the page can use, its tabindex (TabOrder + 1), in control order.
// Appended to AOut.
void AppendTabOrders(std::string& AOut, TCustomForm* AForm);

// Page buffers are kept from request to request; one that a huge page made huge (past 1 MiB) is
// given back instead, so that a single page does not pin its memory for the life of the server.
void ReleaseIfHuge(std::string& ABuffer);

// Reading a renderer's result, a JSON array. Each element's text (a string as it is, a number
// as written, true/false, null as empty, an array or object as compact JSON) is used unchanged.
// Both throw std::runtime_error naming AWhat when the result is not a JSON array; then nothing
// is appended.
// Appends each element as one line: AIndent spaces, the text, CR LF.
void AppendRendererLines(std::string& AOut, std::string_view AResult, size_t AIndent,
                         std::string_view AWhat);
// Appends each element's text to AOut.
void AppendRendererElements(std::vector<std::string>& AOut, std::string_view AResult,
                            std::string_view AWhat);
// The same, naming the call as "<DllName> <AExport>(<component name>)" in the error.
void AppendRendererElements(std::vector<std::string>& AOut, std::string_view AResult,
                            const TQXVclDLL& AEntry, const char* AExport,
                            const TComponent* AComponent);

} // namespace tarvo
