#include "Forms.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace tarvo {

std::unordered_map<int32_t, TWinControl*>& HandleRegistry();

namespace {
const TClassInfo TScrollingWinControlInfo{"TScrollingWinControl", TWinControl::StaticClass()};
const TClassInfo TCustomFormInfo{"TCustomForm", &TScrollingWinControlInfo};
const TClassInfo TFormInfo{"TForm", &TCustomFormInfo};
const TClassInfo TScreenInfo{"TScreen", TComponent::StaticClass()};
const TClassInfo TApplicationInfo{"TApplication", TComponent::StaticClass()};
} // namespace

const TClassInfo* TScrollingWinControl::StaticClass() { return &TScrollingWinControlInfo; }
const TClassInfo* TCustomForm::StaticClass() { return &TCustomFormInfo; }
const TClassInfo* TForm::StaticClass() { return &TFormInfo; }
const TClassInfo* TScreen::StaticClass() { return &TScreenInfo; }
const TClassInfo* TApplication::StaticClass() { return &TApplicationInfo; }

// Never destroyed: forms may still be alive while the process exits.
TScreen* Screen = new TScreen(nullptr);
TApplication* Application = new TApplication(nullptr);

TCustomForm::TCustomForm(TComponent* AOwner) : TScrollingWinControl(AOwner) {
  Visible = false;
  ParentFont = false;
  Screen->AddForm(this);
}

namespace {
// Forms waiting for qxFreeReleasedForms, in order of release; a form leaves when destroyed.
std::vector<TCustomForm*>& Released() {
  static auto* List = new std::vector<TCustomForm*>();
  return *List;
}
} // namespace

TCustomForm::~TCustomForm() {
  auto& Pending = Released();
  if (!Pending.empty())
    std::erase(Pending, this);
  BeforeDestruction(); // a form deleted directly still hears it, if late
  Screen->RemoveForm(this);
}

void TCustomForm::BeforeDestruction() {
  // Taken out first: it runs once, even if it destroys or releases forms itself.
  TNotifyEvent Handler = std::move(OnDestroy);
  OnDestroy = nullptr;
  qxFire(Handler, this);
}

void qxDestroyForm(TCustomForm* AForm) {
  if (!AForm)
    return;
  try {
    AForm->BeforeDestruction();
  } catch (...) {
    delete AForm; // a failing handler still ends its form
    throw;
  }
  delete AForm;
}

void TCustomForm::Show() {
  Visible = true;
  qxFire(OnShow, this);
}

void TCustomForm::Hide() {
  Visible = false;
  qxFire(OnHide, this);
}

TCloseAction TCustomForm::Close() {
  bool CanClose = true;
  qxFire(OnCloseQuery, this, CanClose);
  if (!CanClose)
    return caNone;
  TCloseAction Action = caHide;
  qxFire(OnClose, this, Action);
  if (Action == caHide || Action == caFree)
    Hide();
  return Action;
}

void TCustomForm::Release() {
  auto& Pending = Released();
  if (std::find(Pending.begin(), Pending.end(), this) == Pending.end())
    Pending.push_back(this);
}

void qxFreeReleasedForms() {
  // Destroying one form may release or destroy others; take them one at a time.
  auto& Pending = Released();
  while (!Pending.empty()) {
    TCustomForm* F = Pending.front();
    Pending.erase(Pending.begin());
    qxDestroyForm(F);
  }
}

void TScreen::AddForm(TCustomForm* AForm) {
  AForm->FScreenSlot = static_cast<int>(FForms.size());
  FForms.push_back(AForm);
  ++FLive;
}

void TScreen::RemoveForm(TCustomForm* AForm) {
  if (AForm->FScreenSlot < 0)
    return;
  FForms[static_cast<size_t>(AForm->FScreenSlot)] = nullptr;
  AForm->FScreenSlot = -1;
  --FLive;
  ++FHoles;
  while (!FForms.empty() && !FForms.back()) {
    FForms.pop_back();
    --FHoles;
  }
}

void TScreen::Compact() const {
  if (FHoles == 0)
    return;
  size_t Out = 0;
  for (TCustomForm* F : FForms)
    if (F) {
      F->FScreenSlot = static_cast<int>(Out);
      FForms[Out++] = F;
    }
  FForms.resize(Out);
  FHoles = 0;
}

TCustomForm* TScreen::Forms(int Index) const {
  Compact();
  return FForms.at(static_cast<size_t>(Index));
}

std::vector<TCustomForm*> TScreen::FormList() const {
  Compact();
  return FForms;
}

TWinControl* FindControlByHandle(int64_t AHandle) {
  if (AHandle <= 0 || AHandle > INT32_MAX)
    return nullptr;
  auto& Map = HandleRegistry();
  auto It = Map.find(static_cast<int32_t>(AHandle));
  return It == Map.end() ? nullptr : It->second;
}

TCustomForm* FindFormByHandle(int64_t AHandle) {
  // Handles are unique among live controls, so the first form in Forms order with this
  // handle is the only one; the index makes the lookup independent of the form count.
  auto* Form = dynamic_cast<TCustomForm*>(FindControlByHandle(AHandle));
  return Form && Form->FScreenSlot >= 0 ? Form : nullptr;
}

} // namespace tarvo
