// Snapshots that reuse unchanged components: the renderers' change records must change whenever
// their statements do, and a snapshot taken with reuse must equal one taken from scratch.
#include "RendererFixture.h"

#include "DynLib.h"
#include "Registries.h"
#include "Snapshot.h"
#include "qxHash.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace tarvo;
using namespace vclstest;

namespace {

// A labelled edit to a freshly built sample form. Every test that walks Changes() builds a new
// TSampleForm per entry, so no edit carries into the next.
struct TChange {
  const char* Label;
  std::function<void(TSampleForm&)> Apply;
};

// Creates a menu item with the form passed to its constructor, sets both name and caption to
// AName, and appends it under AParent.
TMenuItem* NewItem(TSampleForm& S, const char* AName, TMenuItem* AParent) {
  auto* I = new TMenuItem(S.Form);
  I->Name = AName;
  I->Caption = AName;
  AParent->Add(I);
  return I;
}

// Built once on first call because it is static. Entries that leave the form as it was, such as
// "nothing", still have to pass both tests.
const std::vector<TChange>& Changes() {
  static const std::vector<TChange> List = {
      {"nothing", [](TSampleForm&) {}},
      {"caption", [](TSampleForm& S) { S.Button1->Caption = "Cancel"; }},
      {"caption to the same text", [](TSampleForm& S) { S.Button1->Caption = "OK"; }},
      {"moved", [](TSampleForm& S) { S.Label1->Left += 5; }},
      {"resized form", [](TSampleForm& S) { S.Form->Width += 1; }},
      {"parent disabled", [](TSampleForm& S) { S.Panel1->Enabled = false; }},
      {"hidden", [](TSampleForm& S) { S.Memo1->Visible = false; }},
      {"edit text", [](TSampleForm& S) { S.Edit1->Text = "你好 \"</script>"; }},
      {"memo line", [](TSampleForm& S) { S.Memo1->Lines.Add("three"); }},
      {"checked", [](TSampleForm& S) { S.CheckBox1->Checked = true; }},
      {"colour", [](TSampleForm& S) { S.Button1->Color = clRed; }},
      {"font",
       [](TSampleForm& S) {
         S.Label1->Font.Name = "Tahoma";
         S.Label1->Font.Size = -13;
         S.Label1->Font.Style = fsBold | fsUnderline;
       }},
      {"renamed", [](TSampleForm& S) { S.Button1->Name = "Button9"; }},
      {"menu entry caption", [](TSampleForm& S) { S.Open1->Caption = "Open…"; }},
      {"menu entry hidden", [](TSampleForm& S) { S.Recent1->Visible = false; }},
      {"menu entry added", [](TSampleForm& S) { NewItem(S, "Save1", S.File1); }},
      {"inner form's control", [](TSampleForm& S) { S.InnerButton->Caption = "Inner"; }},
      {"inner form moved", [](TSampleForm& S) { S.Inner->Top = 44; }},
      {"control created", [](TSampleForm& S) { Create<TButton>(S.Form, "Late1", S.Form); }},
      {"hint shown",
       [](TSampleForm& S) {
         S.Label1->Hint = "tip";
         S.Label1->ShowHint = true;
       }},
      {"default and cancel",
       [](TSampleForm& S) {
         S.Button1->Default = true;
         S.InnerButton->Cancel = true;
       }},
      {"tab order", [](TSampleForm& S) { S.Edit1->TabOrder = 2; }},
      {"tab order inside the inner form", [](TSampleForm& S) { S.InnerButton->TabOrder = 0; }},
      {"control destroyed mid-form",
       [](TSampleForm& S) {
         // Deleting a component shifts the index of every component after it in the form. Nulling
         // the pointer keeps later reads of S.Label1 from reaching freed memory.
         delete S.Label1;
         S.Label1 = nullptr;
       }},
  };
  return List;
}

void LoadStandardRenderers() {
  // Loads only when nothing is registered yet, so each test can call this and only the first call
  // in the process loads.
  if (VclDlls.empty())
    LoadRenderers(HomeDir() + "vcls/", ListDllFiles(HomeDir() + "vcls/"));
}

// Cuts a NUL-terminated list into its statements. "a\0b\0" gives {"a","b"}, and "" gives {} with
// Begin 0 equal to size 0. For "a\0bc", Begin stops at 2 against size 4, so the unterminated "bc"
// is dropped and the check fails.
std::vector<std::string> Split(const std::string& AStatements) {
  std::vector<std::string> Out;
  size_t Begin = 0;
  for (size_t At = AStatements.find('\0'); At != std::string::npos;
       At = AStatements.find('\0', Begin)) {
    Out.push_back(AStatements.substr(Begin, At - Begin));
    Begin = At + 1;
  }
  EXPECT_EQ(Begin, AStatements.size()) << "every statement ends with NUL";
  return Out;
}

// Each renderable component's change record and statements.
std::vector<std::pair<std::string, std::vector<std::string>>> Records(TSampleForm& S) {
  std::vector<std::pair<std::string, std::vector<std::string>>> Out;
  // Components without a renderer are skipped (FindVclDll below 0). An index into the result
  // therefore counts only renderable components, in the form's order.
  for (int I = 0; I < S.Form->ComponentCount(); ++I) {
    TComponent* C = S.Form->Components(I);
    const int R = FindVclDll(C);
    if (R < 0)
      continue;
    const TQXVclDLL& E = VclDlls[static_cast<size_t>(R)];
    // Only these three exports are required. Head, extra and tail are cross-checked only when the
    // renderer has them.
    EXPECT_TRUE(E.WriteState && E.WriteMethod && E.WriteData) << E.DllName;
    std::string State, Method, Data;
    // State is the change record. Each Write* buffer must match its Get* counterpart after
    // ParseLines, so both export styles yield the same list.
    E.WriteState(C, State);
    E.WriteMethod(C, Method);
    E.WriteData(C, Data);
    std::vector<std::string> Statements = Split(Method);
    EXPECT_EQ(Statements, ParseLines(E.GetMethod(C))) << "both exports give one list";
    EXPECT_EQ(Split(Data), ParseLines(E.GetData(C))) << "both exports give one list";
    if (E.WriteHead) {
      std::string Head;
      E.WriteHead(C, Head);
      EXPECT_EQ(Split(Head), ParseLines(E.GetHead(C))) << "both exports give one list";
    }
    if (E.WriteExtra) {
      std::string Extra;
      E.WriteExtra(C, Extra);
      EXPECT_EQ(Split(Extra), ParseLines(E.GetExtra(C))) << "both exports give one list";
    }
    if (E.WriteTail) {
      std::string Tail;
      E.WriteTail(C, Tail);
      EXPECT_EQ(Split(Tail), ParseLines(E.GetTail(C))) << "both exports give one list";
    }
    // Only the record and the method statements are kept. Data, head, extra and tail are compared
    // above and then discarded.
    Out.emplace_back(std::move(State), std::move(Statements));
  }
  return Out;
}

} // namespace

