// The small pop-up that shows one camera's live pictures beside the place it was asked
// for (a camera on the e-map, an entry of the device tree). It keeps its size and stays
// inside the area it was given; asked for again while open, it flashes instead of
// opening the video twice. Esc or its close box hides it and stops its video; a double
// click asks the main window to show the camera in the live view.
//
//   live::CdLiveDlg popup(&host, mainWidget, 0, channel, device, area);
//   popup.Create();
//   popup.onShowInLiveView = [&](int32_t device) { ... };
//   popup.ShowLive(true, &anchor);          // anchor: owner coordinates
//
// GUI thread.
#pragma once
#include <QPoint>
#include <QSize>
#include <cstdint>
#include <functional>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveHost.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveWnd.h"
#include "platform/gui/dialog.h"

namespace live {

// Owner coordinates of the pop-up's top-left corner: 20 px right of the anchor, or 20 px
// left of it when the right side would leave the area; the anchor's top, moved up so the
// bottom stays inside the area (never above the area's top).
QPoint PlacePopup(QSize size, const RECT& anchor, const RECT& area);

class CdLiveDlg : public gui::Dialog {
 public:
  static constexpr int32_t kKind = 2;  // the pop-up's render kind
  static constexpr int kCloseId = 2;    // its close box, "ctl2"

  CdLiveDlg(ILiveHost* host, QWidget* owner, int32_t deviceValue, int32_t channel, int32_t device, const RECT& area);
  ~CdLiveDlg() override;

  // Makes the (hidden) window; E_FAIL without an owner to place it by.
  HRESULT Create();
  // Show: flashes and answers 1 when already visible; else places it by the anchor (owner
  // coordinates; null keeps the place), shows it and answers the opening of its video.
  // Hide: 1 when not visible; else hides it and answers the stop of its video.
  HRESULT ShowLive(bool show, const RECT* anchor);

  int32_t Channel() const { return channel_; }
  int32_t Device() const { return device_; }
  int32_t DeviceValue() const { return deviceValue_; }
  // The pictures, with the camera's caption over them and "No Signal" when they stop.
  CLiveWnd* Tile() const { return tile_; }
  // How often it was asked for while open (each time it flashed).
  int32_t Flashes() const { return flashes_; }

  // A double click on the pictures, before the live view is told to show the camera alone:
  // the main window turns to its live page.
  std::function<void(int32_t device)> onShowInLiveView;

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Flash();

  ILiveHost* host_;
  QWidget* owner_;
  RECT area_;
  int32_t deviceValue_;
  int32_t channel_;
  int32_t device_;
  CLiveWnd* tile_ = nullptr;
  CWTLAdvButtonST closeSkin_;
  int32_t flashes_ = 0;
};

}  // namespace live
