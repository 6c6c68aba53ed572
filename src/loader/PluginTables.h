// The loaded plug-ins: renderer and app records. Filled only where app code runs (a worker,
// or the one process without isolation); empty in the server process of workers.
#pragma once

#include "DynLib.h"
#include "Vcl.h"
#include <string>
#include <vector>

namespace tarvo {

struct TQXVclDLL {
  std::string DllName; // file name with extension, lower-cased; the lookup key
  TModuleHandle Inst = 0;
  PqxGetExtra GetExtra = nullptr;
  PqxGetEvent GetEvent = nullptr;
  PqxGetHead GetHead = nullptr;
  PqxGetTail GetTail = nullptr;
  PqxGetData GetData = nullptr;
  PqxGetMount GetMount = nullptr;
  PqxGetMethod GetMethod = nullptr;
  // Optional, used only when both are present (see qxPlugin.h).
  PqxWriteState WriteState = nullptr;
  PqxWriteMethod WriteMethod = nullptr;
  PqxWriteData WriteData = nullptr;     // optional; preferred to GetData when present
  PqxWriteHead WriteHead = nullptr;     // optional; preferred to GetHead when present
  PqxWriteTail WriteTail = nullptr;     // optional; preferred to GetTail when present
  PqxWriteExtra WriteExtra = nullptr;   // optional; preferred to GetExtra when present
  PqxTakeEvent TakeEvent = nullptr;     // optional; preferred to GetEvent when present
  PqxIsTyping IsTyping = nullptr;       // optional; none: every change is echoed
  unsigned Flags = 0;                   // qxGetFlags(), 0 without it
  PqxWriteLaunch WriteLaunch = nullptr; // optional
  PqxHandOver HandOver = nullptr;       // optional, only with WriteLaunch
};

struct TQXAppDLL {
  std::string DllName; // file name with extension, lower-cased; the lookup key
  double DateTime = 0; // last-write time when loaded (recorded only)
  TModuleHandle Inst = 0;
  PqxLoad Load = nullptr;
  std::string LoadError; // the loader's message when Inst is 0
};

extern std::vector<TQXVclDLL> VclDlls;
extern std::vector<TQXAppDLL> AppDlls;

} // namespace tarvo
