// The plug-in boundary. Host and plug-ins share one C++ runtime and this SDK, so objects
// cross by pointer and exceptions thrown in plug-in code reach the host's request guard.
#pragma once

#include "Forms.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

#define QX_EXPORT extern "C" __attribute__((visibility("default")))

// The layout of the SDK's classes as these headers give it; raise it with any change to the size
// or members of a class that crosses the plug-in boundary. Host and plug-ins share objects by
// pointer, so a plug-in built against other headers would read and write them at the wrong
// offsets: the host refuses one whose stamp differs from its own, or a plug-in without one.
#define QX_SDK_LAYOUT 2
// Every plug-in carries the stamp of the headers it was built with (one copy per library).
QX_EXPORT __attribute__((weak, used)) const int qxSdkLayout = QX_SDK_LAYOUT;

namespace tarvo {

class TADOConnection;

// Renderer exports (one renderer library per component class, vcls/qx<class>.dll). Each
// returns a JSON array as UTF-8 text.
using PqxGetExtra = std::string (*)(TComponent* ACtrl);
using PqxGetHead = std::string (*)(TComponent* ACtrl);
using PqxGetTail = std::string (*)(TComponent* ACtrl);
using PqxGetData = std::string (*)(TComponent* ACtrl);
using PqxGetMount = std::string (*)(TComponent* ACtrl);
using PqxGetMethod = std::string (*)(TComponent* ACtrl);
using PqxGetEvent = std::string (*)(TComponent* ACtrl, const std::string& AData);

// Optional renderer exports that let the host skip components whose state did not change;
// a renderer offers both or neither. qxWriteState appends an exact record of everything its
// qxGetMethod statements depend on (equal records mean equal statements); qxWriteMethod
// appends those statements, each followed by a NUL byte, without the JSON array around them.
using PqxWriteState = void (*)(TComponent* ACtrl, std::string& AOut);
using PqxWriteMethod = void (*)(TComponent* ACtrl, std::string& AOut);
// Optional too, for page generation: the lines of qxGetData, qxGetHead, qxGetTail and
// qxGetExtra, each followed by a NUL byte.
using PqxWriteData = void (*)(TComponent* ACtrl, std::string& AOut);
using PqxWriteExtra = void (*)(TComponent* ACtrl, std::string& AOut);
using PqxWriteHead = void (*)(TComponent* ACtrl, std::string& AOut);
using PqxWriteTail = void (*)(TComponent* ACtrl, std::string& AOut);

// Optional, for events: qxGetEvent with the command the host has parsed already (a JSON
// object), so that it is not written out and read again. Used instead of qxGetEvent when
// present; qxGetEvent stays required, and its result is not read either.
using PqxTakeEvent = void (*)(TComponent* ACtrl, const nlohmann::ordered_json& ACommand);
// Optional: whether ACommand carries text the user is still typing into the component's page
// member "<Name>__txt". The update that answers it then leaves that member out, so it does not
// overwrite what was typed meanwhile. Asked after the event ran; without the export every
// change is sent back.
using PqxIsTyping = bool (*)(TComponent* ACtrl, const nlohmann::ordered_json& ACommand);

// Optional, for the components a form owns that are not controls (a menu bar, a timer). The
// host asks the renderer of each such component, in the order the form owns them; without
// these exports a non-control component has no part in the page.
// qxGetFlags: what the page takes of the class, a set of TqxClassFlags.
using PqxGetFlags = unsigned (*)();
enum TqxClassFlags : unsigned {
  // Markup of its own after the form's controls: qxGetHead, qxGetTail (no children) and
  // qxGetData (or their qxWrite* forms), but no qxGetMounted lines.
  qcOwnedMarkup = 1,
};
// qxWriteLaunch: script the page runs once mounted (a timer's interval), each line followed
// by a NUL byte and taken as it is, unindented. True when the page takes the component over:
// once the page has been built (not when it failed) the host calls qxHandOver, if exported,
// so the server side can stop (a timer disables itself), and sets DesignInfo to 1. False
// leaves the component idle, DesignInfo 0.
using PqxWriteLaunch = bool (*)(TComponent* ACtrl, std::string& AOut);
using PqxHandOver = void (*)(TComponent* ACtrl);

// App exports (apps/<name>.dll).
using PqxLoad = TForm* (*)(const std::string& AParams, TADOConnection* AConnection,
                           TApplication* AApp, TScreen* AScreen);
// Form-less call: zero-terminated UTF-8 in and out. The host copies the result at once; a null
// result reads as empty. The result must stay valid until the next call.
using PqxDirectInteraction = const char* (*)(const char* AData);

} // namespace tarvo
