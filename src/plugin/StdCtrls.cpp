/*
 * Gives each control and menu class a runtime class record, sets each control's default size and
 * colour, and keeps the links between timers, menu items and main menus consistent. A timer
 * reports to one global host whether it should run, and it makes that report again after every
 * change. Menu items form a tree in which each child points back at its parent. A main menu keeps
 * a list of the links that point at it, so each side can clear the other when it goes away.
 */
#include "ExtCtrls.h"
#include "Menus.h"
#include "StdCtrls.h"

#include <algorithm>

namespace tarvo {

namespace {
// Each record holds a class name and points at its parent's record, so following the pointers
// walks up the class chain.
const TClassInfo TButtonControlInfo{"TButtonControl", TWinControl::StaticClass()};
const TClassInfo TButtonInfo{"TButton", &TButtonControlInfo};
const TClassInfo TCustomLabelInfo{"TCustomLabel", TGraphicControl::StaticClass()};
const TClassInfo TLabelInfo{"TLabel", &TCustomLabelInfo};
const TClassInfo TCustomEditInfo{"TCustomEdit", TWinControl::StaticClass()};
const TClassInfo TEditInfo{"TEdit", &TCustomEditInfo};
const TClassInfo TCustomMemoInfo{"TCustomMemo", &TCustomEditInfo};
const TClassInfo TMemoInfo{"TMemo", &TCustomMemoInfo};
const TClassInfo TCustomCheckBoxInfo{"TCustomCheckBox", &TButtonControlInfo};
const TClassInfo TCheckBoxInfo{"TCheckBox", &TCustomCheckBoxInfo};
const TClassInfo TUploadInfo{"TUpload", TWinControl::StaticClass()};
const TClassInfo TCustomPanelInfo{"TCustomPanel", TCustomControl::StaticClass()};
const TClassInfo TPanelInfo{"TPanel", &TCustomPanelInfo};
const TClassInfo TTimerInfo{"TTimer", TComponent::StaticClass()};
const TClassInfo TMenuItemInfo{"TMenuItem", TComponent::StaticClass()};
const TClassInfo TMenuInfo{"TMenu", TComponent::StaticClass()};
const TClassInfo TMainMenuInfo{"TMainMenu", &TMenuInfo};

// Null until SetTimerHost runs; while it is null, timers report nothing.
TTimerHost* GTimerHost = nullptr;
} // namespace

const TClassInfo* TButton::StaticClass() { return &TButtonInfo; }
const TClassInfo* TLabel::StaticClass() { return &TLabelInfo; }
const TClassInfo* TEdit::StaticClass() { return &TEditInfo; }
const TClassInfo* TMemo::StaticClass() { return &TMemoInfo; }
const TClassInfo* TCheckBox::StaticClass() { return &TCheckBoxInfo; }
const TClassInfo* TUpload::StaticClass() { return &TUploadInfo; }
const TClassInfo* TPanel::StaticClass() { return &TPanelInfo; }
const TClassInfo* TTimer::StaticClass() { return &TTimerInfo; }
const TClassInfo* TMenuItem::StaticClass() { return &TMenuItemInfo; }
const TClassInfo* TMenu::StaticClass() { return &TMenuInfo; }
const TClassInfo* TMainMenu::StaticClass() { return &TMainMenuInfo; }

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 75, 25); }

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 65, 17); }

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 121, 25);
  Color = clWindow;
}

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 185, 89);
  Color = clWindow;
}

std::string TMemo::Text() const {
  std::string S = Lines.Text();
  // The break is added only when the text given to the last SetText ended in "\n" or "\r".
  if (FTrailingBreak)
    S += TStrings::LineBreak;
  return S;
}

void TMemo::SetText(std::string_view S) {
  Lines.SetText(S);
  // An empty S clears the flag.
  FTrailingBreak = !S.empty() && (S.back() == '\n' || S.back() == '\r');
}

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 97, 17); }

TUpload::TUpload(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 240, 32);
  Caption = "Choose a file";
}

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) { SetBounds(0, 0, 185, 41); }

TTimerHost::~TTimerHost() = default;
void SetTimerHost(TTimerHost* AHost) { GTimerHost = AHost; }

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

// Reports false so that the host stops ticking a timer that no longer exists.
TTimer::~TTimer() {
  if (GTimerHost)
    GTimerHost->TimerChanged(this, false);
}

// A timer counts as running only when it is enabled, its interval is above zero and it has a
// handler. For example, enabled with Interval 0 reports false.
void TTimer::Changed() {
  if (GTimerHost)
    GTimerHost->TimerChanged(this, FEnabled && FInterval > 0 && FOnTimer);
}

// Returning early on an unchanged value keeps the host from hearing the same state twice.
void TTimer::SetEnabled(bool Value) {
  if (Value == FEnabled)
    return;
  FEnabled = Value;
  Changed();
}

void TTimer::SetInterval(uint32_t Value) {
  if (Value == FInterval)
    return;
  FInterval = Value;
  Changed();
}

void TTimer::SetOnTimer(TNotifyEvent Value) {
  FOnTimer = std::move(Value);
  Changed();
}

void TTimer::Tick() {
  qxFire(FOnTimer, this);
}

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

// The children's back-pointers are cleared first, so their destructors do not call Remove on this
// item. The children themselves are not deleted here.
TMenuItem::~TMenuItem() {
  for (TMenuItem* I : FItems)
    I->FParentItem = nullptr;
  if (FParentItem)
    FParentItem->Remove(this);
}

// Detaching from the previous parent first keeps an item in at most one list. Adding an item that
// is already a child moves it to the end.
void TMenuItem::Add(TMenuItem* AItem) {
  if (AItem->FParentItem)
    AItem->FParentItem->Remove(AItem);
  FItems.push_back(AItem);
  AItem->FParentItem = this;
}

// An item that is not in the list is left unchanged.
void TMenuItem::Remove(TMenuItem* AItem) {
  auto It = std::find(FItems.begin(), FItems.end(), AItem);
  if (It != FItems.end()) {
    FItems.erase(It);
    AItem->FParentItem = nullptr;
  }
}

// A disabled item ignores clicks.
void TMenuItem::Click() {
  if (Enabled)
    qxFire(OnClick, this);
}

// The root item has no owner; this menu deletes it in its destructor.
TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(new TMenuItem(nullptr)) {}

TMenu::~TMenu() { delete FItems; }

// Clears each link's pointer so that no link still points at this menu after it is destroyed.
TMainMenu::~TMainMenu() {
  for (TMainMenuLink* L : FLinks)
    L->FMenu = nullptr;
}

// Keeps the rule that a link is in its menu's FLinks exactly while FMenu points at that menu. The
// early return avoids adding the same link twice.
void TMainMenuLink::Set(TMainMenu* AMenu) {
  if (AMenu == FMenu)
    return;
  if (FMenu) {
    auto& Links = FMenu->FLinks;
    Links.erase(std::find(Links.begin(), Links.end(), this));
  }
  FMenu = AMenu;
  if (FMenu)
    FMenu->FLinks.push_back(this);
}

} // namespace tarvo