TEST(SnapshotReuse, RecordsChangeWheneverStatementsDo) {
  LoadStandardRenderers();
  for (const TChange& Change : Changes()) {
    SCOPED_TRACE(Change.Label);
    TSampleForm S;
    const auto Before = Records(S);
    Change.Apply(S);
    const auto After = Records(S);
    // Stops at the shorter list because creating or destroying a component changes the count. When
    // statements differ, the record must differ too; a record may still change while its
    // statements stay the same.
    for (size_t K = 0; K < std::min(Before.size(), After.size()); ++K) {
      if (Before[K].second != After[K].second) {
        EXPECT_NE(Before[K].first, After[K].first) << "component " << K;
      }
    }
  }
}

TEST(SnapshotReuse, ReusedSnapshotEqualsAFreshOne) {
  LoadStandardRenderers();
  // Each change runs twice: once reusing the full old snapshot, and once reusing a copy that has
  // lost its texts.
  for (bool Dropped : {false, true})
    for (const TChange& Change : Changes()) {
      SCOPED_TRACE(std::string(Change.Label) + (Dropped ? ", reused after its texts went" : ""));
      TSampleForm S;
      TqxSnapshot Old;
      Old.Take(S.Form);
      // Captured before the drop, because the texts-less copy no longer supplies the old texts for
      // the reference diff.
      const std::vector<std::string> OldTexts = Old.Texts();
      if (Dropped) { // as kept with a form between requests
        TqxSnapshot Kept;
        Old.CopyWithoutTexts(Kept);
        Old = std::move(Kept);
      }
      Change.Apply(S);
      TqxSnapshot New;
      New.Take(S.Form, &Old);
      const std::vector<std::string> Fresh = qxSnapshot(S.Form);
      // The diff built from the reused snapshot must equal the diff between the plain text lists,
      // and the new texts must equal a fresh snapshot.
      EXPECT_EQ(qxDiffScript(Old, New, ""), qxDiffScript(OldTexts, Fresh, ""));
      EXPECT_EQ(New.Texts(), Fresh);
    }
}

