/*
 * Registers how the main window, the login dialog and the restart notice are made;
 * RegisterWindows() has to run before one of them is asked for.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/Windows.h"

#include "Com/Layout/kelGuiLayoutBasic/core/LoginDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/LogoutDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/MainDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/MainWindowLink.h"
#include <QCoreApplication>

#include "platform/gui/dialogs.h"

namespace layout {

void RegisterWindows() {
  SetMainWindowFactory([](CBase* base, QWidget* parent) { return CdMain::Make(base, parent); });
  SetLoginRunner([](CBase* base, QWidget* parent) {
    CdLogin login(base, parent);
    return gui::ExecDialog(&login);
  });
  // The restart notice closes by itself; the process may end before it does.
  SetNoticeRunner([](CBase*, QWidget* parent, int32_t picture) {
    auto* notice = new CdLogout(parent, static_cast<uint32_t>(picture), CdLogout::kNotice);
    // No pointer is kept after show(), so closing is what frees the notice.
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setModal(false);
    notice->show();
    // Lets the notice paint before the caller goes on; user input stays queued meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
}

}  // namespace layout
