// The host recognises classes by name: these pin the parent chains and the two name-based
// tests (windowed, form class) that page generation and event dispatch rely on.
#include "Probes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tarvo {
namespace {

// An app class on TLabel whose name starts with "TForm" although no form is among its ancestors;
// the later tests expect it to count as a form class by its name and not as windowed.
class TFormatLabel : public TLabel {
  QX_CLASS(TFormatLabel, TLabel)
public:
  using TLabel::TLabel;
};

// Upper-case variant of the form prefix on a real TForm descendant; IsFormClassName is expected to
// accept it.
class TFORM2 : public TForm {
  QX_CLASS(TFORM2, TForm)
public:
  using TForm::TForm;
};

// Derives from TForm, but its four-letter name is too short for the five-letter prefix, so the
// name-based test is expected to reject it.
class TFor : public TForm {
  QX_CLASS(TFor, TForm)
public:
  using TForm::TForm;
};

// App class placed straight on TWinControl: the windowed walk starts at its parent class,
// TWinControl, so it is expected to count as windowed.
class TMyWindow : public TWinControl {
  QX_CLASS(TMyWindow, TWinControl)
public:
  using TWinControl::TWinControl;
};

// Builds the object's own class name and then each ancestor's name by following Parent links until
// a null link, one space between names. For a TTimer this gives "TTimer TComponent TPersistent
// TObject".
std::string Chain(const TObject& AObject) {
  std::string R(AObject.ClassName());
  for (const TClassInfo* C = AObject.ClassParent(); C; C = C->Parent)
    R += std::string(" ") + C->Name;
  return R;
}

using TFactory = std::function<TComponent*(TComponent*)>;
// Returns a factory that creates a T attached to the owner it is given; the tests never delete
// these objects themselves.
template <class T> TFactory Make() {
  return [](TComponent* AOwner) { return new T(AOwner); };
}

// Pins each chain exactly, including two app classes, and checks that InheritsFrom compares names
// as given.
TEST(ClassTable, ParentChainsAreData) {
  const struct {
    TFactory Create;
    const char* Chain;
  } Cases[] = {
      {Make<TButton>(),
       "TButton TButtonControl TWinControl TControl TComponent TPersistent TObject"},
      {Make<TLabel>(),
       "TLabel TCustomLabel TGraphicControl TControl TComponent TPersistent TObject"},
      {Make<TEdit>(), "TEdit TCustomEdit TWinControl TControl TComponent TPersistent TObject"},
      {Make<TMemo>(),
       "TMemo TCustomMemo TCustomEdit TWinControl TControl TComponent TPersistent TObject"},
      {Make<TCheckBox>(), "TCheckBox TCustomCheckBox TButtonControl TWinControl TControl "
                          "TComponent TPersistent TObject"},
      {Make<TPanel>(), "TPanel TCustomPanel TCustomControl TWinControl TControl TComponent "
                       "TPersistent TObject"},
      {Make<TForm>(), "TForm TCustomForm TScrollingWinControl TWinControl TControl TComponent "
                      "TPersistent TObject"},
      {Make<TTimer>(), "TTimer TComponent TPersistent TObject"},
      {Make<TMainMenu>(), "TMainMenu TMenu TComponent TPersistent TObject"},
      {Make<TMenuItem>(), "TMenuItem TComponent TPersistent TObject"},
      {Make<TFormatLabel>(), "TFormatLabel TLabel TCustomLabel TGraphicControl TControl "
                             "TComponent TPersistent TObject"},
      {Make<TFORM2>(), "TFORM2 TForm TCustomForm TScrollingWinControl TWinControl TControl "
                       "TComponent TPersistent TObject"},
  };
  // One owner for every case, so each object made below is attached to it.
  TComponent Owner(nullptr);
  for (const auto& C : Cases) {
    TComponent* Obj = C.Create(&Owner);
    SCOPED_TRACE(C.Chain);
    EXPECT_EQ(Chain(*Obj), C.Chain);
    EXPECT_TRUE(Obj->InheritsFrom("TObject"));
    // Unlike IsFormClassName, which the later test expects to accept "tform", ancestor names here
    // must match letter for letter.
    EXPECT_FALSE(Obj->InheritsFrom("tobject")) << "class names compare exactly";
    EXPECT_FALSE(Obj->InheritsFrom("TScreen"));
  }
  // The global Screen and Application objects carry chains too, both straight on TComponent.
  EXPECT_EQ(Chain(*Screen), "TScreen TComponent TPersistent TObject");
  EXPECT_EQ(Chain(*Application), "TApplication TComponent TPersistent TObject");
}

TEST(ClassTable, WindowedTestWalksAncestorsFromTheParentClass) {
  const struct {
    const char* What;
    TFactory Create;
    bool Windowed;
  } Cases[] = {
      {"TButton", Make<TButton>(), true},
      {"TPanel", Make<TPanel>(), true},
      {"TEdit", Make<TEdit>(), true},
      {"TMemo", Make<TMemo>(), true},
      {"TCheckBox", Make<TCheckBox>(), true},
      {"TForm", Make<TForm>(), true},
      {"TCustomControl", Make<TCustomControl>(), true},
      {"app class on TWinControl", Make<TMyWindow>(), true},
      {"TLabel", Make<TLabel>(), false},
      {"app class on TLabel", Make<TFormatLabel>(), false},
      // The walk starts at the parent of the object's own class, so a bare TWinControl's first
      // ancestor is TControl.
      {"bare TWinControl", Make<TWinControl>(), false},
  };
  TComponent Owner(nullptr);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(IsWindowedControl(C.Create(&Owner)), C.Windowed);
  }
}

// The expected rule: a name is a form class when its first five characters are "TForm" in any
// letter case. "XTForm" and "TMainForm" fail because the match is at the start only; "TFor" and ""
// fail for length.
TEST(ClassTable, FormClassIsTheFiveLetterPrefix) {
  const struct {
    const char* Name;
    bool Form;
  } Names[] = {
      {"TForm", true},   {"TFormatLabel", true}, {"TFORM2", true},  {"tform", true},
      {"TForm1", true},  {"TFor", false},        {"", false},       {"TFrm1", false},
      {"XTForm", false}, {"TMainForm", false},   {"T form", false},
  };
  for (const auto& N : Names)
    EXPECT_EQ(IsFormClassName(N.Name), N.Form) << '"' << N.Name << '"';

  // IsFormClass on objects follows the class name, not the ancestry: TFormatLabel passes without a
  // TForm ancestor, and TFor fails although it derives from TForm.
  TComponent Owner(nullptr);
  EXPECT_TRUE(IsFormClass(new TFormatLabel(&Owner)));
  EXPECT_TRUE(IsFormClass(new TFORM2(&Owner)));
  EXPECT_TRUE(IsFormClass(new TForm(&Owner)));
  EXPECT_FALSE(IsFormClass(new TFor(&Owner)));
  EXPECT_FALSE(IsFormClass(new TPanel(&Owner)));
}

} // namespace
} // namespace tarvo
