// Renderer of TMainMenu: a horizontal el-menu across the top of the form, el-submenu for
// entries with children, el-menu-item otherwise. Choosing an entry sends the menu's name with
// the entry's Name as the value. Entries are page members of their own (Open1__cap ...).
#include "qxCommon.h"

#include <stdexcept>

using namespace tarvo;

namespace {

// Entries address the server by Name, so an entry without a usable one cannot be shown;
// separators have no place in a menu bar.
bool Shown(const TMenuItem* I) {
  return qxIsIdentifier(I->Name) && I->Caption != "-";
}

void AddItemMembers(TqxMembers& M, const TMenuItem* Parent) {
  for (int K = 0; K < Parent->Count(); ++K) {
    const TMenuItem* I = Parent->Items(K);
    if (!Shown(I))
      continue;
    M.Add(I, "cap", I->Caption);
    M.Add(I, "vis", I->Visible);
    M.Add(I, "ena", I->Enabled);
    if (I->Count() > 0)
      AddItemMembers(M, I);
    else
      M.Add(I, "chk", I->Checked);
  }
}

void Members(TqxMembers& M, TMainMenu* Menu) {
  M.AddPageOnly(Menu, "sel", std::string()); // the chosen entry, for qxevent to read
  AddItemMembers(M, Menu->Items());
}

void AddItemMarkup(TqxLines& L, const TMenuItem* Parent) {
  for (int K = 0; K < Parent->Count(); ++K) {
    const TMenuItem* I = Parent->Items(K);
    if (!Shown(I))
      continue;
    const bool Sub = I->Count() > 0;
    L << (Sub ? "<el-submenu" : "<el-menu-item") << " index=\"" << I->Name << "\" v-show=\""
      << qxMember(I, "vis") << "\" :disabled=\"!" << qxMember(I, "ena") << '"';
    if (Sub) {
      L << "><template slot=\"title\">{{" << qxMember(I, "cap") << "}}</template>" << qxEnd;
      AddItemMarkup(L, I);
      L << "</el-submenu>" << qxEnd;
    } else {
      L << "><i class=\"el-icon-check\" v-show=\"" << qxMember(I, "chk") << "\"></i>{{"
        << qxMember(I, "cap") << "}}</el-menu-item>" << qxEnd;
    }
  }
}

bool BelongsTo(const TMenuItem* Item, const TMainMenu* Menu) {
  for (const TMenuItem* I = Item->ParentItem(); I; I = I->ParentItem())
    if (I == Menu->Items())
      return true;
  return false;
}

} // namespace

// Controls are placed in the client area, which starts below the menu bar.
QX_STYLE_EXTRA_EXPORTS(
    "<style>.qx-menubar.el-menu{position:absolute;left:0;top:0;right:0;z-index:10}"
    ".qx-menubar.el-menu--horizontal>.el-menu-item,"
    ".qx-menubar.el-menu--horizontal>.el-submenu .el-submenu__title"
    "{height:32px;line-height:32px}"
    // a command menu keeps no selection
    ".qx-menubar.el-menu--horizontal>.el-menu-item.is-active,"
    ".qx-menubar.el-menu--horizontal>.el-submenu.is-active .el-submenu__title"
    "{border-bottom-color:transparent;color:#909399}"
    "#app:has(>.qx-menubar)>.qx-ctl{margin-top:33px}</style>"
    // Opened by click, the bar's entries ignore Element's own keys: Enter, Space and the
    // arrows open an entry and put the focus on its first (or, Up, last) item, from where
    // Element's keys go on.
    "<script>document.addEventListener('keydown',function(e){"
    "var li=e.target,k=e.key;"
    "if(!li.matches||!li.matches('.qx-menubar>.el-submenu')||!li.__vue__)return;"
    "if(k!=='Enter'&&k!==' '&&k!=='ArrowDown'&&k!=='ArrowUp')return;"
    "e.preventDefault();e.stopPropagation();var sub=li.__vue__;"
    "if(!sub.opened)li.querySelector('.el-submenu__title').click();"
    "setTimeout(function(){var m=sub.$refs.menu,its=m?m.querySelectorAll('.el-menu-item'):[];"
    "var it=its[k==='ArrowUp'?its.length-1:0];if(it)it.focus();},200);},true);</script>")

void Head(TqxLines& L, TMainMenu* Menu) {
  L << "<el-menu class=\"qx-menubar\" mode=\"horizontal\" menu-trigger=\"click\" @select=\""
    << qxMember(Menu, "sel") << "=$event;" << qxMemberEvent(Menu, "sel", "onclick") << "\">"
    << qxEnd;
  AddItemMarkup(L, Menu->Items());
}
QX_HEAD_EXPORTS(TMainMenu, Head)

void Tail(TqxLines& L, TMainMenu*) {
  L << "</el-menu>" << qxEnd;
}
QX_TAIL_EXPORTS(TMainMenu, Tail)

QX_MEMBER_EXPORTS(TMainMenu, Members)

// The menu bar is owned by the form, not placed among its controls.
QX_EXPORT unsigned qxGetFlags() {
  return qcOwnedMarkup;
}

void Event(TMainMenu* Menu, const nlohmann::ordered_json& ACommand) {
  const std::string Name = qxEventValue(ACommand);
  TComponent* Found = Menu->Owner() ? Menu->Owner()->FindComponent(Name) : nullptr;
  auto* Item = dynamic_cast<TMenuItem*>(Found);
  if (!Item || !BelongsTo(Item, Menu))
    throw std::invalid_argument("menu " + Menu->Name + " has no entry named \"" + Name + "\"");
  Item->Click();
}
QX_EVENT_EXPORTS(TMainMenu, Event)
