// The configuration window over the running program: the window's pages (config/PageRegistry.h)
// each given its own factory over what it uses of the layout component; the sound and the
// operator from the component. This is the one place that hands the program to the pages.
//
//   CdConfig config(MakeConfigContext(base->Services()));
#pragma once
#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"

namespace layout {
struct Services;
}

// The program's pages registered by id. Without a shell: every page a placeholder.
ConfigPageRegistry ProgramConfigPages(const layout::Services& services);
ConfigContext MakeConfigContext(const layout::Services& services);
