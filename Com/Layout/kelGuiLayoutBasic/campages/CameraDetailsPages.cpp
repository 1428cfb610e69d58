/*
 * Connects the camera details window with its pages and opens it. The context carries the page
 * factory, the display scale and the start of a camera search, so the window gets its pages
 * through a function pointer. OpenCameraDetails looks for an existing window under its parent,
 * makes one if there is none, and then shows it for the given camera. A window that is found keeps
 * the context it was made with.
 */
#include "Com/Layout/kelGuiLayoutBasic/campages/CameraDetailsPages.h"

#include "Com/Layout/kelGuiLayoutBasic/base/IDevices.h"
#include "Com/Layout/kelGuiLayoutBasic/base/IShell.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceSearch.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/MainWindowLink.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/AudioPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/DetectionPages.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/DisplayPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/EventActionPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/EventRulesPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/ImagePage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/MotionPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/PrivacyPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/ServerPages.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/RuleEditorPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/SystemPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/VideoPage.h"

// The window is passed twice: as the host that the page's model asks for records and requests, and
// as the Qt parent, which deletes the page with itself.
CameraDetailsPage* MakeCameraDetailsPage(CdCameraDetails* window, int pageId) {
  switch (pageId) {
    case CpCamSet_System::kPageId: return new CpCamSet_System(*window, window);
    case CpCamDetail_MediaDisplay::kPageId: return new CpCamDetail_MediaDisplay(*window, window);
    case CpCamDetail_MediaVideo::kPageId: return new CpCamDetail_MediaVideo(*window, window);
    case CpCamDetail_MediaImage::kPageId: return new CpCamDetail_MediaImage(*window, window);
    case CpCamDetail_MediaPrivacy::kPageId: return new CpCamDetail_MediaPrivacy(*window, window);
    case CpCamDetail_MediaAudio::kPageId: return new CpCamDetail_MediaAudio(*window, window);
    case CpEvtMgr_Motion::kPageId: return new CpEvtMgr_Motion(*window, window);
    case CpEvtMgr_Tampering::kPageId: return new CpEvtMgr_Tampering(*window, window);
    case CpEvtMgr_Audio::kPageId: return new CpEvtMgr_Audio(*window, window);
    case CpEventServer_EMail::kPageId: return new CpEventServer_EMail(*window, window);
    case CpEventServer_Storage::kPageId: return new CpEventServer_Storage(*window, window);
    case CpEventServer_FTP::kPageId: return new CpEventServer_FTP(*window, window);
    case CpEvtMgr_Control::kPageId: return new CpEvtMgr_Control(*window, window);
    case CpEvtMgr_Control_Add::kPageId: return new CpEvtMgr_Control_Add(*window, window);
    case CpEvtMgr_Action::kPageId: return new CpEvtMgr_Action(*window, window);
    default: return nullptr;  // no page has that id
  }
}

CameraDetailsContext CameraDetailsPagesContext(double dpiX, double dpiY, layout::IDevices* devices) {
  CameraDetailsContext c;
  c.makePage = MakeCameraDetailsPage;
  // startSearch stays empty without devices. The lambda keeps the bare pointer, so devices must
  // live as long as the window can start a search.
  if (devices) c.startSearch = [devices] { devices->Search().StartPass(); };
  c.dpiX = dpiX;
  c.dpiY = dpiY;
  return c;
}

namespace campages {
void OpenCameraDetails(layout::IShell* shell, layout::IDevices* devices, QWidget* dialog, CCameraSetting_GM* settings,
                       const DeviceRow* record) {
  // Without a dialog, settings or a device record there is no camera to show, and the call does
  // nothing.
  if (!dialog || !settings || !record) return;
  // The shell, its main window and that window's widget may each be missing; in all three cases
  // the dialog's own window becomes the parent.
  QWidget* parent = shell && shell->MainWindow() ? shell->MainWindow()->Widget() : nullptr;
  if (!parent) parent = dialog->window();
  static const char kName[] = "cameraDetails";
  // The name and the type together identify the window. The search covers direct children only, so
  // a window deeper down is not taken for it.
  auto* window = parent->window()->findChild<CdCameraDetails*>(kName, Qt::FindDirectChildrenOnly);
  if (!window) {
    // Without a shell the scale is 1.0 in both directions.
    window = new CdCameraDetails(
        CameraDetailsPagesContext(shell ? shell->DpiX() : 1.0, shell ? shell->DpiY() : 1.0, devices));
    window->setObjectName(kName);
    // A window that failed to initialize is deleted at once; otherwise the next call could find it
    // by name and show it half made.
    if (!window->Initialize(parent)) {
      delete window;
      return;
    }
  }
  // New and reused windows both come through here, so a reused one is switched to this camera's
  // records and back to the System page.
  window->ShowForCamera(dialog, true, settings, record, CdCameraDetails::kSystem);
}
}  // namespace campages
