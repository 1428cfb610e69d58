// The program's own windows join the layout core: its main window, login and notice.
#pragma once

namespace layout {
// Registers the main window's factory, the login runner and the restart notice.
void RegisterWindows();
}  // namespace layout
