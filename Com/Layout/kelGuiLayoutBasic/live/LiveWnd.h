// One live tile: the video surface a renderer draws a channel's pictures into, with a
// title strip over its top (the caption "  CH05 - Gate " and the sound button), a red
// "No Signal" when the channel's video stopped, "Connecting…" until its first picture, and
// what it cannot show or record of the camera's streams (a codec it cannot decode, a camera
// that sends no video, nothing it can store).
//
//   auto* tile = new live::CLiveWnd(&host, 5, area);
//   tile->SetCaption(u"Gate", u"10.0.0.5", 5);
//   tile->Bind(5, device, true, true);        // the channel's pictures in the tile
//   tile->SetNoSignal(true);                  // the video-loss event of channel 5
//   tile->SetNotice(&notice);                 // what stream control told of channel 5's streams
//
// GUI thread. Nothing draws over the tile from another thread: the renderer hands its
// pictures to the surface, which the tile paints.
#pragma once
#include <QBasicTimer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/ButtonST.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GdiPlusBitmap.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveHost.h"
#include "Com/Layout/kelGuiLayoutBasic/live/TileState.h"
#include "platform/render/qt_surface.h"

namespace live {

inline constexpr int32_t kTitleHeight = 30;

// A tile's words for a notice: `center` in place of a picture that cannot be shown, `bottom`
// under a picture that plays; both empty when there is nothing to say. Codec names come from the
// camera: only their printable ASCII is shown.
struct TileNoticeText {
  QString center, bottom;
};
TileNoticeText NoticeText(const TileNotice& notice);

// The title strip over the top of a tile: the caption "  CH05 - Gate " at the left, the
// sound button (states 1 and 2) and, while highlighted, the state icon at the right. A child
// overlay of its tile that draws itself over the pictures. The status text shows when the
// pointer rests on the strip. A press on the sound button is the strip's; any other press,
// and every pointer move, goes on to the tile and the view (focus, dragging, page switcher).
//
//   title->SetCaption(u"Gate", u"10.0.0.5", 5);
//   title->AttachToRect(tile->rect());        // x + 1, y + 1, width - 2, 30 high
//   title->SetSoundState(kSoundOn);
//   title->SetHighlight(true);                // the state icon
class CdLiveTitle : public QWidget {
 public:
  // How long the hover frame may outlive the pointer's leaving (ms): the strip looks again that often.
  static constexpr int kHoverCheckMs = 1000;

  explicit CdLiveTitle(QWidget* tile);
  // name and status both null clear the three texts; else each one given is kept and the
  // caption becomes "  CH%02d - %s " with the channel id and the kept name.
  void SetCaption(const char16_t* name, const char16_t* status, int32_t channelId);
  QString Caption() const { return caption_; }
  QString StatusText() const { return status_; }
  QString DeviceName() const { return name_; }
  // The strip over a tile rectangle given in the strip's parent's coordinates.
  void AttachToRect(const QRect& tile);
  void SetSoundState(int32_t state);
  int32_t SoundState() const { return sound_.State(); }
  // A click at the point (strip coordinates): on the sound button it switches between 1 and
  // 2 and tells onSoundClicked; the state after the click (0 without a sound button).
  int32_t ClickSound(const QPoint& point);
  // The pointer at the point: the sound button's hover frame, watched until the pointer leaves.
  void TrackSoundHover(const QPoint& point);
  bool SoundHover() const { return sound_.Hover() != 0; }
  bool HoverWatched() const { return hoverTimer_.isActive(); }
  void SetHighlight(bool on);
  bool Highlighted() const { return highlight_; }
  QRect IconRect() const { return iconRect_; }
  QRect SoundRect() const { return sound_.Rect(); }
  // Called with the state a click on the sound button asks for.
  std::function<void(int32_t)> onSoundClicked;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void timerEvent(QTimerEvent* e) override;

 private:
  void Layout();
  bool OnSound(const QPoint& point) const;

  CBtnSnd sound_;
  CGdiPlusBitmap icon_;
  QRect iconRect_;
  QString caption_, status_, name_;
  bool highlight_ = false;
  bool soundPressed_ = false;
  QBasicTimer hoverTimer_;
};

class CLiveWnd : public render::VideoSurfaceWidget {
 public:
  CLiveWnd(ILiveHost* host, int32_t number, QWidget* parent);

  // Shows (on) or stops the channel's pictures; visible = the tile is on the current page
  // (else its window is let go at once: see ShowPictures); kind is the render kind (2 for the
  // pop-up). A failed opening shows "No Signal". 1.
  int32_t Bind(int32_t channel, int32_t device, bool on, bool visible, int32_t kind = 0);
  // Whether the bound channel's pictures come into the tile. A tile nobody can see keeps no
  // window at its channel's renderer, so the channel's decoder and renderer rest (the stream is
  // still received and recorded); shown again, the decoder starts from the key frame it kept.
  // The surface is emptied meanwhile: no old picture passes for a live one on the way back.
  void ShowPictures(bool show);
  bool PicturesShown() const { return attached_; }
  // Pictures are asked for and none came yet (the stream is opened on its channel's thread,
  // the camera answers later): the tile says "Connecting…".
  bool Connecting() const { return AwaitsPictures(Facts()); }
  // What the tile's look follows (TileState.h), and the look itself.
  TileFacts Facts() const;
  TileLook Look() const { return LookOf(Facts()); }
  // What the last Bind's opening or stop answered.
  HRESULT OpenResult() const { return openResult_; }
  void SetCaption(const char16_t* name, const char16_t* address, int32_t channelId);
  void SetSoundState(int32_t state);
  int32_t GetSoundState() const { return soundState_; }
  void SetHighlight(bool on) { title_->SetHighlight(on); }
  // show false hides the tile; with a rectangle (host coordinates) the tile moves there.
  void ShowOnCell(bool show, bool showTitle, const RECT* rect);
  void Move(const RECT& rect);
  // Shows or hides the title strip; the picture fills what the strip leaves.
  void ShowTitle(bool show);
  void SetNoSignal(bool on);
  bool NoSignal() const { return noSignal_; }
  // What the camera's streams allow; null: nothing to say (not connected, or all plays).
  void SetNotice(const TileNotice* notice);
  // Where the tile looks up its channel's notice each time it is bound (the tile manager's table).
  void SetNoticeSource(std::function<const TileNotice*(int32_t channel)> source) { noticeOf_ = std::move(source); }
  const TileNoticeText& NoticeWords() const { return noticeText_; }
  int32_t Channel() const { return channel_; }
  int32_t Number() const { return number_; }
  CdLiveTitle* Title() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void OnSoundClicked(int32_t state);

  ILiveHost* host_;
  int32_t number_;
  CdLiveTitle* title_;
  int32_t soundState_ = kSoundNone;
  bool noSignal_ = false;
  TileNoticeText noticeText_;
  std::function<const TileNotice*(int32_t)> noticeOf_;
  int32_t channel_ = -1;
  bool attached_ = false;  // the tile's window is at the channel's renderer
  HRESULT openResult_ = S_OK;
};

}  // namespace live
