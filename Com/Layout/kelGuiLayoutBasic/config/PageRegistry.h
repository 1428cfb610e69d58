// The pages of the configuration window, registered by id. An entry names the page's id, the
// side-menu entry that shows it and who may see that entry, and the factory that makes the
// page; the window asks the registry for all of it and knows no page itself.
//
//   ConfigPageRegistry pages = StandardConfigPages();          // every page a placeholder
//   pages.SetFactory(CpConfigRecording::kPageId, [&](CdConfig* w) { return new CpConfigRecording(w, c); });
//   ConfigContext context;
//   context.pages = std::move(pages);
//   CdConfig window(std::move(context));
//
// The order of registration is the order the window makes its pages in and the order of the
// menu's entries. A page's model (what it loads, whether the operator changed it, what
// applying does) is a class of its own that tests drive without widgets; see
// docs/conventions.md, "Pages of the configuration window".
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/config/PageIds.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiMgr.h"

class CdConfig;
class ConfigPage;

// Who sees a page's menu entry.
enum class PageRight : int { kOperator = 0, kAdministrator = 1 };

// Makes the page with the window as its parent; null leaves the page out (its menu entry then
// changes only the menu).
using ConfigPageFactory = std::function<ConfigPage*(CdConfig* window)>;

struct ConfigPageEntry {
  int pageId = 0;
  int menuItem = 0;        // the item (a GUI-object id of the side menu) that shows the page; 0 none
  uint32_t menuText = 0;   // the entry's text; 0: the item has no entry in the menu
  uint32_t menuIcon = 0;   // the entry's picture
  PageRight right = PageRight::kOperator;
  ConfigPageFactory make;  // null: left out
};

class ConfigPageRegistry {
 public:
  // False (nothing changes) for id 0, or an id or a menu item that is registered already.
  bool Register(ConfigPageEntry entry);
  // The page of a registered id gets another factory; false for an unknown id.
  bool SetFactory(int pageId, ConfigPageFactory make);
  const ConfigPageEntry* Find(int pageId) const;
  // The page a menu item shows; 0 none.
  int PageOfItem(int item) const;
  // In the order of registration.
  const std::vector<ConfigPageEntry>& Entries() const { return entries_; }
  // The menu's entries (items with a text), in the order of registration.
  std::vector<SideMenuEntry> Menu() const;

 private:
  std::vector<ConfigPageEntry> entries_;
};

// The window's pages, each with its menu entry and right, every one shown as a placeholder
// until it is given its own factory (the camera page is left out until then).
ConfigPageRegistry StandardConfigPages();
