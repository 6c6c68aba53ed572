#pragma once

#include "StdCtrls.h"

#include <vector>

namespace tarvo {

enum TGridOption : uint32_t { goEditing = 1, goRowSelect = 2 };
using TGridOptions = uint32_t;

using TSelectCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;
using TSetEditEvent =
    std::function<void(TObject* Sender, int ACol, int ARow, const std::string& Value)>;

// A grid of texts. The first FixedRows rows and FixedCols columns are headings.
class TARVO_API TStringGrid : public TCustomControl {
  QX_SDK_CLASS(TStringGrid)
public:
  explicit TStringGrid(TComponent* AOwner);

  int ColCount() const { return FColCount; }
  int RowCount() const { return static_cast<int>(FCells.size()); }
  // Resizing keeps the cells that stay inside.
  void SetColCount(int AValue);
  void SetRowCount(int AValue);
  int FixedRows = 1, FixedCols = 1;
  int32_t DefaultColWidth = 64, DefaultRowHeight = 24;
  TGridOptions Options = 0;
  // The selected cell.
  int Row = 1, Col = 1;

  // Cells(ACol, ARow) = "x"; throws std::out_of_range outside the grid.
  std::string& Cells(int ACol, int ARow);
  const std::string& Cells(int ACol, int ARow) const;
  // The width of column ACol in pixels (DefaultColWidth until set).
  int32_t& ColWidths(int ACol);
  int32_t ColWidths(int ACol) const;
  // Row ARow's texts.
  const std::vector<std::string>& Rows(int ARow) const { return FCells.at(static_cast<size_t>(ARow)); }

  TSelectCellEvent OnSelectCell;
  TSetEditEvent OnSetEditText;

private:
  int FColCount = 5;
  std::vector<std::vector<std::string>> FCells;
  std::vector<int32_t> FColWidths;
};

} // namespace tarvo
