// Failures of app code as the app's writer needs to see them: which app, form, component and
// event, and the exception's own message. App code is called through GuardAppCall, which turns
// whatever it throws into a TAppError at that point, so the request guard up the stack gets a
// host exception that names the place even after the app's own exception object is gone.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tarvo {

class TComponent;

// Where app code ran; empty parts are unknown and left out of the text.
struct TAppPlace {
  std::string App{}, Form{}, Component{}, Event{};
};

class TAppError : public std::runtime_error {
public:
  TAppError(TAppPlace APlace, const std::string& AMessage);
  const TAppPlace& Place() const { return FPlace; }
  // The exception's own message.
  const std::string& Message() const { return FMessage; }

private:
  TAppPlace FPlace;
  std::string FMessage;
};

// "app demo, form TFormDemo, component Button1, event click: the message".
std::string AppErrorText(const TAppPlace& APlace, std::string_view AMessage);

// The message of the exception being handled: what() of a std::exception, else a note that
// its type is unknown. Call only inside a catch block.
std::string CurrentExceptionText();

// The place of an event of AComponent: the app that made its form (the "class" member of the
// form's property bag), the form's class, the component's name (unless it is the form) and
// AEvent. AComponent may be null.
TAppPlace PlaceOf(const TComponent* AComponent, std::string_view AEvent);

// Runs AFn, which calls into an app; whatever it throws leaves as a TAppError naming APlace
// (a TAppError from a nested call passes unchanged).
template <class TFn> decltype(auto) GuardAppCall(const TAppPlace& APlace, TFn&& AFn) {
  try {
    return std::forward<TFn>(AFn)();
  } catch (const TAppError&) {
    throw;
  } catch (...) {
    throw TAppError(APlace, CurrentExceptionText());
  }
}
// The same for an event of AComponent; its place (PlaceOf, which reads the form's property
// bag) is only worked out when the call fails.
template <class TFn>
decltype(auto) GuardAppCall(const TComponent* AComponent, std::string_view AEvent, TFn&& AFn) {
  try {
    return std::forward<TFn>(AFn)();
  } catch (const TAppError&) {
    throw;
  } catch (...) {
    throw TAppError(PlaceOf(AComponent, AEvent), CurrentExceptionText());
  }
}

// What a page shown in Debug mode gets for a failure of app code: the statement that shows an
// Element error message with the error's text, and the page that replaces the one of a missing
// app when its form could not be made.
std::string AppErrorScript(const TAppError& AError);
std::string AppErrorPage(const TAppError& AError);
// The Debug-mode page for an address that names no installed app: AName and the apps there are.
std::string InstalledAppsPage(std::string_view AName);

// Reports a failure of app code: "[ERROR] " + AWhere + ": " + the error's text to the log
// (Debug) and the monitor, and at most once per period to stderr.
void ReportAppError(std::string_view AWhere, const TAppError& AError);

} // namespace tarvo
