// The plug-in boundary. Host and plug-ins share one C++ runtime and this SDK, so objects
// cross by pointer and exceptions thrown in plug-in code reach the host's request guard.
#pragma once

#include "Forms.h"

#include <string>

#define QX_EXPORT extern "C" __attribute__((visibility("default")))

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

// App exports (apps/<name>.dll).
using PqxLoad = TForm* (*)(const std::string& AParams, TADOConnection* AConnection,
                           TApplication* AApp, TScreen* AScreen);
// Form-less call: zero-terminated UTF-8 in and out. The host copies the result at once; a null
// result reads as empty. The result must stay valid until the next call.
using PqxDirectInteraction = const char* (*)(const char* AData);

} // namespace tarvo
