// The pages of the camera details window and the window as the program opens it.
//
//   CameraDetailsContext c = CameraDetailsPagesContext(dpiX, dpiY, services.devices);   // the window's pages
//   campages::OpenCameraDetails(services.shell, services.devices, cameraDialog, &settings, &row);  // "Advanced"
//
// A page not built yet is left out: its menu item says "Not implemented yet.".
#pragma once
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraDetails.h"

namespace layout {
class IDevices;
class IShell;
}

// The page of a resource id, a child of the window; null for a page not built yet.
CameraDetailsPage* MakeCameraDetailsPage(CdCameraDetails* window, int pageId);
// devices: whose camera search starts a pass when the window is shown; null starts none.
CameraDetailsContext CameraDetailsPagesContext(double dpiX, double dpiY, layout::IDevices* devices = nullptr);

namespace campages {
// Shows the program's camera details window for the camera over `dialog`, on the System page.
// The window is made once, hidden, a child of the program's main window (or of the dialog's
// window when there is none) and shown for one camera at a time; the records are the
// dialog's, and the window closes when the dialog goes. shell may be null (no main window),
// devices too (no camera search).
void OpenCameraDetails(layout::IShell* shell, layout::IDevices* devices, QWidget* dialog, CCameraSetting_GM* settings,
                       const DeviceRow* record);
}  // namespace campages
