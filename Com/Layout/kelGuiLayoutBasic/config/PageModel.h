// The contract of a configuration page's model: the page's logic without a widget. A model
// reads what the page shows from a narrow store interface the factory hands it (`Load`), says
// whether the operator's values differ from what was loaded or last stored (`IsDirty`), and
// checks and stores them (`Apply`), returning what the view shows: the clear error of the first
// check that fails (nothing stored then) or the notice of what was stored. Table tests drive it
// with a store of their own; the view builds the controls, hands each change to the model and
// shows what comes back.
//
//   class CpConfigSysVideo : public ConfigPage {
//     using PageModel = StoragePageModel;     // the page's model, checked by the registry
//     static constexpr int kPageId = kPageVideo;
//   };
//   SetPageFactory<CpConfigSysVideo>(pages, [host](CdConfig* w) { return new CpConfigSysVideo(w, host); });
//
// The arguments of `Load` and `Apply` are the page's own (a reading of a drive, the owner of a
// box a store may open); their names and `IsDirty() const` returning bool are the contract.
#pragma once
#include <concepts>
#include <utility>

#include "Com/Layout/kelGuiLayoutBasic/config/PageRegistry.h"

template <class M>
concept ConfigPageModel = requires(const M& m) {
  { m.IsDirty() } -> std::same_as<bool>;
  &M::Load;
  &M::Apply;
};

// A page of the window registered by its own id: its class names its model, which keeps the
// contract.
template <class Page, class Factory>
bool SetPageFactory(ConfigPageRegistry& pages, Factory&& make) {
  static_assert(ConfigPageModel<typename Page::PageModel>,
                "a configuration page's model has Load, IsDirty() const -> bool and Apply");
  return pages.SetFactory(Page::kPageId, std::forward<Factory>(make));
}
