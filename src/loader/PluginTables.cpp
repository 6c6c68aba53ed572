/*
 * Storage for the renderer and app plug-in tables the header declares.
 */
#include "PluginTables.h"

namespace tarvo {

std::vector<TQXVclDLL> VclDlls;
std::vector<TQXAppDLL> AppDlls;

} // namespace tarvo
