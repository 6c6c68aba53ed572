/*
 * Builds the text of app-code failures and the pages and reports that show it. PlaceOf finds where
 * an event ran by walking a component's owners up to its form, and AppErrorText joins the known
 * parts of that place in front of the exception's message. TAppError keeps this text as its
 * what(), so the script, the page and ReportAppError all show the same words. ReportAppError
 * writes each failure to the log and the monitor, and lets a shared limiter decide whether it also
 * goes to the error event log.
 */
#include "AppErrors.h"

#include "AppLibraries.h"
#include "Registries.h"

#include "Forms.h"
#include "RateLimit.h"
#include "TextCodings.h"
#include "LogSinks.h"

#include <filesystem>
#include <iostream>
#include <vector>

namespace tarvo {

namespace {
// Escapes the four characters that element text and double-quoted attribute values need escaped.
// Every other byte is copied unchanged, so UTF-8 text passes through intact.
std::string HtmlText(std::string_view AText) {
  std::string Out;
  for (char C : AText) {
    switch (C) {
    case '<':
      Out += "&lt;";
      break;
    case '>':
      Out += "&gt;";
      break;
    case '&':
      Out += "&amp;";
      break;
    case '"':
      Out += "&quot;";
      break;
    default:
      Out += C;
    }
  }
  return Out;
}
} // namespace

TAppError::TAppError(TAppPlace APlace, const std::string& AMessage)
    : std::runtime_error(AppErrorText(APlace, AMessage)), FPlace(std::move(APlace)),
      FMessage(AMessage) {}

std::string AppErrorText(const TAppPlace& APlace, std::string_view AMessage) {
  std::string Text;
  const std::pair<const char*, const std::string*> Parts[] = {{"app", &APlace.App},
                                                              {"form", &APlace.Form},
                                                              {"component", &APlace.Component},
                                                              {"event", &APlace.Event}};
  // Parts keep the order app, form, component, event, joined by ", ", and empty ones are skipped.
  // For example, App "demo", Event "click" and message "boom" give "app demo, event click: boom".
  // With no part known, the message stands alone with no ": " before it.
  for (auto [Name, Value] : Parts)
    if (!Value->empty())
      Text += (Text.empty() ? "" : ", ") + std::string(Name) + " " + *Value;
  if (!Text.empty())
    Text += ": ";
  Text += AMessage;
  return Text;
}

std::string CurrentExceptionText() {
  try {
    // Rethrows the exception being handled so its type can be tested. With no active exception,
    // std::terminate is called.
    throw;
  } catch (const std::exception& E) {
    return E.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

TAppPlace PlaceOf(const TComponent* AComponent, std::string_view AEvent) {
  TAppPlace Place;
  Place.Event = AEvent;
  const TComponent* Form = AComponent;
  // Stops at the first owner that is a form. When none is found, Form ends null and only the
  // component's name and the event are filled in.
  while (Form && !dynamic_cast<const TCustomForm*>(Form))
    Form = Form->Owner();
  if (AComponent && AComponent != Form)
    Place.Component = AComponent->Name;
  if (const auto* F = dynamic_cast<const TCustomForm*>(Form)) {
    Place.Form = F->ClassName();
    // Read only on failure: the bag is parsed for it. Forms an app opens itself have none.
    Place.App = qxGetProp(const_cast<TCustomForm*>(F), "class");
  }
  return Place;
}

std::string AppErrorScript(const TAppError& AError) {
  return "this.$message({message: " + qxJsonString(AError.what()) +
         ", type: \"error\", duration: 0, showClose: true});";
}

std::string AppErrorPage(const TAppError& AError) {
  return "<html><body><br/><p style=\"text-align:center\">The app failed: " +
         HtmlText(AError.what()) + "</p></body></html>";
}

std::string InstalledAppsPage(std::string_view AName) {
  // The designed page's line first: whatever looks for it still finds it.
  std::string Page = "<html><body><br/><p style=\"text-align:center\">tarvo web not exist !</p>"
                     "<p>No app is named " +
                     HtmlText(AName) + ". Installed apps:</p><ul>";
  std::vector<std::string> Files;
  try {
    Files = ListDllFiles(AppsFolder());
  } catch (const std::filesystem::filesystem_error&) {
    // No apps folder: the list stays empty.
  }
  for (const std::string& File : Files) {
    // Drops the ".dll" that ListDllFiles requires. The escaped name serves as both the link target
    // and its text.
    const std::string Name = HtmlText(File.substr(0, File.size() - 4));
    Page += "<li><a href=\"/" + Name + "\">" + Name + "</a></li>";
  }
  return Page + "</ul></body></html>";
}

void ReportAppError(std::string_view AWhere, const TAppError& AError) {
  // A single static limiter is shared by every call, so its period counts the errors of all apps
  // together.
  static TRateLimit StderrReport;
  const std::string Line = "[ERROR] " + std::string(AWhere) + ": " + AError.what();
  WriteLog(Line);
  SendToMonitor(Line);
  if (const std::string Limited = StderrReport.Report(Line); !Limited.empty())
    LogEvent(TLogLevel::Error, "app_error", {{"msg", Limited}});
}

} // namespace tarvo
