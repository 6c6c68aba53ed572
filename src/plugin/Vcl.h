// Everything an app or renderer needs: the object model, the property bag and the
// plug-in entry points.
#pragma once

#include "Classes.h"
#include "Controls.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Graphics.h"
#include "Menus.h"
#include "StdCtrls.h"
#include "qxPlugin.h"
#include "TextCodings.h"
