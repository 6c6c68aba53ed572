// Renderer of TProgressBar: an el-progress line at Position within Min..Max (__pct, 0..100).
#include "qxCommon.h"

#include <cmath>

using namespace tarvo;

namespace {

constexpr unsigned Set = qmHint;

// When Max is not above Min there is no range, so the bar is full once Position reaches Max and
// empty otherwise.
int Percent(const TProgressBar* P) {
  if (P->Max <= P->Min)
    return P->Position >= P->Max ? 100 : 0;
  const double F =
      (static_cast<double>(P->Position) - P->Min) / (static_cast<double>(P->Max) - P->Min);
  // The fraction is clamped before rounding: Min 0, Max 200, Position 50 gives 25, and Position
  // 250 gives 100.
  return static_cast<int>(std::lround(std::clamp(F, 0.0, 1.0) * 100));
}

void Members(TqxMembers& M, TProgressBar* P) {
  qxAddControlMembers(M, P, Set);
  M.AddInt(P, "pct", Percent(P));
}

} // namespace

QX_STYLE_EXTRA_EXPORTS("<style>.el-progress.qx-ctl{display:flex;align-items:center}"
                       ".el-progress.qx-ctl .el-progress-bar{padding-right:0;margin-right:0;"
                       "flex:1}</style>")

void Head(TqxLines& L, TProgressBar* P) {
  // parseInt reads the number from hei, and the stroke is that height less 2 but never below 4: a
  // height of 20 gives 18, and a height of 5 gives 4.
  L << qxTooltipOpen(P) << "<el-progress" << qxAttrs(P, Set) << " :percentage=\""
    << qxMember(P, "pct") << "\" :show-text=\"false\" :stroke-width=\"Math.max(4,parseInt("
    << qxMember(P, "hei") << ")-2)\"></el-progress>" << qxTooltipClose(P) << qxEnd;
}
QX_HEAD_EXPORTS(TProgressBar, Head)

QX_MEMBER_EXPORTS(TProgressBar, Members)

void Event(TProgressBar*, const nlohmann::ordered_json&) {}
QX_EVENT_EXPORTS(TProgressBar, Event)