TEST(SnapshotReuse, TypedTextIsLeftOutOfTheDiff) {
  LoadStandardRenderers();
  TSampleForm S;
  TqxSnapshot Old;
  Old.Take(S.Form);
  S.Edit1->Text = "typed";
  S.Button1->Caption = "Saw it";
  TqxSnapshot New;
  New.Take(S.Form, &Old);
  // Passing "Edit1" keeps its typed text out of the script, so only Button1's caption update
  // remains.
  EXPECT_EQ(qxDiffScript(Old, New, "Edit1"), "this.Button1__cap=\"Saw it\";");
}

// A handler that moves Default or Cancel, shows a hint or reorders the tab key changes members of
// the open page, and no statement comes or goes.
TEST(SnapshotReuse, KeysAndHintsTravelAsUpdates) {
  LoadStandardRenderers();
  TSampleForm S;
  TqxSnapshot Old;
  Old.Take(S.Form);
  S.Button1->Default = true;
  S.Memo1->TabOrder = 4;
  S.Edit1->TabOrder = 0;
  S.Label1->Hint = "Says \"hi\"";
  S.Label1->ShowHint = true;
  S.Button1->Hint = "not shown"; // no ShowHint
  TqxSnapshot New;
  New.Take(S.Form, &Old);
  // Equal sizes show no statement was added or removed; everything changes through member updates.
  EXPECT_EQ(New.size(), Old.size());
  // Tab values are TabOrder plus one: Edit1 set to 0 appears as 1, Memo1 set to 4 as 5. Button1's
  // hint is absent because its ShowHint stays off.
  EXPECT_EQ(qxDiffScript(Old, New, ""), "this.Form1__tab={\"Edit1\":1,\"Memo1\":5};"
                                        "this.Button1__key=1;"
                                        "this.Label1__hnt=\"Says \\\"hi\\\"\";");
}

TEST(SnapshotReuse, HashTellsNearlyEqualTextsApart) {
  // Every length around the short-text paths, each with every single byte changed.
  std::set<uint64_t> Seen;
  // Counts 41 base texts (lengths 0 to 40) plus one flipped variant per byte, 0+1+…+40 = 820. That
  // gives 861 hashes in all.
  size_t Count = 0;
  for (size_t N = 0; N <= 40; ++N) {
    std::string Text(N, 'a');
    for (size_t I = 0; I < N; ++I)
      Text[I] = static_cast<char>('a' + I % 26);
    Seen.insert(qxHashText(Text));
    ++Count;
    for (size_t I = 0; I < N; ++I) {
      std::string Changed = Text;
      // XOR 1 flips the lowest bit, so 'a' becomes '`' and 'b' becomes 'c'.
      Changed[I] ^= 1;
      Seen.insert(qxHashText(Changed));
      ++Count;
    }
  }
  // The set drops duplicates, so equal sizes mean all 861 texts, the empty one included, hashed to
  // distinct values.
  EXPECT_EQ(Seen.size(), Count);
}
