// The model side of the list, choice, container and common controls: what their members do
// when an app uses them as on the desktop.
#include "Vcl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tarvo {
namespace {

// The class checks compare class-name strings, so a TCheckListBox counts as a TCustomListBox but
// not as a TListBox, and TImage counts as a TGraphicControl.
TEST(PaletteModel, ClassChainsNameTheDesktopAncestors) {
  TForm F(nullptr);
  EXPECT_TRUE(Create<TCheckListBox>(&F, "A")->InheritsFrom("TCustomListBox"));
  EXPECT_FALSE(Create<TCheckListBox>(&F, "B")->InheritsFrom("TListBox"));
  EXPECT_TRUE(Create<TRadioGroup>(&F, "C")->InheritsFrom("TCustomGroupBox"));
  EXPECT_TRUE(Create<TStringGrid>(&F, "D")->InheritsFrom("TCustomGrid"));
  EXPECT_TRUE(Create<TScrollBox>(&F, "E")->InheritsFrom("TScrollingWinControl"));
  EXPECT_TRUE(Create<TImage>(&F, "G")->InheritsFrom("TGraphicControl"));
  // IsWindowedControl must hold for each of the four containers and list controls here and fail
  // for TImage.
  for (const TObject* O : {static_cast<TObject*>(Create<TListBox>(&F, "H")),
                           static_cast<TObject*>(Create<TTreeView>(&F, "I")),
                           static_cast<TObject*>(Create<TPageControl>(&F, "J")),
                           static_cast<TObject*>(Create<TTabSheet>(&F, "K"))})
    EXPECT_TRUE(IsWindowedControl(O)) << O->ClassName();
  EXPECT_FALSE(IsWindowedControl(Create<TImage>(&F, "L")));
}

TEST(PaletteModel, ListSelection) {
  TForm F(nullptr);
  auto* L = Create<TListBox>(&F, "L", &F);
  for (const char* T : {"a", "b", "c"})
    L->Items.Add(T);
  // Setting ItemIndex selects that item. Unselecting the only selected item resets ItemIndex to
  // -1.
  L->ItemIndex = 1;
  EXPECT_TRUE(L->Selected(1));
  EXPECT_EQ(L->SelCount(), 1);
  L->SetSelected(1, false);
  EXPECT_EQ(L->ItemIndex, -1);
  L->MultiSelect = true;
  // With MultiSelect on, each in-range SetSelected(true) moves ItemIndex to that item, so
  // selecting 0 and then 2 leaves it at 2. Index 7 of three items is ignored, so SelCount stays 2.
  L->SetSelected(0, true);
  L->SetSelected(2, true);
  L->SetSelected(7, true); // outside: nothing
  EXPECT_EQ(L->SelCount(), 2);
  EXPECT_EQ(L->ItemIndex, 2);
  // A negative index reads as unselected rather than throwing.
  EXPECT_FALSE(L->Selected(-1));
  L->ClearSelection();
  EXPECT_EQ(L->SelCount(), 0);
  EXPECT_EQ(L->ItemIndex, -1);

  auto* C = Create<TCheckListBox>(&F, "C", &F);
  C->Items.Add("x");
  C->SetChecked(0, true);
  // Index 3 is past the single item, so the check is dropped and Checked(3) reads false.
  C->SetChecked(3, true);
  EXPECT_TRUE(C->Checked(0));
  EXPECT_FALSE(C->Checked(3));
}

// Checks and selection marks belong to their item: they move when items are inserted or deleted
// above it and go with a deleted, cleared or replaced item.
TEST(PaletteModel, MarksMoveWithTheirItems) {
  TForm F(nullptr);
  auto* C = Create<TCheckListBox>(&F, "C", &F);
  auto* L = Create<TListBox>(&F, "L", &F);
  L->MultiSelect = true;
  // Marked joins the text of every checked item, a bar, then the text of every selected item, so
  // "b|b" means only b is marked in both lists.
  const auto Marked = [&] {
    std::string R;
    for (int I = 0; I < C->Items.Count(); ++I)
      R += C->Checked(I) ? C->Items[I] : "";
    R += '|';
    for (int I = 0; I < L->Items.Count(); ++I)
      R += L->Selected(I) ? L->Items[I] : "";
    return R;
  };
  for (const char* T : {"a", "b", "c"}) {
    C->Items.Add(T);
    L->Items.Add(T);
  }
  C->SetChecked(1, true);
  L->SetSelected(1, true);
  EXPECT_EQ(Marked(), "b|b");
  // Deleting item 0 moves b from index 1 to 0 with its marks. Inserting z at 0 moves it back to 1,
  // still marked.
  C->Items.Delete(0);
  L->Items.Delete(0);
  EXPECT_EQ(Marked(), "b|b");
  C->Items.Insert(0, "z");
  L->Items.Insert(0, "z");
  EXPECT_EQ(Marked(), "b|b");
  // Index 1 is b again, so this deletion takes both marks with it and leaves "|".
  C->Items.Delete(1);
  L->Items.Delete(1);
  EXPECT_EQ(Marked(), "|");
  C->SetChecked(0, true);
  // Clear drops every check, so the new item at index 0 starts unchecked. SetText below replaces
  // all items and leaves no selection.
  C->Items.Clear();
  C->Items.Add("new");
  EXPECT_FALSE(C->Checked(0));
  L->SetSelected(0, true);
  L->Items.SetText("p\nq");
  EXPECT_EQ(L->SelCount(), 0);
  C->Items[0] = "renamed"; // a changed text keeps its mark
  C->SetChecked(0, true);
  C->Items[0] = "again";
  EXPECT_TRUE(C->Checked(0));
}

TEST(PaletteModel, ComboIndexFollowsText) {
  TForm F(nullptr);
  auto* C = Create<TComboBox>(&F, "C", &F);
  for (const char* T : {"a", "b", "b"})
    C->Items.Add(T);
  // Text takes the item's text, and ItemIndex stays 2 rather than the first "b" at 1. Typed text
  // is then matched to the first equal item, or -1 if none matches.
  C->SetItemIndex(2);
  EXPECT_EQ(C->Text, "b");
  EXPECT_EQ(C->ItemIndex(), 2); // the picked one of two equal items
  C->Text = "a";                // typed
  EXPECT_EQ(C->ItemIndex(), 0);
  C->Text = "zzz";
  EXPECT_EQ(C->ItemIndex(), -1);
  // Out-of-range index 9 empties Text. Clearing the items afterwards resets the index to -1.
  C->SetItemIndex(9);
  EXPECT_EQ(C->Text, "");
  C->SetItemIndex(1);
  C->Items.Clear();
  EXPECT_EQ(C->ItemIndex(), -1);
}

TEST(PaletteModel, RadioButtonsUncheckTheirSiblingsOnly) {
  TForm F(nullptr);
  auto* G1 = Create<TGroupBox>(&F, "G1", &F);
  auto* G2 = Create<TGroupBox>(&F, "G2", &F);
  auto* A = Create<TRadioButton>(&F, "A", G1);
  auto* B = Create<TRadioButton>(&F, "B", G1);
  auto* C = Create<TRadioButton>(&F, "C", G2);
  int Clicks = 0;
  B->OnClick = [&](TObject*) { ++Clicks; };
  // Checking B unchecks A, which shares parent G1, but not C in G2. The repeated SetChecked(true)
  // on an already checked B fires no click, so Clicks ends at 1.
  A->SetChecked(true);
  C->SetChecked(true);
  B->SetChecked(true);
  B->SetChecked(true);
  EXPECT_FALSE(A->Checked());
  EXPECT_TRUE(B->Checked());
  EXPECT_TRUE(C->Checked());
  EXPECT_EQ(Clicks, 1);
}

TEST(PaletteModel, SpinRange) {
  TForm F(nullptr);
  auto* S = Create<TSpinEdit>(&F, "S", &F);
  int Changes = 0;
  S->OnChange = [&](TObject*) { ++Changes; };
  EXPECT_EQ(S->CheckValue(-7), -7); // no range
  // Once the range is set, CheckValue clamps: -7 becomes 1 and 70 becomes 10. OnChange fires only
  // when SetValue changes the value.
  S->MinValue = 1;
  S->MaxValue = 10;
  EXPECT_EQ(S->CheckValue(-7), 1);
  EXPECT_EQ(S->CheckValue(70), 10);
  S->SetValue(5);
  S->SetValue(5);
  EXPECT_EQ(Changes, 1);
}

TEST(PaletteModel, GridResizeKeepsCells) {
  TForm F(nullptr);
  auto* G = Create<TStringGrid>(&F, "G", &F);
  // Cells(4, 4) works on a new grid, so it starts at least 5 by 5. After shrinking to 3 by 3,
  // column and row indexes run 0 to 2, and index 3 or 4 throws.
  G->Cells(4, 4) = "corner";
  G->Cells(1, 1) = "kept";
  G->SetColCount(3);
  G->SetRowCount(3);
  EXPECT_THROW(G->Cells(4, 4), std::out_of_range);
  EXPECT_THROW(G->Cells(1, 3), std::out_of_range);
  G->SetColCount(6);
  G->SetRowCount(6);
  EXPECT_EQ(G->Cells(1, 1), "kept");
  EXPECT_EQ(G->Cells(4, 4), ""); // lost when it left the grid
  // A new column starts 64 wide. A column dropped by shrinking comes back at 64 when the grid
  // grows again.
  EXPECT_EQ(G->ColWidths(5), 64);
  G->ColWidths(5) = 10;
  EXPECT_EQ(std::as_const(*G).ColWidths(5), 10);
  G->SetColCount(2);
  G->SetColCount(6);
  EXPECT_EQ(std::as_const(*G).ColWidths(5), 64);
}

TEST(PaletteModel, PagesAndTheActivePage) {
  TForm F(nullptr);
  auto* P = Create<TPageControl>(&F, "P", &F);
  // An empty page control has no active page and index -1.
  EXPECT_EQ(P->ActivePage(), nullptr);
  EXPECT_EQ(P->ActivePageIndex(), -1);
  auto* A = Create<TTabSheet>(&F, "A");
  A->SetPageControl(P);
  auto* Other = Create<TButton>(&F, "Other", P); // not a page
  auto* B = Create<TTabSheet>(&F, "B", P);
  (void)Other;
  // A, attached through SetPageControl, and B, parented to P, are pages, while the button is not.
  // The first page added becomes active, and index 5 is ignored.
  EXPECT_EQ(P->PageCount(), 2);
  EXPECT_EQ(B->PageIndex(), 1);
  EXPECT_EQ(P->ActivePage(), A);
  P->SetActivePageIndex(1);
  EXPECT_EQ(P->ActivePage(), B);
  P->SetActivePageIndex(5);
  EXPECT_EQ(P->ActivePage(), B);
  delete B; // the active page gone: the first page shows
  EXPECT_EQ(P->ActivePage(), A);
  EXPECT_EQ(P->PageCount(), 1);
}

TEST(PaletteModel, DatesRoundTrip) {
  // Day 0 is 1899-12-30, so 1900-01-01 is day 2. 1900 is a century year and not a leap year, so
  // Feb 28 to Mar 1 is one day there but two in 2000.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(2000, 3, 1) - EncodeDate(2000, 2, 28), 2); // a leap year
  EXPECT_EQ(EncodeDate(1900, 3, 1) - EncodeDate(1900, 2, 28), 1); // not one
  for (const auto& [Y, M, D] :
       {std::tuple{1, 1, 1}, {1850, 6, 15}, {2024, 2, 29}, {9999, 12, 31}}) {
    int Y2, M2, D2;
    // Adding 23:59:59 checks that DecodeDate keeps the day and never rounds up into the next one,
    // from year 1 to 9999.
    DecodeDate(EncodeDate(Y, M, D) + EncodeTime(23, 59, 59), Y2, M2, D2);
    EXPECT_EQ(std::tuple(Y2, M2, D2), std::tuple(Y, M, D));
  }
  int H, Mi, S;
  // Even for a date before day 0, DecodeTime yields 07:08:09, not a time counted backwards.
  DecodeTime(EncodeDate(1800, 1, 1) + EncodeTime(7, 8, 9), H, Mi, S);
  EXPECT_EQ(std::tuple(H, Mi, S), std::tuple(7, 8, 9));

  TForm F(nullptr);
  auto* P = Create<TDateTimePicker>(&F, "P", &F);
  // SetDate drops the 0.75 time part. SetTime drops the 100 whole days, leaving 0.25, which is
  // 06:00.
  P->SetDate(EncodeDate(2024, 2, 29) + 0.75);
  P->SetTime(EncodeTime(6, 0, 0) + 100);
  EXPECT_EQ(P->Date(), EncodeDate(2024, 2, 29));
  EXPECT_DOUBLE_EQ(P->Time(), 0.25);
}

TEST(PaletteModel, ListViewItemsKeepTheirIndex) {
  TForm F(nullptr);
  auto* V = Create<TListView>(&F, "V", &F);
  for (const char* T : {"a", "b", "c"})
    V->Items.Add()->Caption = T;
  // Selected() goes through ItemIndex. After deleting item 0, c's Index becomes 1, but ItemIndex
  // stays 2, which is past the two remaining items.
  V->ItemIndex = 2;
  TListItem* C = V->Selected();
  V->Items.Delete(0);
  EXPECT_EQ(C->Index(), 1);
  EXPECT_EQ(V->Items[1], C);
  EXPECT_EQ(V->Selected(), nullptr); // ItemIndex 2 is past the end now
}

TEST(PaletteModel, DeletingNodesClearsTheSelection) {
  TForm F(nullptr);
  auto* T = Create<TTreeView>(&F, "T", &F);
  // AddChild with a null parent adds at the top level. Add puts the new node beside the given one,
  // under that node's parent, or at the top level for null.
  TTreeNode* A = T->Items.AddChild(nullptr, "a");
  TTreeNode* A1 = T->Items.AddChild(A, "a1");
  TTreeNode* A2 = T->Items.Add(A1, "a2"); // a sibling of a1
  TTreeNode* B = T->Items.Add(nullptr, "b");
  EXPECT_EQ(A2->Parent(), A);
  EXPECT_EQ(A->Count(), 2);
  EXPECT_EQ(T->Items.TopCount(), 2);
  EXPECT_NE(A1->Id(), A2->Id());
  const int A2Id = A2->Id();
  T->Selected = A2;
  // Deleting A takes A1 and A2 too, clears the selection that pointed into that subtree, and makes
  // A2's id unfindable. Count covers all nodes, leaving 1 for B.
  T->Items.Delete(A); // and its children
  EXPECT_EQ(T->Selected, nullptr);
  EXPECT_EQ(T->Items.Count(), 1);
  EXPECT_EQ(T->Items.FindById(A2Id), nullptr);
  EXPECT_EQ(T->Items.Top(0), B);
  T->Items.Clear();
  EXPECT_EQ(T->Items.Count(), 0);
}

TEST(PaletteModel, PicturesAreKnownByTheirBytes) {
  // Each case pairs the bytes with the MIME type MimeType reports after loading them, and Bytes
  // must return them unchanged. The fourth case holds zero bytes, so it is built with an explicit
  // length.
  const std::pair<std::string, std::string> Cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8) + "rest", "image/png"},
      {"\xff\xd8\xff\xe0", "image/jpeg"},
      {"GIF89a", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"BM....", "image/bmp"},
      {"<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>",
       "image/svg+xml"},
  };
  TPicture P;
  for (const auto& [Bytes, Mime] : Cases) {
    P.LoadFromBytes(Bytes);
    EXPECT_EQ(P.MimeType(), Mime);
    EXPECT_EQ(P.Bytes(), Bytes);
  }
  // A failed load keeps the picture it had.
  EXPECT_THROW(P.LoadFromBytes("<html><script>"), std::runtime_error);
  EXPECT_THROW(P.LoadFromBytes(""), std::runtime_error);
  // After the two failed loads, the picture still reports the last good load, the SVG case.
  EXPECT_EQ(P.MimeType(), "image/svg+xml");
  EXPECT_THROW(P.LoadFromFile("/nonexistent/picture.png"), std::runtime_error);

  const auto File = std::filesystem::temp_directory_path() / "tarvo-picture-test.gif";
  // This writes eight bytes. LoadFromFile has read them by the time the file is removed, as the
  // size check shows.
  std::ofstream(File, std::ios::binary) << "GIF87a\x01\x02";
  P.LoadFromFile(File.string());
  std::filesystem::remove(File);
  EXPECT_EQ(P.MimeType(), "image/gif");
  EXPECT_EQ(P.Bytes().size(), 8u);
  // Clear leaves the picture empty.
  P.Clear();
  EXPECT_TRUE(P.Empty());
}

} // namespace
} // namespace tarvo
