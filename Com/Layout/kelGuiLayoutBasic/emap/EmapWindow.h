// The e-map window: a floor plan with the cameras placed on it, each with the cone of where it
// looks. It covers the monitor the multi-monitor settings give the e-map (key 301) and keeps the
// main window switched off while it is open. Hovering a camera shows its channel and name in a
// balloon and three buttons above it: remove it from the map, open its web page, open its live
// pop-up. A camera's icon is dragged to move it and its cone to turn it. A right click on the map
// opens the camera menu: the cameras not on the map yet by group, to place one there, and the
// commands to show or hide every live pop-up and to remove every camera. The editor (the
// panel's first button) chooses another map picture and can empty the map.
//
//   emap::CdEmap map(emap::ContextOf(base, liveHost));
//   map.Initialize(mainWindow);                 // a window over the main window's own
//   map.onClosed = [&](int32_t tool) { mainWindow.ResetToolButton(tool); };
//   map.ShowOnMonitor(true, 301);
//
// The logic is the model's and the canvas's (EmapModel.h, EmapCanvas.h); this window paints
// them and carries out what they answer. Map pictures are read, written and scaled to the window
// on a worker; meanwhile the last scaled picture stands in, stretched, or the map says it is busy.
// GUI thread.
#pragma once
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/base/Services.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/BalloonMsg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/GuiWorkers.h"
#include "Com/Layout/kelGuiLayoutBasic/emap/EmapCanvas.h"
#include "Com/Layout/kelGuiLayoutBasic/emap/EmapModel.h"
#include "Com/Layout/kelGuiLayoutBasic/emap/MapPicture.h"

class CMonitorMgr;
class CMsger;

namespace live {
class ILiveHost;
class CdLiveDlg;
}  // namespace live

namespace emap {

// The notice strip along the foot of the map window and its settings dialog: its height, and how
// long a notice stays (strip ticks).
inline constexpr int kStripHeight = 36;
inline constexpr int kNoticeTicks = 30;

class CdEmapConfig;

// What the e-map needs of the layout component.
struct EmapContext {
  CDeviceDataMgr* devices = nullptr;
  live::ILiveHost* live = nullptr;   // the live pop-ups and the audible channel
  CMonitorMgr* monitors = nullptr;   // where the window opens; null: the screen of the window it covers
  QString mapPath;                   // the map picture's file
};
// From the devices, the shell (monitors) and the settings (the map file); empty without devices.
EmapContext ContextOf(const layout::Services& services, live::ILiveHost* live);

class CdEmap : public CkaGuiWindow<QWidget>, public CGuiMgr_Emap {
 public:
  // The main window's object that opens the window, and its key in the MultiMonitor table.
  static constexpr int32_t kApplication = 301;
  static constexpr int kStripId = 210;
  static constexpr int32_t kEditorButton = 131;
  static constexpr int32_t kCloseButton = 103;
  // The map area inside the window: 6 px in from the sides and the bottom, below the header.
  static constexpr int kHeaderHeight = 92;

  explicit CdEmap(EmapContext context);
  ~CdEmap() override;

  // A window over the window of `disable`, which takes no input while the map is open.
  void Initialize(QWidget* disable);
  void ShowOnMonitor(bool show, int32_t opener);
  // Hides every live pop-up and the window; the audible channel and the main window come back.
  void Close();
  std::function<void(int32_t opener)> onClosed;

  // The operator's commands, as the menu and the buttons run them.
  void OnMenuCommand(uint32_t command);
  // kActionDelete, kActionWeb, kActionLive on a camera; 4312 when it or its device is gone.
  HRESULT RunCameraAction(int32_t objectId, int32_t action);
  // Asks, then removes the camera from the map: S_OK; S_FALSE when the operator said no; E_FAIL
  // when its row could not be deleted (it stays).
  HRESULT DeleteCamera(int32_t objectId);
  HRESULT OpenWebPage(int32_t objectId);
  HRESULT ShowLive(int32_t objectId);
  void ShowAllLive();
  void HideAllLive();
  // Every camera off the map (the question is the caller's).
  bool RemoveAllCameras();
  // The chosen picture becomes the map, read and written on a worker; `done` runs on the GUI
  // thread with the outcome (kDone: the map shows it).
  void SetMapImage(const QString& path, std::function<void(Replace)> done);
  // The camera menu for a right click at a window point, opened there.
  QMenu* OpenCameraMenu(POINT at);

  CEmapModel& Model() { return model_; }
  CEmapCanvas& Canvas() { return canvas_; }
  CdEmapConfig* Editor() const { return editor_.get(); }
  live::CdLiveDlg* Popup(int32_t objectId) const;
  QMenu* CameraMenu() const { return menu_.data(); }
  CMsger* Strip() const { return strip_; }
  // The map picture is being read, written or scaled to the window.
  bool Busy() const { return loading_ || replacing_ || scaling_; }
  const QImage& Picture() const { return picture_; }
  // The map picture hit the pixel or the time bound of its reading: the map says so.
  bool PictureTooLarge() const { return tooLarge_; }
  // The picture as drawn: the map picture scaled to FittedRect(), once its scaling has ended.
  const QImage& ScaledPicture() const { return scaled_; }
  // The words drawn over the map instead of a picture ("" while the picture is shown): it is
  // being read, or the floor plan could not be loaded.
  QString MapNote() const;

 protected:
  int32_t CreateObjects(const RECT& area) override;
  int32_t OnResize(const RECT& area) override;
  int32_t OnRButtonUp(POINT pt) override;
  void OnGuiObjEvent(int32_t id, int32_t code, LPARAM lparam) override;
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void FirstShow();
  void LayOut();
  void SetPicture(const QImage& picture);
  void Rescale();
  void PaintMap(QPainter* p);
  void OnCanvasMouse(int32_t message, POINT pt);
  void Apply(const Reaction& r, const QRegion& before);
  // Where the cameras the pointer acts on are drawn: the lit, opened or dragged ones.
  QRegion LitArea() const;
  void OpenEditor();
  void Notice(uint32_t stringId);
  RECT AreaRect() const;

  EmapContext context_;
  QWidget* disable_ = nullptr;
  int32_t opener_ = 0;
  int32_t keptAudio_ = 0;
  bool started_ = false;
  bool loading_ = false;
  bool replacing_ = false;
  bool scaling_ = false;
  bool tooLarge_ = false;        // the map picture is over the pixel or time bound of its reading
  qint64 scaledFrom_ = 0;        // the cache key of the picture scaled_ was made from
  uint32_t pictureRequest_ = 0;  // the latest reading of the map picture; older answers are dropped
  CEmapModel model_;
  CEmapCanvas canvas_{&model_};
  CBalloonTip balloon_;
  std::unique_ptr<GuiBitmap> logoImage_;
  QImage picture_;
  QImage scaled_;
  QPixmap icon_;
  QPixmap buttons_[3];
  POINT menuPoint_{};
  QPointer<QMenu> menu_;
  CMsger* strip_ = nullptr;
  std::unique_ptr<CdEmapConfig> editor_;
  std::map<int32_t, std::unique_ptr<live::CdLiveDlg>> popups_;
  std::atomic<bool> cancel_{false};  // the window goes: a picture's reading stops at once
  GuiWorkers workers_;  // last: its threads are joined before anything they answer to goes
};

}  // namespace emap
