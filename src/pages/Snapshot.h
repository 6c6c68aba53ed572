// State snapshots and updates: a snapshot lists the JavaScript statements that set a page's copy
// of a form's state; comparing two snapshots gives the statements a page needs to catch up.
// Also the placeholder replacement that every user of a generated page applies.
#pragma once

#include "Vcl.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// The form whose state a page shows: AForm's parent when the parent is a form class (a form
// shown inside another form), otherwise AForm itself.
TCustomForm* TopForm(TCustomForm* AForm);

// A state snapshot of a form (take it of TopForm): "this.<N>__top=\"<Top>px\";", the same for
// __wid/Width and __hei/Height, for the snapshot's own form "this.<N>__tab=<AppendTabOrders>;",
// then for each owned component the statements of its
// renderer's qxGetMethod (when FindVclDll finds one) followed, for a component of a form class,
// by that component's own snapshot.
//
// Between two snapshots of a form little changes, so a snapshot is kept as one block per
// component, with a hash of the component's change record (from renderers that write one) and
// a 64-bit hash per statement. Taking a snapshot with an earlier one at hand renders only the
// components whose record differs; statement texts exist only for what was rendered.
class TqxSnapshot {
public:
  // Takes the snapshot of AForm. AReuse, if given, is an earlier snapshot (of any form) whose
  // unchanged blocks are reused. Throws std::runtime_error when a qxGetMethod result is not a
  // JSON array; renderer exceptions pass through.
  void Take(TComponent* AForm, const TqxSnapshot* AReuse = nullptr);
  // A snapshot of the given statements, one block each (for callers that have texts).
  static TqxSnapshot FromTexts(const std::vector<std::string>& ATexts);

  size_t size() const { return FHashes.size(); }
  uint64_t Hash(size_t AIndex) const { return FHashes[AIndex]; }
  // The text of a statement; renders again what was reused (the components must be alive).
  std::string_view Statement(size_t AIndex);
  std::vector<std::string> Texts();
  // ATo := this snapshot without its statement texts: what a later Take needs to reuse it.
  // ATo's storage is reused.
  void CopyWithoutTexts(TqxSnapshot& ATo) const;
  void DropTexts();
  void clear();

private:
  struct TBlock {
    const TComponent* Component;
    int Renderer;          // index in VclDlls; -1: the host's geometry statements
    bool Recorded;         // has a change record, so it may be reused
    bool Rendered;         // its texts are in FText
    uint32_t StatementEnd; // end of its statements in FHashes
    uint64_t StateHash;    // hash of its change record
  };
  void AddComponent(TComponent* AComponent, const TqxSnapshot* AReuse);
  void AddBlock(TComponent* AComponent, int ARenderer, const TqxSnapshot* AReuse);
  // Writes a block's statement texts; a new block also appends their hashes.
  void Render(size_t ABlock, bool ANew);
  void RenderAll();

  std::vector<TBlock> FBlocks;
  std::vector<uint64_t> FHashes;
  std::string FText;              // rendered statements back to back
  std::vector<uint32_t> FTextEnd; // per statement: end in FText (0 when not rendered)
  std::vector<uint32_t> FTextBegin;
};

// The snapshot texts of AForm, without reuse.
std::vector<std::string> qxSnapshot(TCustomForm* AForm);

// The statements of ANew that differ from AOld at the same position, concatenated. Only the
// first min(size) positions are compared. With a non-empty ASkipName, a changed statement
// containing "this." + ASkipName + "__txt=" is left out (the text the user is typing).
std::string qxDiffScript(const TqxSnapshot& AOld, TqxSnapshot& ANew, std::string_view ASkipName);
std::string qxDiffScript(const std::vector<std::string>& AOld, const std::vector<std::string>& ANew,
                         std::string_view ASkipName);
// {"m":"update","o":<qxDiffScript>} as compact JSON.
std::string qxDiffUpdate(const std::vector<std::string>& AOld, const std::vector<std::string>& ANew,
                         std::string_view ASkipName);

// APage with "[!key!]" removed, then every "[!caption!]", "[!classname!]", "[!handle!]",
// "[!shuntflag!]" and "[!resource!]" replaced in that order, each step over the text the steps
// before it produced: a caption holding "[!handle!]" shows the handle. The caption stands in the
// page's <title>, so "&", "<" and ">" in it are written as entities (the title reads the same,
// and no caption can end the element).
std::string ReplacePlaceholders(std::string_view APage, std::string_view ACaption,
                                std::string_view AClassName, int64_t AHandle, int64_t AShuntFlag,
                                std::string_view AResource);
// The same with AForm's caption, class name, handle and session key ("[!key!]") and the
// selected resource base.
std::string ReplaceFormPlaceholders(std::string_view APage, TCustomForm* AForm, int64_t AShuntFlag);
// The same written into AOut, whose buffer is reused.
void ReplaceFormPlaceholders(std::string& AOut, std::string_view APage, TCustomForm* AForm,
                             int64_t AShuntFlag);

} // namespace tarvo
