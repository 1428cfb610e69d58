#include "Com/Layout/kelGuiLayoutBasic/config/PageRegistry.h"

#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/config/PlaceholderPage.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "res/text_ids.h"

bool ConfigPageRegistry::Register(ConfigPageEntry entry) {
  if (entry.pageId == 0 || Find(entry.pageId)) return false;
  if (entry.menuItem != 0 && PageOfItem(entry.menuItem) != 0) return false;
  entries_.push_back(std::move(entry));
  return true;
}

bool ConfigPageRegistry::SetFactory(int pageId, ConfigPageFactory make) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [pageId](const ConfigPageEntry& e) { return e.pageId == pageId; });
  if (it == entries_.end()) return false;
  it->make = std::move(make);
  return true;
}

const ConfigPageEntry* ConfigPageRegistry::Find(int pageId) const {
  if (pageId == 0) return nullptr;
  for (const ConfigPageEntry& e : entries_)
    if (e.pageId == pageId) return &e;
  return nullptr;
}

int ConfigPageRegistry::PageOfItem(int item) const {
  if (item == 0) return 0;
  for (const ConfigPageEntry& e : entries_)
    if (e.menuItem == item) return e.pageId;
  return 0;
}

std::vector<SideMenuEntry> ConfigPageRegistry::Menu() const {
  std::vector<SideMenuEntry> menu;
  for (const ConfigPageEntry& e : entries_)
    if (e.menuItem != 0 && e.menuText != 0)
      menu.push_back({e.menuItem, e.menuText, e.menuIcon, e.right == PageRight::kAdministrator});
  return menu;
}

namespace {
// A placeholder under its menu caption (or a literal title); notBuilt says the page is not
// there yet.
ConfigPageFactory Placeholder(int pageId, uint32_t caption, const char* title, bool notBuilt) {
  return [=](CdConfig* window) -> ConfigPage* {
    return new CpConfigPlaceholder(window, pageId, caption ? layout::Text(caption) : QString::fromLatin1(title),
                                   notBuilt);
  };
}
}  // namespace

ConfigPageRegistry StandardConfigPages() {
  using R = PageRight;
  struct Page {
    ConfigPageId pageId;
    int item;
    uint32_t text;
    uint32_t icon;
    R right;
    const char* title;  // the placeholder's title where the page has no menu text
    bool notBuilt;      // the placeholder says the page is not there yet
  };
  // System heads the menu and is the only way to its page. The items without a text have no
  // entry in the menu; they are opened by their item only. The camera page has no
  // placeholder: it is left out until it is given its own.
  const Page pages[] = {
      {kPageSystem, CdConfig::kSystem, txt::kSystem, pic::kMenuSystem, R::kOperator, nullptr, true},
      {kPageSettingsFile, 0, 0, 0, R::kOperator, "Backup", true},
      {kPageGeneral, CdConfig::kGeneral, txt::kGeneral, pic::kMenuGeneral, R::kOperator, nullptr, true},
      {kPageVideo, CdConfig::kVideo, txt::kVideo, pic::kMenuVideo, R::kOperator, nullptr, true},
      {kPageCamera, CdConfig::kCamera, txt::kCamera, pic::kMenuCamera, R::kOperator, nullptr, false},
      {kPageAnalytics, CdConfig::kIntelligent, 0, 0, R::kOperator, "Video Analytics", true},
      {kPageEvent, CdConfig::kEvent, 0, 0, R::kOperator, "Event", false},
      {kPageEmap, CdConfig::kEmap, 0, 0, R::kOperator, "eMAP", false},
      {kPageAccount, CdConfig::kAccount, txt::kAccount, pic::kMenuAccount, R::kAdministrator, nullptr, true},
      {kPageRecording, CdConfig::kRecording, txt::kRecording, pic::kRecordIcon, R::kOperator, nullptr, true},
      {kPageBackup, CdConfig::kBackup, 0, 0, R::kOperator, "Backup", false},
      {kPageLogView, CdConfig::kLogView, txt::kLogView, pic::kMenuLog, R::kOperator, nullptr, true},
  };
  ConfigPageRegistry registry;
  for (const Page& p : pages) {
    ConfigPageEntry e;
    e.pageId = p.pageId;
    e.menuItem = p.item;
    e.menuText = p.text;
    e.menuIcon = p.icon;
    e.right = p.right;
    if (p.pageId != kPageCamera) e.make = Placeholder(p.pageId, p.text, p.title, p.notBuilt);
    registry.Register(std::move(e));
  }
  return registry;
}
