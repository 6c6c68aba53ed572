#include "Controls.h"

#include "Forms.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace tarvo {

namespace {
const TClassInfo TControlInfo{"TControl", TComponent::StaticClass()};
const TClassInfo TGraphicControlInfo{"TGraphicControl", &TControlInfo};
const TClassInfo TWinControlInfo{"TWinControl", &TControlInfo};
const TClassInfo TCustomControlInfo{"TCustomControl", &TWinControlInfo};
} // namespace

const TClassInfo* TControl::StaticClass() {
  return &TControlInfo;
}
const TClassInfo* TGraphicControl::StaticClass() {
  return &TGraphicControlInfo;
}
const TClassInfo* TWinControl::StaticClass() {
  return &TWinControlInfo;
}
const TClassInfo* TCustomControl::StaticClass() {
  return &TCustomControlInfo;
}

// Live handles. Leaked on purpose: objects may outlive static destruction at exit.
std::unordered_map<int32_t, TWinControl*>& HandleRegistry() {
  static auto* Map = new std::unordered_map<int32_t, TWinControl*>();
  return *Map;
}

namespace {
uint32_t SlotBits = 0, SlotValue = 0;

int32_t NewHandle() {
  auto& Map = HandleRegistry();
  const uint32_t Mask = (1u << SlotBits) - 1;
  for (;;) {
    uint32_t R = 0;
    qxRandomBytes(&R, sizeof R);
    const auto H = static_cast<int32_t>(((R & ~Mask) | SlotValue) & 0x7FFFFFFFu);
    if (H != 0 && !Map.contains(H))
      return H;
  }
}
} // namespace

void SetHandleSlot(uint32_t ASlot, uint32_t ABits) {
  SlotBits = std::min(ABits, 16u);
  SlotValue = ASlot & ((1u << SlotBits) - 1);
}

namespace {
TControlRemovals* Removals = nullptr;
} // namespace

TControlRemovals::TControlRemovals() : FOuter(Removals) {
  Removals = this;
}

TControlRemovals::~TControlRemovals() {
  Removals = FOuter;
}

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() {
  // The owner may be going too (a form takes its controls down): callers only compare it with
  // what they know to be alive.
  if (Removals && Owner() && !Name.empty())
    Removals->Removed.push_back({Owner(), Name});
  if (FParent)
    FParent->RemoveControl(this);
}

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  Left = ALeft;
  Top = ATop;
  Width = AWidth;
  Height = AHeight;
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent)
    return;
  // A cycle would make every walk of the tree (destruction included) run forever.
  for (const TControl* P = AParent; P; P = P->FParent)
    if (P == this)
      throw std::invalid_argument("cannot put " + Name + " into " + AParent->Name +
                                  ": a control cannot be its own parent or the parent of its "
                                  "parent");
  if (FParent)
    FParent->RemoveControl(this);
  if (AParent)
    AParent->InsertControl(this);
  FAnchorWidth = FAnchorHeight = -1; // distances count from the new parent

}

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  // Last child first, each detached by taking it off the end of its list rather than by a
  // search that RemoveControl would make for every child.
  while (!FWindowed.empty() || !FGraphic.empty()) {
    auto& List = FWindowed.empty() ? FGraphic : FWindowed;
    TControl* C = List.back();
    List.pop_back();
    C->FParent = nullptr;
    delete C;
  }
  if (FHandle)
    HandleRegistry().erase(FHandle);
}

TControl* TWinControl::Controls(int Index) const {
  auto I = static_cast<size_t>(Index);
  if (I < FGraphic.size())
    return FGraphic[I];
  return FWindowed.at(I - FGraphic.size());
}

int32_t TWinControl::Handle() {
  if (!FHandle) {
    FHandle = NewHandle();
    HandleRegistry().emplace(FHandle, this);
  }
  return FHandle;
}

