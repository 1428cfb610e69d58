// The component server kelGuiLayoutBasic: one class, CLSID_LayoutComponent
// ("Base Class", apartment threaded), in CATID_FilterComponents.
#include "Com/Layout/kelGuiLayoutBasic/Base.h"

TRELO_COM_MODULE(com::Class<CBase>(CLSID_LayoutComponent, "Base Class", "Apartment", {CATID_FilterComponents}))
