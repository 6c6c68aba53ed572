#pragma once

#include "Graphics.h"

#include <type_traits>

namespace tarvo {

class TWinControl;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
// Shift-state bits, as the platform's shift-state set holds them.
enum TShiftFlag : uint16_t { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16 };
using TShiftState = uint16_t;

class TDragObject;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift,
                                       int X, int Y)>;
using TStartDragEvent = std::function<void(TObject* Sender, TDragObject*& DragObject)>;

// Where a control sits in its parent: docked to a side or filling what the docked ones leave.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAnchorKind : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = uint8_t; // TAnchorKind bits

// A visible control. Bounds are pixels inside the parent.
class TARVO_API TControl : public TComponent {
  QX_SDK_CLASS(TControl)
public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  std::string Caption;
  std::string Hint;
  std::string HelpKeyword;
  bool Visible = true;
  bool Enabled = true;
  bool ParentFont = true;
  TColor Color = clBtnFace;
  TFont Font;
  // Hint shows as a tooltip when ShowHint is set.
  bool ShowHint = false;
  // Docking, and the edges that keep their distance when the parent's size changes; the host
  // applies both (Realign) before it reads the form.
  TAlign Align = alNone;
  TAnchors Anchors = akLeft | akTop;

  TNotifyEvent OnClick;
  TMouseEvent OnMouseUp;
  TStartDragEvent OnStartDock;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);

  TWinControl* Parent() const { return FParent; }
  // Moves the control into AParent's Controls (or out of any, for nullptr).
  virtual void SetParent(TWinControl* AParent);

private:
  friend class TWinControl;
  TWinControl* FParent = nullptr;
  // The parent's client size when the anchors were last applied; -1 before the first time.
  int32_t FAnchorWidth = -1, FAnchorHeight = -1;
};

// A control without a window of its own (a label).
class TARVO_API TGraphicControl : public TControl {
  QX_SDK_CLASS(TGraphicControl)
public:
  using TControl::TControl;
};

// A windowed control: it has child controls and a window handle.
class TARVO_API TWinControl : public TControl {
  QX_SDK_CLASS(TWinControl)
public:
  explicit TWinControl(TComponent* AOwner);
  // Destroys the child controls too, as the toolkit does.
  ~TWinControl() override;

  // Children without a window first, then windowed ones, each in order of arrival.
  int ControlCount() const { return static_cast<int>(FGraphic.size() + FWindowed.size()); }
  TControl* Controls(int Index) const;

  // Created on first read: a random positive 31-bit number, unique among live handles and
  // fixed for the control's life. For a form it is the session id a browser presents.
  int32_t Handle();
  bool HandleAllocated() const { return FHandle != 0; }

  // Makes this a child of a window outside the control tree; it enters no Controls list.
  int32_t ParentWindow() const { return FParentWindow; }
  void SetParentWindow(int32_t AWindow) { FParentWindow = AWindow; }

  // Place in the page's tab order, lowest first; -1 leaves the browser's order.
  int32_t TabOrder = -1;
  // Moves the browser's focus here with the next update of the form's page.
  void SetFocus();
  // Lays out the children as their Align and Anchors ask, then theirs in turn: docked
  // children take the sides in the order of Controls, alClient the rest; an anchored child
  // follows the edges it is anchored to by as much as this control's size changed.
  void Realign();

private:
  friend class TControl;
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);

  std::vector<TControl*> FGraphic;
  std::vector<TControl*> FWindowed;
  int32_t FHandle = 0;
  int32_t FParentWindow = 0;
};

// Handles drawn from now on end in ASlot's ABits low bits, so that the processes of one instance
// draw from disjoint ranges and a handle alone names the process that owns it. ABits 0: any.
TARVO_API void SetHandleSlot(uint32_t ASlot, uint32_t ABits);

class TARVO_API TCustomControl : public TWinControl {
  QX_SDK_CLASS(TCustomControl)
public:
  using TWinControl::TWinControl;
};

// Collects the controls destroyed while it is up, by owner and name: their page elements are
// still in the browser, and the update that follows hides them. Only the innermost one
// collects.
class TARVO_API TControlRemovals {
public:
  TControlRemovals();
  ~TControlRemovals();
  TControlRemovals(const TControlRemovals&) = delete;
  TControlRemovals& operator=(const TControlRemovals&) = delete;

  struct TRemoved {
    const TComponent* Owner;
    std::string Name;
  };
  std::vector<TRemoved> Removed;

private:
  TControlRemovals* FOuter;
};

// Creates a component owned by AOwner and named AName, the three lines each designed component
// would otherwise take; a control also goes into AParent when one is given:
//   Button1 = Create<TButton>(this, "Button1", this);
template <class T>
T* Create(TComponent* AOwner, std::string_view AName, TWinControl* AParent = nullptr) {
  auto* C = new T(AOwner);
  C->Name = AName;
  if constexpr (std::is_base_of_v<TControl, T>)
    if (AParent)
      C->SetParent(AParent);
  return C;
}

// The windowed test: the first ancestor of the object's class (starting with the parent of
// its own class) named TWinControl gives true, one named TControl or TGraphicControl false.
TARVO_API bool IsWindowedControl(const TObject* AControl);
// The form-class test: the first five letters of the class name, lower-cased, are "tform".
TARVO_API bool IsFormClassName(std::string_view AClassName);
TARVO_API bool IsFormClass(const TObject* AObject);

} // namespace tarvo
