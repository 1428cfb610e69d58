// The configuration window's pages for a test: the window's own entries (menu, order, rights)
// with the factories a test gives.
#pragma once
#include <functional>
#include <utility>

#include "Com/Layout/kelGuiLayoutBasic/config/PageRegistry.h"

namespace configtest {

// Every page of the window made by `make` (null from it leaves the page out).
inline ConfigPageRegistry PagesFrom(std::function<ConfigPage*(CdConfig* window, int pageId)> make) {
  ConfigPageRegistry pages = StandardConfigPages();
  const ConfigPageRegistry standard = StandardConfigPages();
  for (const ConfigPageEntry& e : standard.Entries())
    pages.SetFactory(e.pageId, [make, id = e.pageId](CdConfig* w) { return make(w, id); });
  return pages;
}

}  // namespace configtest
