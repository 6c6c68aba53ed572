#pragma once

#include "Controls.h"

#include <memory>

namespace tarvo {

struct TARVO_API TControlScrollBar {
  bool Visible = true;
  int32_t Range = 0;
  int32_t Position = 0;
};

class TARVO_API TScrollingWinControl : public TWinControl {
  QX_SDK_CLASS(TScrollingWinControl)
public:
  using TWinControl::TWinControl;
  TControlScrollBar HorzScrollBar;
  TControlScrollBar VertScrollBar;
};

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using THelpEvent = std::function<bool(uint16_t Command, intptr_t Data, bool& CallHelp)>;

class TMainMenu;
class TCustomForm;
// The form in Screen->Forms whose Handle equals AHandle, or nullptr. Costs one hash lookup,
// however many forms are open. Declared before TCustomForm befriends it.
TARVO_API TCustomForm* FindFormByHandle(int64_t AHandle);

// A form's main menu, read and assigned like a plain pointer (Menu = MainMenu1). The menu need
// not be owned by the form and may be destroyed first, so the menu knows the links that point
// at it and clears them when it goes.
class TARVO_API TMainMenuLink {
public:
  TMainMenuLink() = default;
  TMainMenuLink(const TMainMenuLink&) = delete;
  TMainMenuLink& operator=(const TMainMenuLink&) = delete;
  ~TMainMenuLink() { Set(nullptr); }

  TMainMenuLink& operator=(TMainMenu* AMenu) {
    Set(AMenu);
    return *this;
  }
  operator TMainMenu*() const { return FMenu; }
  TMainMenu* operator->() const { return FMenu; }
  TMainMenu* Get() const { return FMenu; }

private:
  friend class TMainMenu;
  void Set(TMainMenu* AMenu);
  TMainMenu* FMenu = nullptr;
};

// A form. Several standard members carry session fields for the host:
//   Hint          the property bag (one JSON object; see qxGetProp / qxSetProp)
//   HelpKeyword   reply mode: "normal" or empty, or "create" to show the form named by Tag
//   Tag           handle of the form to show when HelpKeyword is "create"
//   ParentFont    true asks for the whole page again instead of an update
//   HelpFile      script appended to the next update
//   ScreenSnap    marks a session form; SnapBuffer is its expiry in seconds since start
//   AlphaBlend    the page sends no heartbeat; the form may be exported as a static page
//   SessionKey    32 hex digits the form's page sends with every request that names it; empty
//                 until a page is written for the form
class TARVO_API TCustomForm : public TScrollingWinControl {
  QX_SDK_CLASS(TCustomForm)
public:
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  std::string HelpFile;
  std::string SessionKey;
  bool ScreenSnap = false;
  int32_t SnapBuffer = 0;
  bool AlphaBlend = false;
  uint8_t AlphaBlendValue = 255;
  bool TransparentColor = false;
  TColor TransparentColorValue = clBlack;
  TMainMenuLink Menu;
  // wsMaximized (or Align alClient) sizes the form to the browser window's inner size and
  // keeps it there as the window changes.
  TWindowState WindowState = wsNormal;
  bool FillsBrowser() const { return WindowState == wsMaximized || Align == alClient; }
  // What the host keeps with the form between requests (its last state snapshot); it goes
  // with the form.
  std::unique_ptr<TObject> HostCache;

  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnDestroy;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;
  THelpEvent OnHelp;

  // Makes the form visible and runs OnShow.
  void Show();
  void Hide();
  // Runs OnCloseQuery and, if it allows, OnClose; the default action hides the form.
  // Returns the action taken (caNone when the query refused).
  TCloseAction Close();
  // Destroys the form once the request or tick that runs this has ended, so that a handler of
  // the form (or of one of its controls) can end it safely. A form destroyed before then
  // leaves nothing behind.
  void Release();
  // Runs OnDestroy while the whole object, derived parts included, is still alive, as the
  // desktop does before destruction; once. Whoever deletes a form calls qxDestroyForm.
  void BeforeDestruction();

  // Questions of MessageDlg waiting for the page's answer: token and handler.
  struct TPendingDialog {
    std::string Token;
    std::function<void(int)> Handler;
    unsigned Results = 0; // bit per TModalResult the box offers
  };
  std::vector<TPendingDialog> PendingDialogs;
  uint32_t DialogCount = 0;

private:
  friend class TScreen;
  friend TCustomForm* FindFormByHandle(int64_t);
  int FScreenSlot = -1;
};

class TARVO_API TForm : public TCustomForm {
  QX_SDK_CLASS(TForm)
public:
  using TCustomForm::TCustomForm;
};

// Every form of the process, in order of creation. Forms join on construction and leave on
// destruction.
class TARVO_API TScreen : public TComponent {
  QX_SDK_CLASS(TScreen)
public:
  using TComponent::TComponent;

  int FormCount() const { return FLive; }
  TCustomForm* Forms(int Index) const;
  // The live forms, first to last; a copy, so callers may destroy forms while walking it.
  std::vector<TCustomForm*> FormList() const;

private:
  friend class TCustomForm;
  void AddForm(TCustomForm* AForm);
  void RemoveForm(TCustomForm* AForm);
  void Compact() const;

  mutable std::vector<TCustomForm*> FForms;
  int FLive = 0;
  mutable int FHoles = 0;
};

class TARVO_API TApplication : public TComponent {
  QX_SDK_CLASS(TApplication)
public:
  using TComponent::TComponent;
  std::string Title;
};

extern TARVO_API TScreen* Screen;
extern TARVO_API TApplication* Application;

// Destroys the forms released since the last call. The host calls it after each request and
// each timer tick, when no handler of theirs is running any more.
TARVO_API void qxFreeReleasedForms();

// BeforeDestruction, then delete.
TARVO_API void qxDestroyForm(TCustomForm* AForm);

// Any live windowed control with that handle.
TARVO_API TWinControl* FindControlByHandle(int64_t AHandle);

} // namespace tarvo
