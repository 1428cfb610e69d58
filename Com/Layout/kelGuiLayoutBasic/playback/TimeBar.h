// The playback time bar: a time scale over the searched range, one row per
// video-wall cell with the recorded spans of the cell's channel coloured by
// recording kind, the playhead, a zoom slider at the right end and, while
// playback is stopped or paused, a still of the recording under the pointer.
//
//   CTimeBarControl bar(parent, cross, channels);   // the synchronized playback's objects
//   bar.BindRow(0, 3);                               // row 0 shows channel 3
//   bar.QueryRange(start, end, {});                  // every bound row; full range [start, end]
//
// Everything here runs on the GUI thread; the progress reports of the playback
// reach it as posted messages to Handle(). What a click on the bar or a playback at
// the end of what it locked asks of the archive (a lock of the range, a play, a look
// for newer recordings) runs on the bar's own worker, one request at a time; the
// newest request wins and the answers of earlier ones are dropped. The playback
// window hands its own commands to the same worker (Queue, StartAside,
// QueryRangeAside, RequeryAside): they run in turn behind the bar's and are never
// dropped, so a pause or stop pressed during a seek follows it.
#pragma once
#include <QWidget>
#include <functional>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/playback/TimeLine.h"
#include "common/media/stream_control.h"
#include "platform/win/msgqueue.h"

namespace render {
class VideoSurfaceWidget;
}

namespace playback {

inline constexpr int kRowCount = 4;
inline constexpr UINT kMsgProgress = 1025;

class CZoomSliderControl : public QWidget {
  Q_OBJECT
 public:
  explicit CZoomSliderControl(QWidget* parent);
  // A new full span: the top level then shows one minute of it. The level goes to 0.
  void SetSpan(int64_t span);
  double MaxExponent() const { return scale_.maxExponent; }
  int Level() const { return level_; }
  double Factor() const { return factor_; }
  int TrackHeight() const;
  // Sets the level as a drag would and reports the new factor.
  void SetLevel(int level);

 signals:
  void ZoomChanged(double factor);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  QRect ThumbRect() const;
  ZoomScale scale_;
  int level_ = 0;
  double factor_ = 1.0;
  bool dragging_ = false;
};

class CTimeBarControl : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRowTop = 28;
  static constexpr int kRowPitch = 30;

  CTimeBarControl(QWidget* parent, ICrossChannelControl* cross, IChannelManager* channels);
  ~CTimeBarControl() override;

  // The window the playback's progress reports are posted to.
  HWND Handle() const { return handle_; }

  // Queries the listed channels' rows (every bound row when the list is empty),
  // keeps the recorded extent, and sets the full range to [start, end] when both
  // are given, else to the extent. A row whose query fails keeps no clips.
  HRESULT QueryRange(int64_t start, int64_t end, const std::vector<uint16_t>& channels);
  // QueryRange of every bound row with the rows read on the worker, in turn with its other
  // work; `alongside` (may be empty) runs there after them (the window's own reading of the
  // archive) and the function it returns runs on the GUI thread just after the range is shown.
  void QueryRangeAside(int64_t start, int64_t end, std::function<std::function<void()>()> alongside);
  // Rows 0..3; 0xFFFF answers 1 (no row), other numbers E_INVALIDARG; channel 255 is refused.
  HRESULT BindRow(uint32_t row, uint16_t channel);
  // keepPreview: the row's preview stream is left for the owner to remove off the GUI thread
  // (its removal waits for a preview that may be reading the archive).
  HRESULT UnbindRow(uint32_t row, bool keepPreview = false);
  // The full range (after a query) with the playback's state carried over.
  HRESULT SetRange(int64_t start, int64_t end, const std::vector<uint16_t>& channels);
  void SetCurrentTime(int64_t t);
  // A playing position: the clips still being written grow to it on their rows, and the
  // full range follows it past its end (CTimeLine::FollowTo); then the cursor goes there.
  void FollowPlayback(int64_t t);
  void SetCursorX(int x);
  HRESULT SetVisibleRange(int64_t start, int64_t end);
  void ReapplyZoom();
  void Zoom(double factor);
  // Running or paused: locks the full range and plays from the cursor (a cursor outside the
  // recordings moves to the nearest one first). Stopped: nothing. Waits for the archive.
  HRESULT Seek(const std::vector<uint16_t>& channels);
  // Seek on the bar's worker: returns at once; the bar shows it is busy until the answer comes
  // back and keeps the cursor where it was put meanwhile. A later request drops this one's
  // answer.
  void SeekAside(const std::vector<uint16_t>& channels);
  // The rows of `channels` bound anew: read again on the worker and, running or paused, those
  // channels play on from the cursor (the seek); range, zoom and cursor stay.
  void RequeryAside(const std::vector<uint16_t>& channels);
  // Stopped: locks the full range and plays from the cursor (from the first recording when the
  // cursor lies outside them), on the worker in turn; `then(playing)` on the GUI thread.
  void StartAside(std::function<void(bool playing)> then);
  // The window's own work with the archive or the playback (pause, stop, resume): on the worker
  // in turn, behind what is under way there, never dropped; the function it returns (may be
  // empty) runs on the GUI thread. Earlier requests' answers are no longer shown.
  void Queue(std::function<std::function<void()>()> work);
  // Waits for the request under way and drops those waiting (the window is destroyed).
  void EndWork();
  // Drops the requests waiting and the answers of all handed over so far, without waiting for
  // the one under way; `last` (may be empty) runs on the worker after it, its answer nowhere
  // (the window is closed: what it opened is let go there).
  void LetGo(std::function<void()> last);
  // A request handed to the worker whose answer has not come back yet.
  bool Busy() const { return answered_ != asked_; }
  // The recorded moment to play for t outside the recordings of the full range: the first
  // recorded time before them, the start of the last recording after them.
  bool NearestRecording(int64_t t, int64_t* to);
  // The earliest and latest recorded time of the bound rows in [start, end]
  // (queried afresh); false when nothing is recorded there.
  bool RecordedExtent(int64_t start, int64_t end, int64_t* first, int64_t* last);

