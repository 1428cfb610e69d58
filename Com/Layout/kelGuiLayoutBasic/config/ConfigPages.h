// The system pages of the configuration window over the program: System, General, the settings
// file, Account, Log View and Video Analytics, each given what it uses of the layout component.
//
//   if (ConfigPage* page = MakeSystemConfigPage(window, pageId, services)) return page;
#pragma once
#include "Com/Layout/kelGuiLayoutBasic/base/Services.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"

// The page of a dialog id among 109, 148, 149, 111, 114 and 117; null for any other id and
// without a shell.
ConfigPage* MakeSystemConfigPage(CdConfig* window, int pageId, const layout::Services& services);
