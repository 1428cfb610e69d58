// What the layout core asks of its main window, and how the main window comes into
// being. The core has no main window of its own: the program's main window
// registers a factory (one per process, at the module's load), and the core makes
// the window through it on the first show. Without a factory the core runs
// headless: its services work, the window operations do nothing.
#pragma once
#include <functional>
#include <memory>

#include "platform/com/com.h"

class QWidget;

struct __ikaMainWindow {
  virtual ~__ikaMainWindow() = default;
  // The window's widget (a child of the host's window).
  virtual QWidget* Widget() = 0;
  // Repaints the window and its live area.
  virtual void Redraw() = 0;
  // Whether its playback window is visible.
  virtual bool IsPlaybackVisible() = 0;
  // Its live area object (the live view's own type), or null.
  virtual void* LiveArea() = 0;
  // Clears the panel selection and minimises the host.
  virtual void MinimizeHost() = 0;
  // Starts the live video of every bound tile, once the camera list is there.
  virtual void StartAllLive() = 0;
  // Stops, pauses or resumes the live video of every tile.
  virtual void StopAllLive() = 0;
  virtual void ResumeAllLive() = 0;
  // Hides (false) or shows the cameras: their tiles, pictures and the device tree. Until an
  // operator has logged in nothing of a camera is seen or heard; the streams run all the
  // same, so recording does not wait for a login.
  virtual void ShowCameras(bool shown) = 0;
  // Shows the recording folder on the storage gauge.
  virtual void SetStorageGaugeFolder(const char16_t* folder) = 0;
  // Starts the deferred-start timer after the first show.
  virtual void StartDeferredStart() = 0;
  // Switches the input of one of its GUI objects (the configuration button, 303).
  virtual void EnableObjectInput(int32_t objectId, bool enable) = 0;
};

namespace layout {
struct Services;
// Makes the main window as a child of `parent`; null when it cannot be made.
using MainWindowFactory = std::function<std::unique_ptr<__ikaMainWindow>(const Services& services, QWidget* parent)>;
// Runs the login dialog modally over `parent`: IDOK (1) when an operator logged in,
// anything else ends the program.
using LoginRunner = std::function<int(const Services& services, QWidget* parent)>;

// Shows the picture notice `picture` over `parent` without waiting for an answer
// (it closes by itself after 4 s), as before a restart (picture 425).
using NoticeRunner = std::function<void(const Services& services, QWidget* parent, int32_t picture)>;

void SetMainWindowFactory(MainWindowFactory factory);
const MainWindowFactory& GetMainWindowFactory();
void SetLoginRunner(LoginRunner runner);
const LoginRunner& GetLoginRunner();
// Without a runner no notice is shown.
void SetNoticeRunner(NoticeRunner runner);
const NoticeRunner& GetNoticeRunner();
}  // namespace layout
