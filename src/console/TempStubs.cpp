// Temporary: stands in for handlers that are still being written elsewhere, so that the
// server links. Deleted as soon as the real ones exist.
#include "Main.h"

namespace tarvo {

void TMainForm::ToolButton_CreateHtmlClick(TObject*) {}

} // namespace tarvo