  int64_t CursorTime() const { return cursorTime_; }
  int CursorX() const { return cursorX_; }
  int64_t ExtentStart() const { return extentStart_; }
  int64_t ExtentEnd() const { return extentEnd_; }
  const CTimeLine& Scale() const { return scale_; }
  int RowChannel(int row) const { return rows_[row].channel; }
  const std::vector<clip_t>& RowClips(int row) const { return rows_[row].clips; }
  CZoomSliderControl* Slider() const { return slider_; }
  // The row at a point of this window, -1 when none.
  int RowAt(int y) const;
  QWidget* PreviewPopup() const;

 signals:
  // The bar began or ended waiting for its worker (the window shows it is busy meanwhile).
  void BusyChanged(bool busy);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  struct Row {
    int16_t channel = -1;
    ComPtr<IPlaybackControl> control;
    std::vector<clip_t> clips;
  };
  // The bound rows as a worker reads them: channel and control of each.
  struct RowQuery {
    int16_t channel = -1;
    ComPtr<IPlaybackControl> control;
  };
  using RowQueries = std::array<RowQuery, kRowCount>;
  using RowClipLists = std::array<std::vector<clip_t>, kRowCount>;
  // What a seek did, to be shown on the GUI thread.
  struct SeekAnswer {
    HRESULT hr = S_OK;
    bool playing = false;  // a start's: it plays
    bool moved = false;  // it plays from `to`, the nearest recording, instead of the cursor
    int64_t to = 0;
    bool read = false;  // the rows were read afresh into `clips`
    RowClipLists clips;
  };
  class Worker;
  RowQueries Queries() const;
  // Any thread: reads the rows' clips in [start, end]; false for a row that could not be read.
  static std::array<bool, kRowCount> ReadRows(const RowQueries& rows, int64_t start, int64_t end, RowClipLists* out);
  // Any thread: the lock of [start, end] and the play from `cursor` (or the nearest recording).
  static SeekAnswer PlayFrom(ICrossChannelControl* cross, const RowQueries& rows, const std::vector<uint16_t>& channels,
                             int64_t start, int64_t end, int64_t cursor);
  // Any thread: Play from a stop (StartAside).
  static SeekAnswer StartFrom(ICrossChannelControl* cross, const RowQueries& rows, int64_t start, int64_t end,
                              int64_t cursor, bool outside);
  void ShowSeek(const SeekAnswer& answer);
  // The bound rows among `channels` (every one when empty).
  RowQueries Wanted(const std::vector<uint16_t>& channels) const;
  // The rows read for a range query shown, the extent kept and the full range set.
  HRESULT ShowRange(const RowQueries& asked, const RowClipLists& clips, const std::array<bool, kRowCount>& read,
                    int64_t start, int64_t end, const std::vector<uint16_t>& channels);
  void Answered(uint64_t request);
  // Rows whose channel is still the one read take the clips read.
  void TakeRows(const RowQueries& asked, const RowClipLists& clips, const std::array<bool, kRowCount>& read);
  // Hands work to the worker; `then` runs on the GUI thread with the request still the newest.
  void Ask(std::function<std::function<void()>()> work);
  void ShowBusy();
  LRESULT OnMessage(MSG& msg);
  void Layout();
  void UpdateCursorX();
  bool OnCursor(const QPoint& p) const;
  void UpdatePreview(const QPoint& p);
  void HidePreview();
  static HRESULT QueryRow(Row& row, int64_t start, int64_t end);
  // Once a second while playing: a playback that stands at the end of what it locked, where that
  // end was being written (or ended a moment ago), goes on into what was recorded since (the
  // recorder went on into a new clip), however far behind the recording it plays.
  void CheckFollow();
  void ContinueIntoNewerRecording();
  void RefreshFollowedRows();
  playback_state_t State() const;

  ComPtr<ICrossChannelControl> cross_;
  ComPtr<IChannelManager> channels_;
  HWND handle_ = nullptr;
  CTimeLine scale_;
  std::array<Row, kRowCount> rows_;
  CZoomSliderControl* slider_ = nullptr;
  std::unique_ptr<render::VideoSurfaceWidget> preview_;
  QImage playhead_;
  int64_t cursorTime_ = 0;
  int cursorX_ = 0;
  int64_t extentStart_ = 0, extentEnd_ = 0;
  bool draggingCursor_ = false, panning_ = false;
  QPoint pressPoint_;
  int64_t pressVisibleStart_ = 0;
  int lastLevel_ = 0;
  double lastFactor_ = 1.0;
  int64_t followSeen_ = INT64_MIN;  // the cursor at the last CheckFollow
  int stillTicks_ = 0;              // CheckFollows since it last moved
  int64_t followTried_ = INT64_MIN; // the standstill last asked about newer recordings
  int refreshTicks_ = 0;            // CheckFollows since the rows followed were last read
  std::atomic<uint64_t> asked_{0};    // requests made
  std::atomic<uint64_t> dropped_{0};  // seeks up to this one are not wanted (the worker skips them)
  uint64_t answered_ = 0;           // the newest request answered
  bool shownBusy_ = false;
  uint64_t epoch_ = 0;              // EndWork calls: answers of work handed over before are dropped
  std::unique_ptr<Worker> worker_;     // last: it goes first, with the work still running
};

}  // namespace playback
