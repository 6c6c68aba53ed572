// Shared pieces of the pages tests: the fixture home with its renderer and app libraries, a
// temporary folder, and small form classes.
#pragma once

#include "Registries.h"
#include "Vcl.h"

#include <memory>
#include <string>

namespace tarvo::test {

// The folder holding vcls/ and apps/ with the fixture libraries, ending in '/'.
std::string FixtureHome();
// VclDlls := every renderer in the fixture home's vcls folder.
void LoadFixtureRenderers();

// A fresh folder, removed with everything in it when the object dies. Path ends in '/'.
class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return FPath; }
  void WriteFile(const std::string& ARelative, const std::string& AText) const;

private:
  std::string FPath;
};

class TForm1 : public TForm {
  QX_CLASS(TForm1, TForm)
public:
  using TForm::TForm;
};

class TForm2 : public TForm {
  QX_CLASS(TForm2, TForm)
public:
  using TForm::TForm;
};

// Derived from classes with renderers, but without one of their own.
class TMyButton : public TButton {
  QX_CLASS(TMyButton, TButton)
public:
  using TButton::TButton;
};
class TMyPanel : public TPanel {
  QX_CLASS(TMyPanel, TPanel)
public:
  using TPanel::TPanel;
};

// Classes whose fixture renderers misbehave (see tests/fixtures/pages/Renderer.cpp).
class TBadJson : public TCustomControl {
  QX_CLASS(TBadJson, TCustomControl)
public:
  using TCustomControl::TCustomControl;
};
class TThrower : public TCustomControl {
  QX_CLASS(TThrower, TCustomControl)
public:
  using TCustomControl::TCustomControl;
};
class TUnended : public TCustomControl { // its raw head line lacks the ending NUL
  QX_CLASS(TUnended, TCustomControl)
public:
  using TCustomControl::TCustomControl;
};
class TNoEvent : public TCustomControl {
  QX_CLASS(TNoEvent, TCustomControl)
public:
  using TCustomControl::TCustomControl;
};
class TBadMethod : public TComponent {
  QX_CLASS(TBadMethod, TComponent)
public:
  using TComponent::TComponent;
};

// A component of class T owned by AOwner, named AName, inside AParent when given.
template <typename T>
T* Make(TComponent* AOwner, const std::string& AName, TWinControl* AParent = nullptr) {
  return Create<T>(AOwner, AName, AParent);
}

// A TForm1 named Form1 at 10,20 sized 300x200.
std::unique_ptr<TForm1> MakeForm();

} // namespace tarvo::test
