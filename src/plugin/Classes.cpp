/*
 * Gives the core object model its behaviour: random bytes from the kernel, the class table's root
 * entries and name-based inheritance checks, ASCII-only case folding, owner lists of components,
 * and line lists with per-line marks. A component registers with its owner on construction and
 * deregisters on destruction; destroying an owner deletes whatever it still owns. Removal leaves
 * holes in the owner's list so each removal is constant time, and the holes are squeezed out only
 * when a component is read by index. Watches form a stack through a file-level pointer, and a
 * dying component flags every watch on it.
 */
#include "Classes.h"

#include <algorithm>
#include <cerrno>
#include <sys/random.h>
#include <system_error>

namespace tarvo {

// Loops because getrandom may return fewer bytes than asked; each pass advances P by what arrived
// until ALen reaches zero.
void qxRandomBytes(void* ABuf, size_t ALen) {
  auto* P = static_cast<unsigned char*>(ABuf);
  while (ALen > 0) {
    const ssize_t N = getrandom(P, ALen, 0);
    // An interrupting signal is not a failure of the source, so the same request is retried.
    if (N < 0 && errno == EINTR)
      continue;
    if (N < 0)
      throw std::system_error(errno, std::system_category(), "getrandom");
    P += N;
    ALen -= static_cast<size_t>(N);
  }
}

namespace {
const TClassInfo TObjectInfo{"TObject", nullptr};
const TClassInfo TPersistentInfo{"TPersistent", &TObjectInfo};
const TClassInfo TComponentInfo{"TComponent", &TPersistentInfo};

// Folds only 'A'..'Z', so it ignores the process locale and leaves non-ASCII bytes, such as those
// of UTF-8 sequences, unchanged.
char AsciiLower(char C) {
  return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + 32) : C;
}
} // namespace

const TClassInfo* TObject::StaticClass() {
  return &TObjectInfo;
}
const TClassInfo* TPersistent::StaticClass() {
  return &TPersistentInfo;
}
const TClassInfo* TComponent::StaticClass() {
  return &TComponentInfo;
}

TObject::~TObject() = default;

bool TObject::InheritsFrom(std::string_view AClassName) const {
  // Walks the Parent chain up to TObject, whose Parent is null, comparing names exactly; for a
  // TComponent, "TPersistent" matches and "tpersistent" does not.
  for (const TClassInfo* C = ClassType(); C; C = C->Parent)
    if (AClassName == C->Name)
      return true;
  return false;
}

bool SameText(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return AsciiLower(X) == AsciiLower(Y);
         });
}

std::string LowerCase(std::string_view S) {
  std::string R(S);
  for (char& C : R)
    C = AsciiLower(C);
  return R;
}

namespace {
// The innermost watch; all of them are on the core thread's stack.
TComponentWatch* Watches = nullptr;
} // namespace

TComponentWatch::TComponentWatch(const TComponent* AComponent)
    : FComponent(AComponent), FOuter(Watches) {
  // Pushes this watch on the stack; the destructor pops it, so watches must end in reverse order
  // of creation, as objects on one stack do.
  Watches = this;
}

TComponentWatch::~TComponentWatch() {
  Watches = FOuter;
}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner)
    AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Flags every watch naming this component, outer ones included, so each caller up the stack
  // learns of the destruction.
  for (TComponentWatch* W = Watches; W; W = W->FOuter)
    if (W->FComponent == this)
      W->FDestroyed = true;
  // Last created first, as the toolkit does. Destroying one component can take others of this
  // owner with it (a panel destroys its child controls), so always take the current last.
  while (!FComponents.empty()) {
    TComponent* C = FComponents.back();
    FComponents.pop_back();
    if (!C) {
      --FHoles;
      continue;
    }
    // Clearing the owner first makes the child's own destructor skip RemoveComponent on this
    // half-destroyed owner.
    C->FOwner = nullptr;
    C->FOwnerSlot = -1;
    delete C;
  }
  if (FOwner)
    FOwner->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* AComponent) {
  // A component has at most one owner, so it leaves the old list before joining this one.
  if (AComponent->FOwner)
    AComponent->FOwner->RemoveComponent(AComponent);
  AComponent->FOwner = this;
  // The slot is the index the component will occupy; RemoveComponent uses it to find the entry
  // without a search, and Compact renumbers it.
  AComponent->FOwnerSlot = static_cast<int>(FComponents.size());
  FComponents.push_back(AComponent);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  // A component owned elsewhere or by nobody is left alone, which also makes a second removal
  // harmless.
  if (AComponent->FOwner != this)
    return;
  FComponents[static_cast<size_t>(AComponent->FOwnerSlot)] = nullptr;
  ++FHoles;
  AComponent->FOwner = nullptr;
  AComponent->FOwnerSlot = -1;
  // Trailing holes cost nothing to drop.
  while (!FComponents.empty() && !FComponents.back()) {
    FComponents.pop_back();
    --FHoles;
  }
}

