/*
 * Gives the common controls their class table entries, default sizes and behaviour. Dates are
 * TDateTime values counting days from 1899-12-30, with the time of day as the fraction; they are
 * converted through day counts from 1970-01-01. A page control has no list of its own: its pages
 * are whichever of its child controls are tab sheets, in child order, and its active page is a
 * pointer checked against those children on each read. List items keep their own index up to date,
 * and tree nodes are all owned by one flat list while parents hold only raw pointers to their
 * children.
 */
#include "ComCtrls.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {
const TClassInfo TProgressBarInfo{"TProgressBar", TWinControl::StaticClass()};
const TClassInfo TTrackBarInfo{"TTrackBar", TWinControl::StaticClass()};
const TClassInfo TCustomStatusBarInfo{"TCustomStatusBar", TWinControl::StaticClass()};
const TClassInfo TStatusBarInfo{"TStatusBar", &TCustomStatusBarInfo};
const TClassInfo TTabSheetInfo{"TTabSheet", TWinControl::StaticClass()};
const TClassInfo TCustomTabControlInfo{"TCustomTabControl", TWinControl::StaticClass()};
const TClassInfo TPageControlInfo{"TPageControl", &TCustomTabControlInfo};
const TClassInfo TDateTimePickerInfo{"TDateTimePicker", TWinControl::StaticClass()};
const TClassInfo TCustomListViewInfo{"TCustomListView", TWinControl::StaticClass()};
const TClassInfo TListViewInfo{"TListView", &TCustomListViewInfo};
const TClassInfo TCustomTreeViewInfo{"TCustomTreeView", TWinControl::StaticClass()};
const TClassInfo TTreeViewInfo{"TTreeView", &TCustomTreeViewInfo};

// Days from 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
int64_t DaysFromCivil(int64_t Y, unsigned M, unsigned D) {
  // Counts the year from March, so that the leap day falls at the end. Traced for 1970-01-01: Y
  // becomes 1969, Era 4, Yoe 369, Doy 306, Doe 135080, and 4*146097+135080-719468 gives 0.
  Y -= M <= 2;
  // Subtracting 399 first makes the division round toward minus infinity, so years before zero
  // land in the right era.
  const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const auto Yoe = static_cast<unsigned>(Y - Era * 400);
  const unsigned Doy = (153 * (M > 2 ? M - 3 : M + 9) + 2) / 5 + D - 1;
  const unsigned Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  return Era * 146097 + static_cast<int64_t>(Doe) - 719468;
}

void CivilFromDays(int64_t Z, int& AYear, int& AMonth, int& ADay) {
  Z += 719468;
  // Subtracting 146096 before the division floors it for negative day counts, so dates before year
  // zero fall in the correct era.
  const int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const auto Doe = static_cast<unsigned>(Z - Era * 146097);
  const unsigned Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
  const unsigned Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
  const unsigned Mp = (5 * Doy + 2) / 153;
  ADay = static_cast<int>(Doy - (153 * Mp + 2) / 5 + 1);
  AMonth = static_cast<int>(Mp < 10 ? Mp + 3 : Mp - 9);
  // January and February belong to the following civil year, because this count starts its years
  // in March.
  AYear = static_cast<int>(static_cast<int64_t>(Yoe) + Era * 400 + (AMonth <= 2));
}

constexpr int64_t Epoch1899 = -25569; // 1899-12-30 in days from 1970-01-01
} // namespace

const TClassInfo* TProgressBar::StaticClass() { return &TProgressBarInfo; }
const TClassInfo* TTrackBar::StaticClass() { return &TTrackBarInfo; }
const TClassInfo* TStatusBar::StaticClass() { return &TStatusBarInfo; }
const TClassInfo* TTabSheet::StaticClass() { return &TTabSheetInfo; }
const TClassInfo* TPageControl::StaticClass() { return &TPageControlInfo; }
const TClassInfo* TDateTimePicker::StaticClass() { return &TDateTimePickerInfo; }
const TClassInfo* TListView::StaticClass() { return &TListViewInfo; }
const TClassInfo* TTreeView::StaticClass() { return &TTreeViewInfo; }

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 150, 17); }

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 150, 45); }

TStatusPanel* TStatusPanels::Add() { return &FPanels.emplace_back(); }

TStatusBar::TStatusBar(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 320, 19); }

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 281, 165); }

// Yields null when the parent is not a page control.
TPageControl* TTabSheet::PageControl() const { return dynamic_cast<TPageControl*>(Parent()); }

void TTabSheet::SetPageControl(TPageControl* APageControl) { SetParent(APageControl); }

int TTabSheet::PageIndex() const {
  TPageControl* P = PageControl();
  if (!P)
    return -1;
  for (int I = 0; I < P->PageCount(); ++I)
    if (P->Pages(I) == this)
      return I;
  // Also reached when the parent no longer lists this sheet among its pages.
  return -1;
}

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 289, 193); }

int TPageControl::PageCount() const {
  int N = 0;
  for (int I = 0; I < ControlCount(); ++I)
    N += dynamic_cast<TTabSheet*>(Controls(I)) != nullptr;
  return N;
}

TTabSheet* TPageControl::Pages(int AIndex) const {
  for (int I = 0, K = 0; I < ControlCount(); ++I)
    if (auto* T = dynamic_cast<TTabSheet*>(Controls(I)); T && K++ == AIndex)
      return T;
  return nullptr;
}