void TWinControl::InsertControl(TControl* AControl) {
  (IsWindowedControl(AControl) ? FWindowed : FGraphic).push_back(AControl);
  AControl->FParent = this;
}

void TWinControl::RemoveControl(TControl* AControl) {
  for (auto* List : {&FGraphic, &FWindowed}) {
    auto It = std::find(List->begin(), List->end(), AControl);
    if (It != List->end()) {
      List->erase(It);
      break;
    }
  }
  AControl->FParent = nullptr;
}

void TWinControl::SetFocus() {
  TWinControl* P = this;
  while (P && !dynamic_cast<TCustomForm*>(P))
    P = P->Parent();
  auto* Form = dynamic_cast<TCustomForm*>(P);
  if (!Form || Name.empty())
    return;
  // After the update's own changes are drawn; the control's own element or the first thing
  // inside it that takes focus (a tooltip marks its element with a tabindex that is no number).
  std::string& S = Form->HelpFile;
  S += "this.$nextTick(function(){var e=document.querySelector('[data-qx=\"";
  for (char C : Name)
    if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_')
      S += C;
  S += "\"]');if(!e)return;var q='input,textarea,button,[tabindex]:not([tabindex=\"null\"])';"
       "var f=e.matches(q)?e:e.querySelector(q);(f||e).focus();});";
}

void TWinControl::Realign() {
  int32_t L = 0, T = 0, R = Width, B = Height;
  for (int I = 0; I < ControlCount(); ++I) {
    TControl* C = Controls(I);
    if (!C->Visible)
      continue; // a hidden docked control takes no room
    switch (C->Align) {
    case alTop:
      C->SetBounds(L, T, std::max(R - L, 0), C->Height);
      T += C->Height;
      break;
    case alBottom:
      C->SetBounds(L, B - C->Height, std::max(R - L, 0), C->Height);
      B -= C->Height;
      break;
    case alLeft:
      C->SetBounds(L, T, C->Width, std::max(B - T, 0));
      L += C->Width;
      break;
    case alRight:
      C->SetBounds(R - C->Width, T, C->Width, std::max(B - T, 0));
      R -= C->Width;
      break;
    default:
      break;
    }
  }
  for (int I = 0; I < ControlCount(); ++I) {
    TControl* C = Controls(I);
    if (C->Align == alClient) {
      C->SetBounds(L, T, std::max(R - L, 0), std::max(B - T, 0));
    } else if (C->Align == alNone && C->FAnchorWidth >= 0) {
      const int32_t DW = Width - C->FAnchorWidth, DH = Height - C->FAnchorHeight;
      if (C->Anchors & akRight) {
        if (C->Anchors & akLeft)
          C->Width = std::max(C->Width + DW, 0);
        else
          C->Left += DW;
      } else if (!(C->Anchors & akLeft)) {
        C->Left += DW / 2; // anchored to neither side: stays centred
      }
      if (C->Anchors & akBottom) {
        if (C->Anchors & akTop)
          C->Height = std::max(C->Height + DH, 0);
        else
          C->Top += DH;
      } else if (!(C->Anchors & akTop)) {
        C->Top += DH / 2;
      }
    }
    C->FAnchorWidth = Width;
    C->FAnchorHeight = Height;
    if (auto* W = dynamic_cast<TWinControl*>(C))
      W->Realign();
  }
}

bool IsWindowedControl(const TObject* AControl) {
  for (const TClassInfo* C = AControl->ClassParent(); C; C = C->Parent) {
    std::string_view N = C->Name;
    if (N == "TWinControl")
      return true;
    if (N == "TControl" || N == "TGraphicControl")
      return false;
  }
  return false;
}

bool IsFormClassName(std::string_view AClassName) {
  return AClassName.size() >= 5 && SameText(AClassName.substr(0, 5), "tform");
}

bool IsFormClass(const TObject* AObject) {
  return IsFormClassName(AObject->ClassName());
}

} // namespace tarvo
