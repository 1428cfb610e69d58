// The component server kelGuiLayoutBasic: one class, CLSID_LayoutComponent
// ("Base Class", apartment threaded), in CATID_FilterComponents.
#include "Com/Layout/kelGuiLayoutBasic/Base.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/Windows.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/UpnpDeviceSearch.h"

TRELO_COM_MODULE(com::Class<CBase>(CLSID_LayoutComponent, "Base Class", "Apartment", {CATID_FilterComponents}))

namespace {
// The windows register when the module loads, before the container creates the component.
const bool kWindowsRegistered = (layout::RegisterWindows(), true);
// The component searches the local network for cameras (not when TRELO_UPNP_SEARCH=off).
const bool kSearchInstalled = (SetDeviceSearchFactory(&MakeUpnpDeviceSearch), true);
}  // namespace
