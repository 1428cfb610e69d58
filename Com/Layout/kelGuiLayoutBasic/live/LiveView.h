// The live view: the area that holds the tiles. A tile pressed and released over another
// trades places with it, a click on a tile whose sound is on makes its channel the
// audible one, a double click shows its camera alone, and the tiles follow the area's size.
// The focused tile has a red frame; a camera the other windows focus is asked whether it
// has newer firmware to offer. Full screen, the view covers the screen it is on; Enter
// or Esc ask to leave it.
//
//   live::CdLiveWnd view(&host, parent);      // 33 tiles, layout 0
//   devices.AddObserver(&view.Tiles());       // the tiles follow the camera list
//   devices.AddObserver(&view);               // focus a camera, show it alone, show a page
//   view.onLayoutShown = [&](int32_t layout, int32_t page) { panel.Select(layout); };
//   view.SetLayout(5);                        // on the page kept for layout 5
//   view.ShowVisibleCells();                  // the tiles of the page, painted once more soon after
//   view.SetMouseListener(&switcher);         // told of every pointer move over the view
//   view.SetFullScreen(true, &keys);          // keys: the component's keyboard hook
//
// GUI thread, but for OnCamAudioState, which the camera-query worker calls.
#pragma once
#include <QPoint>
#include <QRect>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "Com/Layout/kelGuiLayoutBasic/core/services/BackgroundThreads.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/KeyboardHookManager.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/LiveAreaMouse.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveFirmware.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveViewModel.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveWndMgr.h"

class CCdzShowPressEsc;
class QScreen;

namespace live {

// The key of the floating message that says a camera's sound is off: one per channel.
inline constexpr int64_t kAudioOffMessageKey = 7700;

class CdLiveWnd : public QWidget, public __kaslIMsgListener, public __lsCamAudioStateListener, public IMsgHookKb {
 public:
  explicit CdLiveWnd(ILiveHost* host, QWidget* parent = nullptr, int32_t tiles = 33);
  ~CdLiveWnd() override;
  CLiveWndMgr& Tiles() { return tiles_; }
  // The cell whose tile has the focus frame, or -1.
  int32_t FocusedCell() const { return rules_.Focused(); }

  // The notifications the tiles leave to the view: 4 focus a camera's tile (its sound
  // follows), 5 show a camera alone, 13 show a page. Others change nothing here.
  int32_t OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t v3) override;
  // A camera answered whether its sound is on (state 0: off). Any thread.
  void OnCamAudioState(int32_t channel, int32_t state) override;
  // Enter and Esc while full screen.
  HRESULT OnKey(UINT message, UINT vk, LPARAM flags, int* handled) override;

  // Shows the layout on the page the component keeps for it and tells the other windows
  // (14). The focused tile is handed to the component meanwhile and taken back, so coming
  // back to a layout shows the same page with the same tile focused. The layout's page count.
  int32_t SetLayout(int32_t layout);
  // Shows a page of the current layout (kept for the layout), the focus kept as SetLayout keeps it.
  void ShowPage(int32_t page, bool occupied);
  // Shows the tiles of the current page; the view and its tiles are painted once more 10 ms
  // later (timer 1001), when the tiles' own first paints are done and the frame goes over them.
  void ShowVisibleCells();
  // Paints the view (the focus frame) and the tiles of its page again.
  void RedrawVisibleCells();
  // Null: nobody is told. The listener outlives the view or is cleared first.
  void SetMouseListener(ILiveAreaMouseListener* listener) { mouseListener_ = listener; }
  // A right click anywhere over the view, its tiles or their parts (global position).
  std::function<void(QPoint)> onRightClick;

  // The view leaves its parent and covers the whole screen it is on (keys: the hook that
  // brings Enter and Esc whatever has the focus; may be null); off puts it back where
  // MoveTo last placed it. The parent places the view itself (no layout manages it).
  // While full screen it follows its screen's size, and moves to the primary screen when
  // its own is unplugged.
  // The hint "Press ESC to exit full screen mode!" shows for 3 s when it begins, and again
  // (timer 500) when the view has moved to another screen while full screen.
  void SetFullScreen(bool on, KeyboardHookManager* keys);
  bool IsFullScreen() const { return fullScreen_; }
  // The hint for 3 s as full screen begins (on), hidden as it ends: said by the view's own
  // full screen, and by the main window's, which makes the view cover the window instead.
  void SayHowToLeaveFullScreen(bool on);
  CCdzShowPressEsc* Hint() const { return hint_; }
  // The place in the parent outside full screen.
  void MoveTo(const QRect& rect);
  // Enter or Esc while full screen: the main window leaves full screen (and calls
  // SetFullScreen(false)).
  std::function<void()> onLeaveFullScreen;
  // The view changed the layout itself (a double click, a camera shown alone).
  std::function<void(int32_t layout, int32_t page)> onLayoutShown;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  // Repaints the frame when the focus moved since `before`.
  void FrameFollows(int32_t before);
  // What the rules answered of the audible channel.
  void Carry(const AudioStep& audio);
  CellSound SoundOfCell(int32_t cell) const;
  // While a tile is carried: the hand pointer, kept over the view.
  void BeginDrag();
  void EndDrag();
  void KeepPointerOver(QPoint global);
  // The focused cell goes to the component (the hidden focus cell stays out) and back.
  void SaveFocus();
  void RestoreFocus();
  void KeepPage();
  void FocusCamera(int32_t device);
  // Asks the focused camera for its firmware off the GUI thread; a camera that answers is
  // shown online, and one with a newer firmware and automatic updates on offers it.
  void CheckFirmware(int32_t device);
  void OfferFirmware(int32_t device, const std::u16string& id);
  void ShowCameraAlone(int32_t device);
  void LayoutShown();
  void ShowAudioOff(int32_t channel);
  // Full screen covers `screen`, and follows it when it changes size or goes.
  void Cover(QScreen* screen);
  // The hint for 3 s, unless it shows already (then it only comes to the front).
  void ShowHint();
  // Pointer moves and right clicks over the view and everything in it.
  class PointerWatcher;
  friend class PointerWatcher;

  ILiveHost* host_;
  CLiveWndMgr tiles_;
  LiveViewModel rules_;
  CCdzShowPressEsc* hint_;
  QObject gui_;  // the context camera answers are queued with
  bool fullScreen_ = false;
  QPointer<QWidget> normalParent_;
  QRect normalRect_;
  QPointer<QScreen> fullScreenOn_;
  QMetaObject::Connection screenGone_, screenMoved_;
  KeyboardHookManager* keys_ = nullptr;
  bool dragging_ = false;
  std::unique_ptr<CFirmwareCheck> firmware_;
  bool offering_ = false;
  ILiveAreaMouseListener* mouseListener_ = nullptr;
  QTimer hintTimer_;     // 500
  QTimer repaintTimer_;  // 1001
};

}  // namespace live
