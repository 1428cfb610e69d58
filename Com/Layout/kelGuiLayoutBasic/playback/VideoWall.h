// The video wall of the playback window: one or four screens, each a video
// surface the stream control draws a playback channel into, with a title that
// fades in while the pointer is over a screen that shows a channel. The wall
// opens and closes the screens' playback streams through the channel manager,
// keeps which screen is selected (its sound is the one heard) and passes
// snapshot and mute requests to the selected screen's stream.
//
//   CVideoWall wall(channels, 4, parent);
//   wall.SetLayout(2);                                  // 2 x 2
//   wall.AssignChannel(0, 3, ePlaybackStream, "CH03 - Door");
//   wall.OnScreenChanged = [](const ScreenChange& c, uint32_t code) { ... };
#pragma once
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include "common/media/stream_control.h"

namespace render {
class VideoSurfaceWidget;
}

namespace playback {

inline constexpr uint16_t kNone = 0xFFFF;
inline constexpr uint32_t kCodeClick = 0;
inline constexpr uint32_t kCodeArranged = 0xFFFE;

// What the wall tells its owner after a selection (or a re-arrangement).
struct ScreenChange {
  uint16_t screen = kNone;
  uint16_t previousScreen = kNone;
  uint16_t channel = kNone;
  uint16_t previousChannel = kNone;
  int32_t mute = 1;
};

class CVideoWall;

class CScreen : public QWidget {
  Q_OBJECT
 public:
  CScreen(CVideoWall* wall, int index);
  ~CScreen() override;
  uint16_t Channel() const { return channel_; }
  EStreamID Stream() const { return stream_; }
  bool Selected() const { return selected_; }
  int32_t Mute() const { return mute_; }
  QString Caption() const { return caption_; }
  HWND Canvas() const;
  render::VideoSurfaceWidget* CanvasWidget() const { return canvas_; }
  // The attach's result: a screen whose stream could not be shown says so.
  HRESULT AttachResult() const { return attachResult_; }
  QLabel* Title() const { return title_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  friend class CVideoWall;
  void Fade(bool in);
  void FadeStep();
  void PlaceChildren();

  CVideoWall* wall_;
  int index_;
  uint16_t channel_ = kNone;
  EStreamID stream_ = eNoStream;
  int32_t mute_ = 1;
  bool selected_ = false;
  bool hover_ = false;
  QString caption_;
  HRESULT attachResult_ = S_OK;
  // The stream's flowgate this screen is attached to: detaching and muting need not ask the
  // channel manager, whose table lock a reading of the archive may hold.
  ComPtr<IFlowgate> flowgate_;
  render::VideoSurfaceWidget* canvas_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* failure_ = nullptr;
  QTimer fadeTimer_;
  int alpha_ = 0;
  int fadeDirection_ = 0;
};

class CVideoWall : public QWidget {
  Q_OBJECT
 public:
  CVideoWall(IChannelManager* channels, uint16_t screenCount, QWidget* parent);
  ~CVideoWall() override;

  void SetLayout(int type);
  int Layout() const { return layout_; }
  // 0 refused (bad index, no channel, no stream), 1 done; a failed attach still binds
  // the screen and shows the failure on it. open: a stream not open yet is opened here (the
  // archive is read meanwhile); false: its owner opened it off the GUI thread, or it failed.
  int AssignChannel(uint16_t screen, uint16_t channel, EStreamID stream, const QString& caption, bool open = true);
  // keepStream: the screen's playback stream stays open (it is shown elsewhere a moment later,
  // or closed by the owner off the GUI thread).
  void ClearScreen(uint16_t screen, bool keepStream = false);
  QString GetScreenTitle(uint16_t screen) const;
  uint16_t SelectedScreen() const;
  uint16_t ScreenOfChannel(uint16_t channel) const;
  uint16_t ChannelOfScreen(uint16_t screen) const;
  uint16_t ScreenAtPoint(const QPoint& global) const;
  void SetMuteSelected(int32_t mute);
  // kNone when the selected screen shows nothing, the screen count when none is selected.
  HRESULT SaveSnapshotSelected(const std::u16string& path, const std::u16string& type);
  HRESULT PreserveSnapshotSelected();
  HRESULT DiscardSnapshotSelected();
  // The preserved picture's own time in µs since 1970; -1 without one.
  int64_t SnapshotTimeSelected() const;
  // Selects a screen as a click on it does.
  void Select(uint16_t screen, uint32_t code = kCodeClick);

  double rate = 1.0;
  std::function<void(const ScreenChange&, uint32_t code)> OnScreenChanged;

  uint16_t ScreenCount() const { return static_cast<uint16_t>(screens_.size()); }
  CScreen* Screen(uint16_t i) const { return i < screens_.size() ? screens_[i] : nullptr; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  friend class CScreen;
  int Bind(CScreen* s, uint16_t channel, EStreamID stream, const QString& caption, bool open);
  void Unbind(CScreen* s, bool keepStream = false);
  bool ShownElsewhere(const CScreen* s) const;
  void Arrange();
  void ShowScreens(int n);
  // The selected screen's stream, or the code to answer: kNone (it shows nothing)
  // or the screen count (none is selected).
  HRESULT SelectedFlowgate(ComPtr<IFlowgate>* out) const;
  ComPtr<IFlowgate> FlowgateOf(const CScreen* s) const;

  ComPtr<IChannelManager> channels_;
  int layout_ = 0;
  std::vector<CScreen*> screens_;
};

}  // namespace playback
