#include "Com/Layout/kelGuiLayoutBasic/core/windows/Windows.h"

#include "Com/Layout/kelGuiLayoutBasic/core/windows/LoginDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/LogoutDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/MainDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/MainWindowLink.h"
#include "platform/gui/dialogs.h"

namespace layout {

void RegisterWindows() {
  SetMainWindowFactory([](const Services& services, QWidget* parent) { return CdMain::Make(services, parent); });
  SetLoginRunner([](const Services& services, QWidget* parent) {
    CdLogin login(services, parent);
    return gui::ExecDialog(&login);
  });
  // The restart notice stands over the program for its 4 seconds, then closes by itself; only
  // then does the program end, so the operator reads it whole.
  SetNoticeRunner([](const Services&, QWidget* parent, int32_t picture) {
    CdLogout notice(parent, static_cast<uint32_t>(picture), CdLogout::kNotice);
    gui::ExecDialog(&notice);
  });
}

}  // namespace layout
