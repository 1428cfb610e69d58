// The system pages of the configuration window over the program: System, General, the settings
// file, Account, Log View and Video Analytics, each given what it uses of the layout component.
//
//   if (ConfigPage* page = MakeSystemConfigPage(window, pageId, base)) return page;
#pragma once
#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"

class CBase;

// The page of a dialog id among 109, 148, 149, 111, 114 and 117; null for any other id.
ConfigPage* MakeSystemConfigPage(CdConfig* window, int pageId, CBase* base);