TTabSheet* TPageControl::ActivePage() const {
  // The page set may have moved elsewhere or gone; only a page of ours counts.
  for (int I = 0; I < ControlCount(); ++I)
    if (Controls(I) == FActive)
      return FActive;
  // With no valid active page the first page is used, and with no pages at all the result is null.
  return Pages(0);
}

void TPageControl::SetActivePage(TTabSheet* APage) { FActive = APage; }

int TPageControl::ActivePageIndex() const {
  TTabSheet* A = ActivePage();
  return A ? A->PageIndex() : -1;
}

void TPageControl::SetActivePageIndex(int AIndex) {
  // An index that names no page leaves the active page unchanged.
  if (TTabSheet* T = Pages(AIndex))
    FActive = T;
}

TDateTime EncodeDate(int AYear, int AMonth, int ADay) {
  // EncodeDate(1970,1,1) gives 0 days from 1970, minus Epoch1899, which is 25569.
  return static_cast<double>(DaysFromCivil(AYear, static_cast<unsigned>(AMonth),
                                           static_cast<unsigned>(ADay)) -
                             Epoch1899);
}

void DecodeDate(TDateTime ADate, int& AYear, int& AMonth, int& ADay) {
  // Flooring keeps only the day part; a time of day added to a date does not move the date.
  CivilFromDays(static_cast<int64_t>(std::floor(ADate)) + Epoch1899, AYear, AMonth, ADay);
}

TDateTime EncodeTime(int AHour, int AMinute, int ASecond) {
  return (AHour * 3600 + AMinute * 60 + ASecond) / 86400.0;
}

void DecodeTime(TDateTime ATime, int& AHour, int& AMinute, int& ASecond) {
  // Rounds to whole seconds of the fraction; the modulo turns a fraction that rounds up to 86400
  // into 00:00:00. For example, 0.75 gives 64800 seconds, that is 18:00:00.
  auto S = static_cast<int>(std::lround((ATime - std::floor(ATime)) * 86400.0)) % 86400;
  AHour = S / 3600;
  AMinute = S / 60 % 60;
  ASecond = S % 60;
}

TDateTimePicker::TDateTimePicker(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 186, 25);
  Color = clWindow;
}

TDateTime TDateTimePicker::Date() const { return std::floor(DateTime); }
TDateTime TDateTimePicker::Time() const { return DateTime - std::floor(DateTime); }
// Replaces the day and keeps the current time of day.
void TDateTimePicker::SetDate(TDateTime AValue) { DateTime = std::floor(AValue) + Time(); }
void TDateTimePicker::SetTime(TDateTime AValue) {
  // Keeps the current day and takes only the fractional part of AValue.
  DateTime = Date() + (AValue - std::floor(AValue));
}

TListItem* TListItems::Add() {
  auto& I = FItems.emplace_back(std::make_unique<TListItem>());
  // Each item records its position, and Delete renumbers the items after the one removed to keep
  // this true.
  I->FIndex = Count() - 1;
  return I.get();
}

void TListItems::Delete(int AIndex) {
  if (AIndex < 0 || AIndex >= Count())
    return;
  FItems.erase(FItems.begin() + AIndex);
  // Every later item has moved down one place, so each gets its new index.
  for (int I = AIndex; I < Count(); ++I)
    FItems[static_cast<size_t>(I)]->FIndex = I;
}

TListColumn* TListColumns::Add() { return &FColumns.emplace_back(); }

TListView::TListView(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 250, 150);
  Color = clWindow;
}

TListItem* TListView::Selected() const {
  return ItemIndex >= 0 && ItemIndex < Items.Count() ? Items[ItemIndex] : nullptr;
}

TTreeNodes::~TTreeNodes() { OnDeletion = nullptr; }

TTreeNode* TTreeNodes::Add(TTreeNode* ASibling, std::string AText) {
  return AddChild(ASibling ? ASibling->FParent : nullptr, std::move(AText));
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* AParent, std::string AText) {
  auto& N = FAll.emplace_back(std::make_unique<TTreeNode>());
  N->Text = std::move(AText);
  N->FParent = AParent;
  // FNextId only grows, so an id is never given to two nodes of one collection, even after
  // deletions; FindById relies on this.
  N->FId = FNextId++;
  (AParent ? AParent->FChildren : FTop).push_back(N.get());
  return N.get();
}

void TTreeNodes::Delete(TTreeNode* ANode) {
  if (!ANode)
    return;
  // Children go first, last child first, so OnDeletion sees each descendant before its ancestor.
  while (!ANode->FChildren.empty())
    Delete(ANode->FChildren.back());
  if (OnDeletion)
    OnDeletion(ANode);
  auto& Siblings = ANode->FParent ? ANode->FParent->FChildren : FTop;
  Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), ANode), Siblings.end());
  // Removing the owning pointer from FAll is what frees the node, so ANode must not be used after
  // this.
  FAll.erase(std::remove_if(FAll.begin(), FAll.end(),
                            [ANode](const auto& P) { return P.get() == ANode; }),
             FAll.end());
}

void TTreeNodes::Clear() {
  while (!FTop.empty())
    Delete(FTop.back());
}

TTreeNode* TTreeNodes::FindById(int AId) const {
  for (const auto& N : FAll)
    if (N->FId == AId)
      return N.get();
  return nullptr;
}

TTreeView::TTreeView(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 121, 97);
  Color = clWindow;
  // A deleted node must not stay selected, so the selection is cleared when that node goes.
  Items.OnDeletion = [this](TTreeNode* N) {
    if (Selected == N)
      Selected = nullptr;
  };
}

} // namespace tarvo
