/*
 * Keeps the string grid as a vector of rows, each exactly ColCount cells long. Column widths are
 * stored only up to the highest column set. The constructor starts the grid at 5 by 5.
 */
#include "Grids.h"

#include <stdexcept>

namespace tarvo {

namespace {
const TClassInfo TCustomGridInfo{"TCustomGrid", TCustomControl::StaticClass()};
const TClassInfo TCustomDrawGridInfo{"TCustomDrawGrid", &TCustomGridInfo};
const TClassInfo TDrawGridInfo{"TDrawGrid", &TCustomDrawGridInfo};
const TClassInfo TStringGridInfo{"TStringGrid", &TDrawGridInfo};
} // namespace

const TClassInfo* TStringGrid::StaticClass() { return &TStringGridInfo; }

TStringGrid::TStringGrid(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 320, 120);
  Color = clWindow;
  SetRowCount(5);
}

void TStringGrid::SetColCount(int AValue) {
  // Negative counts become 0. Each row is cut or padded with empty strings. Stored widths are only
  // trimmed here, never added.
  FColCount = std::max(AValue, 0);
  for (auto& R : FCells)
    R.resize(static_cast<size_t>(FColCount));
  if (FColWidths.size() > static_cast<size_t>(FColCount))
    FColWidths.resize(static_cast<size_t>(FColCount));
}

void TStringGrid::SetRowCount(int AValue) {
  // New rows come with FColCount empty cells, which keeps every row the same length.
  FCells.resize(static_cast<size_t>(std::max(AValue, 0)),
                std::vector<std::string>(static_cast<size_t>(FColCount)));
}

std::string& TStringGrid::Cells(int ACol, int ARow) {
  if (ACol < 0 || ACol >= FColCount)
    throw std::out_of_range("grid column " + std::to_string(ACol) + " outside 0.." +
                            std::to_string(FColCount - 1));
  // The row is checked only by at(), whose out_of_range carries the library's message rather than
  // this one.
  return FCells.at(static_cast<size_t>(ARow)).at(static_cast<size_t>(ACol));
}

const std::string& TStringGrid::Cells(int ACol, int ARow) const {
  return const_cast<TStringGrid*>(this)->Cells(ACol, ARow);
}

int32_t& TStringGrid::ColWidths(int ACol) {
  if (ACol < 0 || ACol >= FColCount)
    throw std::out_of_range("grid column " + std::to_string(ACol) + " outside the grid");
  // Fills the gap with the current DefaultColWidth. With none stored, ColWidths(2) stores three
  // entries of 64, and these stay if DefaultColWidth changes later.
  if (FColWidths.size() <= static_cast<size_t>(ACol))
    FColWidths.resize(static_cast<size_t>(ACol) + 1, DefaultColWidth);
  return FColWidths[static_cast<size_t>(ACol)];
}

// Reads without growing or throwing: unstored or out-of-range columns give DefaultColWidth.
int32_t TStringGrid::ColWidths(int ACol) const {
  if (ACol >= 0 && static_cast<size_t>(ACol) < FColWidths.size())
    return FColWidths[static_cast<size_t>(ACol)];
  return DefaultColWidth;
}

} // namespace tarvo