void TComponent::Compact() const {
  if (FHoles == 0)
    return;
  // Slides the live entries down in order and rewrites each one's slot: with holes at 1 and 3 of
  // five entries, the entries at 0, 2 and 4 end up at 0, 1 and 2.
  size_t Out = 0;
  for (TComponent* C : FComponents)
    if (C) {
      C->FOwnerSlot = static_cast<int>(Out);
      FComponents[Out++] = C;
    }
  FComponents.resize(Out);
  FHoles = 0;
}

int TComponent::ComponentCount() const {
  // Holes are still in the vector, so they are subtracted; the count thus matches the indexes that
  // Components accepts after compacting.
  return static_cast<int>(FComponents.size()) - FHoles;
}

TComponent* TComponent::Components(int Index) const {
  Compact();
  // Indexes count live components only; one outside 0..ComponentCount()-1 makes at throw
  // std::out_of_range.
  return FComponents.at(static_cast<size_t>(Index));
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
  // An empty name never matches, even a component whose Name is empty.
  if (AName.empty())
    return nullptr;
  // Every event looks its component up here, usually in a form that has gone cold in the
  // processor's caches: the names a few entries ahead are asked for while these are compared.
  constexpr size_t Ahead = 4;
  const size_t N = FComponents.size();
  for (size_t I = 0; I < std::min(N, Ahead); ++I)
    if (FComponents[I])
      __builtin_prefetch(&FComponents[I]->Name);
  for (size_t I = 0; I < N; ++I) {
    if (I + Ahead < N && FComponents[I + Ahead])
      __builtin_prefetch(&FComponents[I + Ahead]->Name);
    TComponent* C = FComponents[I];
    if (C && SameText(C->Name, AName))
      return C;
  }
  return nullptr;
}

int TStrings::Add(std::string S) {
  FLines.push_back(std::move(S));
  FMarks.push_back(0);
  return Count() - 1;
}

void TStrings::Insert(int Index, std::string S) {
  // An index out of range inserts at the nearest end rather than failing: -3 puts the line first,
  // and Count()+5 puts it last.
  const int At = std::clamp(Index, 0, Count());
  FLines.insert(FLines.begin() + At, std::move(S));
  // The mark vector gets a matching cleared entry at the same place, so it keeps its length equal
  // to FLines.
  FMarks.insert(FMarks.begin() + At, 0);
}

void TStrings::Delete(int Index) {
  // An index out of range is ignored.
  if (Index >= 0 && Index < Count()) {
    FLines.erase(FLines.begin() + Index);
    FMarks.erase(FMarks.begin() + Index);
  }
}

bool TStrings::HasMark(int Index, uint8_t AMark) const {
  return Index >= 0 && Index < Count() && (FMarks[static_cast<size_t>(Index)] & AMark);
}

void TStrings::SetMark(int Index, uint8_t AMark, bool AValue) {
  if (Index < 0 || Index >= Count())
    return;
  uint8_t& M = FMarks[static_cast<size_t>(Index)];
  // Sets or clears only the bits of AMark, so a line's selected and checked marks change
  // independently.
  M = AValue ? (M | AMark) : (M & ~AMark);
}

void TStrings::ClearMark(uint8_t AMark) {
  for (uint8_t& M : FMarks)
    M &= static_cast<uint8_t>(~AMark);
}

int TStrings::IndexOf(std::string_view S) const {
  for (int I = 0; I < Count(); ++I)
    if (FLines[static_cast<size_t>(I)] == S)
      return I;
  return -1;
}

std::string TStrings::Text() const {
  std::string R;
  for (size_t I = 0; I < FLines.size(); ++I) {
    if (I)
      R += LineBreak;
    R += FLines[I];
  }
  return R;
}

void TStrings::SetText(std::string_view S) {
  FLines.clear();
  size_t Start = 0;
  for (size_t I = 0; I < S.size(); ++I) {
    if (S[I] != '\r' && S[I] != '\n')
      continue;
    FLines.emplace_back(S.substr(Start, I - Start));
    // A "\r" directly followed by "\n" counts as one break: "a\r\nb\n" gives "a" and "b", while
    // "a\n\nb" keeps its empty middle line.
    if (S[I] == '\r' && I + 1 < S.size() && S[I + 1] == '\n')
      ++I;
    Start = I + 1;
  }
  if (Start < S.size())
    FLines.emplace_back(S.substr(Start));
  // All marks are reset, because the old ones belonged to lines that no longer exist.
  FMarks.assign(FLines.size(), 0);
}

} // namespace tarvo
