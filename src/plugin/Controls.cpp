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
int32_t NewHandle() {
  auto& Map = HandleRegistry();
  for (;;) {
    uint32_t R = 0;
    qxRandomBytes(&R, sizeof R);
    const auto H = static_cast<int32_t>(R & 0x7FFFFFFFu);
    if (H != 0 && !Map.contains(H))
      return H;
  }
}
} // namespace

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() {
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
