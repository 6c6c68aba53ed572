// The object model that apps, renderers and the host share. One copy of it lives in
// libtarvo_vcl.so, so there is one class table, one handle registry and one Screen per process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define TARVO_API __attribute__((visibility("default")))

namespace tarvo {

// Fills ABuf with bytes from the operating system's random source. Handles and session keys
// come from it: they are what a browser presents to name its session, so they must not be
// predictable from the ones a client has seen. Throws std::system_error if the source fails.
TARVO_API void qxRandomBytes(void* ABuf, size_t ALen);

// Class names and the parent chain are data: the host recognises classes by name
// (a form class is one whose name starts with "tform"), not by C++ types.
struct TClassInfo {
  const char* Name;
  const TClassInfo* Parent;
};

// Declares a class's name and parent in the class table. Apps use it for their forms:
//   class TForm1 : public TForm { QX_CLASS(TForm1, TForm) ... };
#define QX_CLASS(Cls, ParentCls)                                                                   \
public:                                                                                            \
  static const ::tarvo::TClassInfo* StaticClass() {                                                \
    static const ::tarvo::TClassInfo info{#Cls, ParentCls::StaticClass()};                        \
    return &info;                                                                                  \
  }                                                                                                \
  const ::tarvo::TClassInfo* ClassType() const override { return StaticClass(); }                  \
                                                                                                   \
private:

// The same, for SDK classes whose table entry is defined in the library (possibly with a
// data-only intermediate class in the chain, such as TButtonControl).
#define QX_SDK_CLASS(Cls)                                                                          \
public:                                                                                            \
  static const ::tarvo::TClassInfo* StaticClass();                                                 \
  const ::tarvo::TClassInfo* ClassType() const override { return StaticClass(); }                  \
                                                                                                   \
private:

class TARVO_API TObject {
public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject();

  static const TClassInfo* StaticClass();
  virtual const TClassInfo* ClassType() const { return StaticClass(); }

  std::string_view ClassName() const { return ClassType()->Name; }
  const TClassInfo* ClassParent() const { return ClassType()->Parent; }
  // True when this object's class or one of its ancestors has exactly this name.
  bool InheritsFrom(std::string_view AClassName) const;
};

class TARVO_API TPersistent : public TObject {
  QX_SDK_CLASS(TPersistent)
};

class TComponent;
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Runs AHandler, if assigned, through a copy of it: a handler may destroy the component that
// holds it (a check box deleted in its own OnClick), and the copy keeps the running closure alive.
template <class THandler, class... TArgs> void qxFire(const THandler& AHandler, TArgs&&... AArgs) {
  if (!AHandler)
    return;
  THandler Running = AHandler;
  Running(std::forward<TArgs>(AArgs)...);
}

// Says whether a component was destroyed while the watch was up. App handlers may destroy the
// component an event names, its parent or the whole form; whoever calls them watches what it
// still needs afterwards. Watches nest and cost nothing until a component is destroyed.
class TARVO_API TComponentWatch {
public:
  explicit TComponentWatch(const TComponent* AComponent);
  ~TComponentWatch();
  TComponentWatch(const TComponentWatch&) = delete;
  TComponentWatch& operator=(const TComponentWatch&) = delete;
  bool Destroyed() const { return FDestroyed; }

private:
  friend class TComponent;
  const TComponent* FComponent;
  bool FDestroyed = false;
  TComponentWatch* FOuter;
};

// Anything a form owns. Destroying an owner destroys what it owns, last created first.
class TARVO_API TComponent : public TPersistent {
  QX_SDK_CLASS(TComponent)
public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  std::string Name;
  int32_t Tag = 0;
  int32_t DesignInfo = 0;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const;
  TComponent* Components(int Index) const;
  // The directly owned component of that name, ASCII letters compared without case.
  TComponent* FindComponent(std::string_view AName) const;

  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

private:
  void Compact() const;

  TComponent* FOwner = nullptr;
  // Owned components in creation order. Removal leaves a hole that is squeezed out on the
  // next indexed read, so that destroying many components of one owner stays linear.
  mutable std::vector<TComponent*> FComponents;
  mutable int FOwnerSlot = -1;
  mutable int FHoles = 0;
};

// A list of text lines, as held by a memo.
class TARVO_API TStrings {
public:
  static constexpr std::string_view LineBreak = "\n";

  int Count() const { return static_cast<int>(FLines.size()); }
  const std::string& operator[](int Index) const { return FLines.at(static_cast<size_t>(Index)); }
  std::string& operator[](int Index) { return FLines.at(static_cast<size_t>(Index)); }
  int Add(std::string S);
  void Insert(int Index, std::string S);
  void Delete(int Index);
  void Clear() {
    FLines.clear();
    FMarks.clear();
  }
  int IndexOf(std::string_view S) const;
  // Lines joined by LineBreak, without a break after the last one.
  std::string Text() const;
  // Splits on "\r\n", "\n" and "\r"; a trailing break adds no empty line.
  void SetText(std::string_view S);

  auto begin() const { return FLines.begin(); }
  auto end() const { return FLines.end(); }

private:
  friend class TCustomListBox;
  friend class TCheckListBox;
  // Per-line marks of the list controls (selected, checked): they move with their line when
  // lines are inserted or deleted and go with it. Always as long as FLines.
  enum : uint8_t { lmSelected = 1, lmChecked = 2 };
  bool HasMark(int Index, uint8_t AMark) const;
  void SetMark(int Index, uint8_t AMark, bool AValue);
  void ClearMark(uint8_t AMark);

  std::vector<std::string> FLines;
  std::vector<uint8_t> FMarks;
};

bool SameText(std::string_view A, std::string_view B);
std::string LowerCase(std::string_view S);

} // namespace tarvo
