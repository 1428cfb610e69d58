// One live tile: the video surface a renderer draws a channel's pictures into, with a
// title strip over its top (the caption "  CH05 - Gate " and the sound button) and a red
// "No Signal" when the channel's video stopped.
//
//   auto* tile = new live::CLiveWnd(&host, 5, area);
//   tile->SetCaption(u"Gate", u"10.0.0.5", 5);
//   tile->Bind(5, device, true, true);        // the channel's pictures in the tile
//   tile->SetNoSignal(true);                  // the video-loss event of channel 5
//
// GUI thread. Nothing draws over the tile from another thread: the renderer hands its
// pictures to the surface, which the tile paints.
#pragma once
#include <QWidget>
#include <cstdint>
#include <functional>

#include "Com/Layout/kelGuiLayoutBasic/live/LiveHost.h"
#include "platform/render/qt_surface.h"

class QLabel;
class QToolButton;

namespace live {

inline constexpr int32_t kTitleHeight = 30;
// Sound states of a tile (the characters of "PlaySndState").
inline constexpr int32_t kSoundNone = 0;
inline constexpr int32_t kSoundOn = 1;
inline constexpr int32_t kSoundMuted = 2;
inline constexpr int32_t kSoundUndecided = 3;

// The title strip: a child overlay of its tile.
class CLiveTitle : public QWidget {
 public:
  explicit CLiveTitle(QWidget* tile);
  // "  CH%02d - %s " with the channel id and name; a null name clears the caption.
  void SetCaption(const char16_t* name, const char16_t* address, int32_t channelId);
  QString Caption() const;
  void SetSoundState(int32_t state);
  void SetHighlight(bool on);
  bool Highlighted() const { return highlight_; }
  // Called with the state a click on the sound button asks for.
  std::function<void(int32_t)> onSoundClicked;
  QToolButton* SoundButton() const { return sound_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QLabel* caption_;
  QToolButton* sound_;
  int32_t state_ = kSoundNone;
  bool highlight_ = false;
};

class CLiveWnd : public render::VideoSurfaceWidget {
 public:
  CLiveWnd(ILiveHost* host, int32_t number, QWidget* parent);

  // Shows (on) or stops the channel's pictures; visible = the tile is on the current page
  // (else the stream is rendered small); kind is the render kind (2 for the pop-up). A failed
  // opening shows "No Signal". 1.
  int32_t Bind(int32_t channel, int32_t device, bool on, bool visible, int32_t kind = 0);
  // What the last Bind's opening or stop answered.
  HRESULT OpenResult() const { return openResult_; }
  void SetCaption(const char16_t* name, const char16_t* address, int32_t channelId);
  void SetSoundState(int32_t state);
  int32_t GetSoundState() const { return soundState_; }
  void SetHighlight(bool on) { title_->SetHighlight(on); }
  // show false hides the tile; with a rectangle (host coordinates) the tile moves there.
  void ShowOnCell(bool show, bool showTitle, const RECT* rect);
  void Move(const RECT& rect);
  void ShowTitle(bool show) { title_->setVisible(show); }
  void SetNoSignal(bool on);
  bool NoSignal() const { return noSignal_; }
  int32_t Channel() const { return channel_; }
  int32_t Number() const { return number_; }
  CLiveTitle* Title() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void OnSoundClicked(int32_t state);

  ILiveHost* host_;
  int32_t number_;
  CLiveTitle* title_;
  int32_t soundState_ = kSoundNone;
  bool noSignal_ = false;
  int32_t channel_ = -1;
  HRESULT openResult_ = S_OK;
};

}  // namespace live
