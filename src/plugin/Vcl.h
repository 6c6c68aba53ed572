// Everything an app or renderer needs: the object model, the property bag and the
// plug-in entry points.
#pragma once

#include "CheckLst.h"
#include "Classes.h"
#include "ComCtrls.h"
#include "Controls.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "ExtCtrlsExtra.h"
#include "Forms.h"
#include "Graphics.h"
#include "Grids.h"
#include "Menus.h"
#include "Spin.h"
#include "StdCtrls.h"
#include "StdCtrlsExtra.h"
#include "qxPlugin.h"
#include "TextCodings.h"
