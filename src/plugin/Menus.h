#pragma once

#include "Forms.h"

namespace tarvo {

// One menu entry; entries form a tree below a menu's root item. The form owns them like any
// other component; the tree only links them.
class TARVO_API TMenuItem : public TComponent {
  QX_SDK_CLASS(TMenuItem)
public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  std::string Caption;
  bool Enabled = true;
  bool Visible = true;
  bool Checked = false;
  TNotifyEvent OnClick;

  int Count() const { return static_cast<int>(FItems.size()); }
  TMenuItem* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
  TMenuItem* ParentItem() const { return FParentItem; }
  void Add(TMenuItem* AItem);
  void Remove(TMenuItem* AItem);
  // Runs OnClick, as choosing the entry does.
  void Click();

private:
  std::vector<TMenuItem*> FItems;
  TMenuItem* FParentItem = nullptr;
};

class TARVO_API TMenu : public TComponent {
  QX_SDK_CLASS(TMenu)
public:
  explicit TMenu(TComponent* AOwner);
  ~TMenu() override;
  // The root entry; its children are the menu bar's entries.
  TMenuItem* Items() const { return FItems; }

private:
  TMenuItem* FItems;
};

class TARVO_API TMainMenu : public TMenu {
  QX_SDK_CLASS(TMainMenu)
public:
  using TMenu::TMenu;
  // Clears the Menu of every form that still points here.
  ~TMainMenu() override;

private:
  friend class TMainMenuLink;
  // Usually one form, so a vector beats a set.
  std::vector<TMainMenuLink*> FLinks;
};

} // namespace tarvo
