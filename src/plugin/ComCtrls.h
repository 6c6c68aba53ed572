// The common controls: progress and track bars, status bar, page control and tab sheets,
// date/time picker, list view and tree view.
#pragma once

#include "Forms.h"
#include "StdCtrls.h"

#include <deque>
#include <memory>
#include <vector>

namespace tarvo {

class TARVO_API TProgressBar : public TWinControl {
  QX_SDK_CLASS(TProgressBar)
public:
  explicit TProgressBar(TComponent* AOwner);
  int Min = 0, Max = 100, Position = 0;
};

class TARVO_API TTrackBar : public TWinControl {
  QX_SDK_CLASS(TTrackBar)
public:
  explicit TTrackBar(TComponent* AOwner);
  int Min = 0, Max = 10, Position = 0;
  // Runs when the user moves the slider; Position holds the new value.
  TNotifyEvent OnChange;
};

struct TARVO_API TStatusPanel {
  std::string Text;
  int32_t Width = 50; // pixels; the last panel takes the rest
};

class TARVO_API TStatusPanels {
public:
  TStatusPanel* Add();
  int Count() const { return static_cast<int>(FPanels.size()); }
  TStatusPanel* operator[](int AIndex) { return &FPanels.at(static_cast<size_t>(AIndex)); }
  const TStatusPanel* operator[](int AIndex) const { return &FPanels.at(static_cast<size_t>(AIndex)); }
  void Clear() { FPanels.clear(); }

private:
  std::deque<TStatusPanel> FPanels; // pointers from Add stay valid
};

// A bar along the bottom of its parent: SimpleText alone, or the Panels side by side.
class TARVO_API TStatusBar : public TWinControl {
  QX_SDK_CLASS(TStatusBar)
public:
  explicit TStatusBar(TComponent* AOwner);
  std::string SimpleText;
  // True shows SimpleText; false shows the panels (SimpleText when there are none).
  bool SimplePanel = false;
  TStatusPanels Panels;
};

class TPageControl;

// One page of a TPageControl; its child controls show while it is the active page.
class TARVO_API TTabSheet : public TWinControl {
  QX_SDK_CLASS(TTabSheet)
public:
  explicit TTabSheet(TComponent* AOwner);
  TPageControl* PageControl() const;
  // Makes the sheet a page of APageControl (its parent), the last one.
  void SetPageControl(TPageControl* APageControl);
  // The sheet's position among its control's pages, -1 outside one.
  int PageIndex() const;
  bool TabVisible = true;
};

// Tabs above a stack of TTabSheets; the active page shows.
class TARVO_API TPageControl : public TWinControl {
  QX_SDK_CLASS(TPageControl)
public:
  explicit TPageControl(TComponent* AOwner);
  int PageCount() const;
  TTabSheet* Pages(int AIndex) const;
  // The active page: the one set, when it still is a page here, else the first page.
  TTabSheet* ActivePage() const;
  void SetActivePage(TTabSheet* APage);
  int ActivePageIndex() const;
  void SetActivePageIndex(int AIndex);
  // Runs when the user picks another tab, after ActivePage changed.
  TNotifyEvent OnChange;

private:
  TTabSheet* FActive = nullptr;
};

// Days since 1899-12-30, the fraction being the time of day.
using TDateTime = double;
TARVO_API TDateTime EncodeDate(int AYear, int AMonth, int ADay);
TARVO_API void DecodeDate(TDateTime ADate, int& AYear, int& AMonth, int& ADay);
TARVO_API TDateTime EncodeTime(int AHour, int AMinute, int ASecond);
TARVO_API void DecodeTime(TDateTime ATime, int& AHour, int& AMinute, int& ASecond);

enum TDateTimeKind { dtkDate, dtkTime };

class TARVO_API TDateTimePicker : public TWinControl {
  QX_SDK_CLASS(TDateTimePicker)
public:
  explicit TDateTimePicker(TComponent* AOwner);
  TDateTimeKind Kind = dtkDate;
  TDateTime DateTime = EncodeDate(2000, 1, 1);
  TDateTime Date() const;
  TDateTime Time() const;
  // Each keeps the other part of DateTime.
  void SetDate(TDateTime AValue);
  void SetTime(TDateTime AValue);
  // Runs when the user picks a date or time.
  TNotifyEvent OnChange;
};

class TListView;

class TARVO_API TListItem {
public:
  std::string Caption;
  TStrings SubItems;
  int Index() const { return FIndex; }

private:
  friend class TListItems;
  int FIndex = 0;
};

class TARVO_API TListItems {
public:
  TListItem* Add();
  void Delete(int AIndex);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TListItem* operator[](int AIndex) const { return FItems.at(static_cast<size_t>(AIndex)).get(); }

private:
  std::vector<std::unique_ptr<TListItem>> FItems;
};

struct TARVO_API TListColumn {
  std::string Caption;
  int32_t Width = 100;
};

class TARVO_API TListColumns {
public:
  TListColumn* Add();
  int Count() const { return static_cast<int>(FColumns.size()); }
  TListColumn* operator[](int AIndex) { return &FColumns.at(static_cast<size_t>(AIndex)); }
  const TListColumn* operator[](int AIndex) const { return &FColumns.at(static_cast<size_t>(AIndex)); }
  void Clear() { FColumns.clear(); }

private:
  std::deque<TListColumn> FColumns;
};

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

using TLVSelectItemEvent = std::function<void(TObject* Sender, TListItem* Item, bool Selected)>;

// A list of items with columns. The page shows it in report style whatever ViewStyle says.
class TARVO_API TListView : public TWinControl {
  QX_SDK_CLASS(TListView)
public:
  explicit TListView(TComponent* AOwner);
  TListColumns Columns;
  TListItems Items;
  TViewStyle ViewStyle = vsReport;
  int ItemIndex = -1; // the selected item, -1 for none
  int32_t RowHeight = 24;
  TListItem* Selected() const;
  // Runs when the user selects an item: first for the one left (Selected false), then for the
  // new one.
  TLVSelectItemEvent OnSelectItem;
  TNotifyEvent OnDblClick;
};

class TTreeNodes;

class TARVO_API TTreeNode {
public:
  std::string Text;
  bool Expanded = false;
  TTreeNode* Parent() const { return FParent; }
  int Count() const { return static_cast<int>(FChildren.size()); }
  TTreeNode* Item(int AIndex) const { return FChildren.at(static_cast<size_t>(AIndex)); }
  // Unique within its tree for its life; the page names the node by it.
  int Id() const { return FId; }

private:
  friend class TTreeNodes;
  TTreeNode* FParent = nullptr;
  std::vector<TTreeNode*> FChildren;
  int FId = 0;
};

// The nodes of a tree view. Nodes belong to it; Delete frees a node and its children.
class TARVO_API TTreeNodes {
public:
  TTreeNodes() = default;
  TTreeNodes(const TTreeNodes&) = delete;
  TTreeNodes& operator=(const TTreeNodes&) = delete;
  ~TTreeNodes();
  // A node after the last sibling of ASibling (at the top level when ASibling is null).
  TTreeNode* Add(TTreeNode* ASibling, std::string AText);
  // A node after the last child of AParent (at the top level when AParent is null).
  TTreeNode* AddChild(TTreeNode* AParent, std::string AText);
  void Delete(TTreeNode* ANode);
  void Clear();
  int Count() const { return static_cast<int>(FAll.size()); }
  int TopCount() const { return static_cast<int>(FTop.size()); }
  TTreeNode* Top(int AIndex) const { return FTop.at(static_cast<size_t>(AIndex)); }
  TTreeNode* FindById(int AId) const;
  // Called with each node about to be freed.
  std::function<void(TTreeNode*)> OnDeletion;

private:
  std::vector<TTreeNode*> FTop;
  std::vector<std::unique_ptr<TTreeNode>> FAll;
  int FNextId = 1;
};

using TTVChangedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
using TTVExpandingEvent =
    std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowExpansion)>;

class TARVO_API TTreeView : public TWinControl {
  QX_SDK_CLASS(TTreeView)
public:
  explicit TTreeView(TComponent* AOwner);
  TTreeNodes Items;
  TTreeNode* Selected = nullptr; // cleared when the node is deleted
  // Runs when the user selects a node.
  TTVChangedEvent OnChange;
  // Runs before a node opens; clearing AllowExpansion keeps it closed.
  TTVExpandingEvent OnExpanding;
};

} // namespace tarvo
