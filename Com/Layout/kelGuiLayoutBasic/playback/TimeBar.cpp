/*
 * Shows the recorded clips of several channel rows on a zoomable time scale and drives the
 * synchronized playback from the playhead drawn over them. Slow work goes to one worker thread:
 * the GUI thread copies what the request needs (Queries, the range, the cursor), the worker reads
 * clips or plays with those copies, and the closure it returns runs back on the GUI thread to
 * change rows, scale and cursor. The counters asked_, answered_, dropped_ and epoch_ decide which
 * answers still count. Seek, QueryRange, SetRange and NearestRecording do their work at once on
 * the calling thread instead. Progress messages and a one-second timer keep the cursor and the
 * rows up with a recording that is still growing.
 */
#include "Com/Layout/kelGuiLayoutBasic/playback/TimeBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <ctime>
#include <mutex>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "common/servicethread/progress_report.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/fonts.h"
#include "platform/gui/resources.h"
#include "platform/gui/theme.h"
#include "platform/render/qt_surface.h"
#include "platform/win/gui_thread.h"
#include "platform/win/trace.h"
#include "platform/win/window.h"

namespace playback {

namespace {



// An empty list stands for every channel. Callers rule out unbound rows first, since a channel of
// -1 would be compared as 65535 here.
bool Wants(const std::vector<uint16_t>& list, int16_t channel) {
  return list.empty() || std::find(list.begin(), list.end(), static_cast<uint16_t>(channel)) != list.end();
}

// A channel list as the synchronized playback takes it (count 0: every channel).
struct ChannelArg {
  // Holds its own copy of the list because data() hands out a non-const pointer; an empty list
  // gives nullptr together with count 0.
  explicit ChannelArg(const std::vector<uint16_t>& l) : ids(l) {}
  uint16_t* data() { return ids.empty() ? nullptr : ids.data(); }
  uint32_t count() const { return static_cast<uint32_t>(ids.size()); }
  std::vector<uint16_t> ids;
};

constexpr int kSliderWidth = 67;
constexpr int kSliderHeight = 132;
constexpr int kPreviewWidth = 160;
constexpr int kPreviewHeight = 90;

// The earliest and latest recorded time of the rows' clips; false when they hold nothing.
template <class Lists>
bool ExtentOf(const Lists& lists, int64_t* first, int64_t* last) {
  // The bounds start out reversed, so the first clip replaces both and no clips at all leave lo
  // above hi. Clips 100-200 and 150-400 give 100 and 400.
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  for (const auto& clips : lists)
    for (const clip_t& c : clips) {
      lo = std::min(lo, c.nCreationTime);
      hi = std::max(hi, c.nEndTime);
    }
  // On false the outputs are untouched and the caller's own initial values stay.
  if (lo >= hi) return false;
  *first = lo;
  *last = hi;
  return true;
}

// The recorded moment to play for t outside the recordings: the first recorded time for a
// moment before them, else the start of the recording that ends last (pictures to show, not
// the bare end), or t itself when that starts later.
template <class Lists>
bool NearestIn(const Lists& lists, int64_t t, int64_t* to) {
  // With clips 100-200 and 300-400, t = 50 gives 100 and t = 450 gives 300, the start of the clip
  // that ends last. t = 250, in the gap, comes back unchanged because min(250, 300) is 250.
  int64_t first = 0, last = 0;
  if (!ExtentOf(lists, &first, &last)) return false;
  if (t < first) {
    *to = first;
    return true;
  }
  // Where several clips share the latest end, the one that starts last is taken.
  int64_t lastStart = first;
  for (const auto& clips : lists)
    for (const clip_t& c : clips)
      if (c.nEndTime == last) lastStart = std::max(lastStart, c.nCreationTime);
  *to = std::min(t, lastStart);
  return true;
}

}  // namespace

// One request at a time on a thread of the bar's own, in the order handed over. A request that
// may be replaced (a seek: only the newest is wanted) takes the place of one such still waiting
// at the end of the queue; the others (the window's play, pause, stop) always run, in turn.
class CTimeBarControl::Worker {
 public:
  // Waiting requests are thrown away without running, but the one under way is not interrupted:
  // the join blocks until it returns. The lock is given up before the join because Loop has to
  // take it again to see stopping_.
  ~Worker() {
    {
      std::lock_guard g(lock_);
      stopping_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // With [play, seek A] waiting, seek B gives [play, seek B]. With [seek A, stop] waiting, seek B
  // is appended, so it cannot overtake the stop.
  void Post(std::function<void()> work, bool replaceable) {
    {
      std::lock_guard g(lock_);
      // Looking at the last entry alone is what keeps the order: a replaceable request further
      // forward has a fixed one behind it and must stay where it is.
      if (replaceable && !queue_.empty() && queue_.back().replaceable)
        queue_.back().work = std::move(work);
      else
        queue_.push_back(Job{std::move(work), replaceable});
    }
    // The thread starts with the first request. thread_ is tested outside the lock, so calls to
    // Post must not overlap one another.
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    wake_.notify_all();
  }
  // Forgets the requests still waiting; the one under way runs on.
  void DropWaiting() {
    std::lock_guard g(lock_);
    queue_.clear();
  }

 private:
  struct Job {
    std::function<void()> work;
    bool replaceable = false;
  };
  void Loop() {
    std::unique_lock g(lock_);
    for (;;) {
      // The predicate is tested before sleeping as well, so a request posted before the thread got
      // here is not missed.
      wake_.wait(g, [this] { return stopping_ || !queue_.empty(); });
      // Stopping comes before the queue: once it is set, no further request is started.
      if (stopping_) return;
      // The work is moved out and its entry removed before the lock is released, because Post may
      // replace the last entry or DropWaiting clear the queue while it runs.
      std::function<void()> work = std::move(queue_.front().work);
      queue_.pop_front();
      // Work runs unlocked, so the GUI thread can post and drop requests without waiting for a
      // slow query or playback call.
      g.unlock();
      work();
      g.lock();
    }
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// ---------------------------------------------------------------- zoom slider

CZoomSliderControl::CZoomSliderControl(QWidget* parent) : QWidget(parent) {
  setObjectName("zoomSlider");
  resize(kSliderWidth, kSliderHeight);
}

// The height of the track picture is also the number of zoom levels, one per pixel.
int CZoomSliderControl::TrackHeight() const { return gui::LoadPngImage(pic::kZoomTrackFilled).height(); }

// Goes back to no zoom without emitting ZoomChanged; SetRange, which calls this, resets lastLevel_
// and lastFactor_ itself.
void CZoomSliderControl::SetSpan(int64_t span) {
  scale_.maxExponent = ZoomScale::MaxExponentFor(span);
  level_ = 0;
  factor_ = 1.0;
  update();
}

// Emits ZoomChanged even when the level stays the same. ReapplyZoom depends on that to apply a
// remembered level to the scale again.
void CZoomSliderControl::SetLevel(int level) {
  level_ = std::clamp(level, 0, TrackHeight());
  factor_ = scale_.FactorAt(level_, TrackHeight());
  update();
  emit ZoomChanged(factor_);
}

QRect CZoomSliderControl::ThumbRect() const {
  const QImage thumb = gui::LoadPngImage(pic::kZoomThumb);
  const int h = TrackHeight();
  // Level 0 is at the bottom. On a track 80 high the thumb's middle is at y = 90 for level 0 and
  // at y = 10 for level 80; across, it is centred on x = 17, like the track.
  return QRect(9 - thumb.width() / 2 + 8, h - thumb.height() / 2 - level_ + 10, thumb.width(), thumb.height());
}

void CZoomSliderControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QImage in = gui::LoadPngImage(pic::kZoomIn), out = gui::LoadPngImage(pic::kZoomOut);
  const QImage filled = gui::LoadPngImage(pic::kZoomTrackFilled), empty = gui::LoadPngImage(pic::kZoomTrackEmpty);
  p.drawImage(35, 10, in);
  p.drawImage(35, 104, out);
  const int h = filled.height();
  const int x = 17 - filled.width() / 2;
  if (scale_.maxExponent > 0) {
    // The filled part grows from the bottom: with a track 80 high and level 20, the empty picture
    // covers y 10 to 69 and the filled one y 70 to 89. The max avoids dividing by zero when the
    // picture has no height.
    const int lower = static_cast<int>(level_ * 1.0 / std::max(1, h) * h);
    p.drawImage(QPoint(x, 10), empty, QRect(0, 0, empty.width(), h - lower));
    p.drawImage(QPoint(x, 10 + h - lower), filled, QRect(0, h - lower, filled.width(), lower));
  } else {
    p.drawImage(x, 10, empty);
  }
  p.drawImage(ThumbRect().topLeft(), gui::LoadPngImage(pic::kZoomThumb));
}

void CZoomSliderControl::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The grip reaches 4 pixels beyond the thumb on each side; a press elsewhere on the track does
  // nothing.
  if (!ThumbRect().adjusted(-4, -4, 4, 4).contains(e->position().toPoint())) return;
  if (scale_.maxExponent > 0) {
    dragging_ = true;
    setCursor(Qt::ClosedHandCursor);
  } else {
    setCursor(Qt::ForbiddenCursor);
  }
}

void CZoomSliderControl::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) return;
  // Ends a drag whose release never reached this widget, and one during which SetSpan brought a
  // span that cannot be zoomed.
  if (!(e->buttons() & Qt::LeftButton) || scale_.maxExponent <= 0) {
    dragging_ = false;
    unsetCursor();
    return;
  }
  // Turns the downward y into an upward level: on a track 80 high, y = 89 gives 0 and y = 9 gives
  // 80. Positions beyond either end are clamped by SetLevel.
  SetLevel(TrackHeight() + 9 - e->position().toPoint().y());
}

void CZoomSliderControl::mouseReleaseEvent(QMouseEvent*) {
  dragging_ = false;
  unsetCursor();
}

// ---------------------------------------------------------------- time bar

CTimeBarControl::CTimeBarControl(QWidget* parent, ICrossChannelControl* cross, IChannelManager* channels)
    : QWidget(parent), cross_(cross), channels_(channels) {
  setObjectName("timeBar");
  // Without tracking, moves with no button held would not arrive, and the preview and the pointer
  // shapes depend on them.
  setMouseTracking(true);
  setAutoFillBackground(false);
  playhead_ = gui::LoadPngImage(pic::kPlayhead);
  slider_ = new CZoomSliderControl(this);
  // Level and factor are kept so that ReapplyZoom can bring the same zoom back later.
  connect(slider_, &CZoomSliderControl::ZoomChanged, this, [this](double f) {
    lastLevel_ = slider_->Level();
    lastFactor_ = f;
    Zoom(f);
  });
  // The message window has to exist before it is registered for progress reports below.
  handle_ = win::CreateObjectWindow(this, [this](MSG& m) { return OnMessage(m); });
  const int64_t now = NowUs();
  // Until recordings are queried, the bar shows the last day with the cursor at its start.
  scale_.SetRange(now - kDay, now);
  cursorTime_ = now - kDay;
  Layout();
  if (cross_) cross_->RegisterProgressReportWindow(handle_, kMsgProgress);
  worker_ = std::make_unique<Worker>();
  auto* follow = new QTimer(this);
  connect(follow, &QTimer::timeout, this, &CTimeBarControl::CheckFollow);
  // CheckFollow counts its ticks as seconds, so its thresholds depend on this interval.
  follow->start(1000);
  // The still under the pointer: a small window of its own above everything.
  preview_ = std::make_unique<render::VideoSurfaceWidget>(nullptr);
  preview_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
  preview_->setObjectName("playbackPreview");
  preview_->resize(kPreviewWidth, kPreviewHeight);
}

CTimeBarControl::~CTimeBarControl() {
  worker_.reset();  // the request under way ends first; its answer finds the bar gone
  // Unregistered while the handle is still valid, so that no report is directed at a destroyed
  // window.
  if (cross_) cross_->UnregisterProgressReportWindow(handle_);
  for (uint32_t r = 0; r < kRowCount; ++r) UnbindRow(r);
  DestroyWindow(handle_);
}

QWidget* CTimeBarControl::PreviewPopup() const { return preview_.get(); }

// No playback control and a failed call both read as stopped, so callers need no error path of
// their own.
playback_state_t CTimeBarControl::State() const {
  playback_state_t st = ps_stop;
  if (!cross_ || FAILED(cross_->GetState(&st))) return ps_stop;
  return st;
}

LRESULT CTimeBarControl::OnMessage(MSG& msg) {
  if (msg.message == kMsgProgress) {
    // The window layer owns the record and frees it after this returns.
    // While a seek is under way the reports are still those of the playback it replaces: the
    // cursor stays where the operator put it.
    if (const auto* report = reinterpret_cast<const ProgressReport*>(msg.lParam); report && !Busy()) {
      // State 0 puts the cursor back to the start of the full range; any other state carries the
      // position reached.
      if (report->state != 0)
        FollowPlayback(report->timestamp);
      else
        SetCurrentTime(scale_.FullStart());
    }
    return 0;
  }
  return 0;
}

void CTimeBarControl::Layout() {
  // Keeps 78 pixels free on the left and 101 on the right. The max keeps the right edge past the
  // left one in a narrow window: a width of 150 gives 79, not 49.
  scale_.SetScale(78, std::max(79, width() - 101));
  // Stays against the right edge at every width.
  slider_->move(width() - kSliderWidth, 16);
  UpdateCursorX();
}

void CTimeBarControl::resizeEvent(QResizeEvent*) { Layout(); }

// Each row takes in its top edge but not its bottom one, so a y on a boundary belongs to the lower
// row; -1 means no row.
int CTimeBarControl::RowAt(int y) const {
  for (int i = 0; i < kRowCount; ++i)
    if (y >= kRowTop + kRowPitch * i && y < kRowTop + kRowPitch * i + kRowPitch) return i;
  return -1;
}

// Row 0xFFFF is passed over with the success code 1. The old binding is removed before the new
// control is fetched, so a failure after that leaves the row empty. A newly bound row has no clips
// until the next query.
HRESULT CTimeBarControl::BindRow(uint32_t row, uint16_t channel) {
  if (row == 0xFFFF) return 1;
  if (row >= kRowCount || channel == 255) return E_INVALIDARG;
  UnbindRow(row);
  if (!channels_) return E_FAIL;
  ComPtr<IPlaybackControl> control;
  if (FAILED(channels_->GetPlaybackControl(channel, control.put(), nullptr)) || !control) return E_FAIL;
  Row& r = rows_[row];
  r.channel = static_cast<int16_t>(channel);
  r.control = std::move(control);
  r.clips.clear();
  // The channel bound last becomes the master.
  if (cross_) cross_->SetMasterChannel(channel);
  channels_->AddPreviewStream(preview_->Handle(), row);
  update();
  return S_OK;
}

// An already empty row gives 1 and is left alone. With keepPreview the row's preview stream stays
// registered while its control and clips go.
HRESULT CTimeBarControl::UnbindRow(uint32_t row, bool keepPreview) {
  if (row == 0xFFFF) return 1;
  if (row >= kRowCount) return E_INVALIDARG;
  Row& r = rows_[row];
  if (r.channel < 0) return 1;
  r.control.reset();
  r.clips.clear();
  r.channel = -1;
  if (channels_ && !keepPreview) channels_->RemovePreviewStream(row);
  update();
  return S_OK;
}

// Flattens the bins into one list for the row. It works on the Row passed in and not on rows_,
// which lets ReadRows call it from the worker. After a failure the row's list is empty.
HRESULT CTimeBarControl::QueryRow(Row& row, int64_t start, int64_t end) {
  row.clips.clear();
  bin_t* bins = nullptr;
  uint32_t count = 0;
  const HRESULT hr = row.control->QueryClipsInfo(start, end, &bins, &count);
  if (FAILED(hr)) return E_FAIL;
  for (uint32_t i = 0; bins && i < count; ++i) {
    for (uint32_t j = 0; j < bins[i].nCount; ++j) row.clips.push_back(bins[i].pClips[j]);
    // Each bin owns its clip array, so the arrays are freed before the block of bins that points
    // to them.
    CoTaskMemFree(bins[i].pClips);
  }
  CoTaskMemFree(bins);
  // Other code takes clips.back() for the newest clip of the row, the one that may still be
  // growing, so this order must hold.
  std::sort(row.clips.begin(), row.clips.end(),
            [](const clip_t& a, const clip_t& b) { return a.nCreationTime < b.nCreationTime; });
  return S_OK;
}

// Finds the extent and, as a side effect, puts the clips it read into the rows. A row that could
// not be read adds nothing to the extent.
bool CTimeBarControl::RecordedExtent(int64_t start, int64_t end, int64_t* first, int64_t* last) {
  const RowQueries asked = Queries();
  RowClipLists clips;
  // clips goes in by reference and ReadRows runs while the arguments are evaluated, so the list is
  // full when TakeRows starts.
  TakeRows(asked, clips, ReadRows(asked, start, end, &clips));
  return ExtentOf(clips, first, last);
}

// A copy for the worker, indexed like rows_; with its own reference to each control, a request
// does not depend on the row staying bound. Unbound rows keep a default entry, which ReadRows
// skips.
CTimeBarControl::RowQueries CTimeBarControl::Queries() const {
  RowQueries out;
  for (int i = 0; i < kRowCount; ++i)
    if (rows_[i].channel >= 0 && rows_[i].control) out[i] = RowQuery{rows_[i].channel, rows_[i].control};
  return out;
}

// Touches neither rows_ nor the widget, so it may run on the worker. The flags tell a row without
// recordings (true, empty list) from one whose query failed (false).
std::array<bool, kRowCount> CTimeBarControl::ReadRows(const RowQueries& rows, int64_t start, int64_t end,
                                                      RowClipLists* out) {
  std::array<bool, kRowCount> read{};
  for (int i = 0; i < kRowCount; ++i) {
    if (rows[i].channel < 0 || !rows[i].control) continue;
    Row row;
    row.control = rows[i].control;
    read[i] = SUCCEEDED(QueryRow(row, start, end));
    (*out)[i] = std::move(row.clips);
  }
  return read;
}

// Puts an answer into the rows that are still what was asked about. If a row held channel 3 when
// the request was made and holds channel 5 now, the clips of 3 are ignored. A row whose read
// failed keeps its old clips, unlike in ShowRange, which clears it.
void CTimeBarControl::TakeRows(const RowQueries& asked, const RowClipLists& clips,
                               const std::array<bool, kRowCount>& read) {
  for (int i = 0; i < kRowCount; ++i) {
    Row& r = rows_[i];
    if (!read[i] || r.channel < 0 || r.channel != asked[i].channel || r.control.get() != asked[i].control.get()) continue;
    r.clips = clips[i];
  }
  update();
}

HRESULT CTimeBarControl::QueryRange(int64_t start, int64_t end, const std::vector<uint16_t>& channels) {
  const RowQueries asked = Wanted(channels);
  RowClipLists clips;
  const std::array<bool, kRowCount> read = ReadRows(asked, start, end, &clips);
  return ShowRange(asked, clips, read, start, end, channels);
}

// The reading and then alongside run on the worker; the closure that alongside returns runs on the
// GUI thread after the new range is shown, so it finds rows and cursor already updated.
void CTimeBarControl::QueryRangeAside(int64_t start, int64_t end, std::function<std::function<void()>()> alongside) {
  const RowQueries asked = Wanted({});
  Queue([this, asked, start, end, alongside = std::move(alongside)]() -> std::function<void()> {
    // Shared, so that copies of the returned closure refer to one set of lists instead of
    // duplicating every clip.
    auto clips = std::make_shared<RowClipLists>();
    const std::array<bool, kRowCount> read = ReadRows(asked, start, end, clips.get());
    std::function<void()> shown = alongside ? alongside() : nullptr;
    return [this, asked, clips, read, start, end, shown] {
      ShowRange(asked, *clips, read, start, end, {});
      if (shown) shown();
    };
  });
}

CTimeBarControl::RowQueries CTimeBarControl::Wanted(const std::vector<uint16_t>& channels) const {
  RowQueries asked = Queries();
  for (RowQuery& q : asked)
    if (q.channel >= 0 && !Wants(channels, q.channel)) q = RowQuery{};
  return asked;
}

// Takes the clips over, works out their extent and moves the cursor to the first recording. If
// start or end is 0, the extent itself becomes the range shown.
HRESULT CTimeBarControl::ShowRange(const RowQueries& asked, const RowClipLists& clips,
                                   const std::array<bool, kRowCount>& read, int64_t start, int64_t end,
                                   const std::vector<uint16_t>& channels) {
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  for (int i = 0; i < kRowCount; ++i) {
    Row& r = rows_[i];
    if (asked[i].channel < 0 || r.channel != asked[i].channel || r.control.get() != asked[i].control.get()) continue;
    if (!read[i]) {
      // Clips of an earlier range must not stay on show under the new one.
      r.clips.clear();
      TRELO_TRACE(trace::kWarn, "time bar: the recordings of channel %d could not be read", r.channel);
      continue;
    }
    r.clips = clips[i];
    for (const clip_t& c : r.clips) {
      lo = std::min(lo, c.nCreationTime);
      hi = std::max(hi, c.nEndTime);
    }
  }
  // Nothing recorded, or nothing read: the last day is taken as the extent.
  if (lo >= hi) {
    hi = NowUs();
    lo = hi - kDay;
  }
  // StartAside compares the cursor with this extent to decide whether the rows must be read again
  // before playing.
  extentStart_ = lo;
  extentEnd_ = hi;
  // Set before SetRange, which brings it into the range: with recordings from 08:00 and a range
  // starting at 10:00, the cursor ends up at 10:00.
  cursorTime_ = lo;
  const HRESULT hr = (start && end) ? SetRange(start, end, channels) : SetRange(lo, hi, channels);
  update();
  return hr;
}

// Changes the full range and resets the zoom. A playback that is running or paused is stopped,
// locked to the new range and taken up again from the cursor if that still fits. An empty or
// reversed range is refused before anything changes.
HRESULT CTimeBarControl::SetRange(int64_t start, int64_t end, const std::vector<uint16_t>& channels) {
  if (start >= end) return E_INVALIDARG;
  // A new range: what the worker still does for the old one is not wanted.
  answered_ = dropped_ = ++asked_;
  ShowBusy();
  scale_.SetRange(start, end);
  slider_->SetSpan(end - start);
  lastLevel_ = 0;
  lastFactor_ = 1.0;
  playback_state_t st = ps_stop;
  if (cross_) {
    HRESULT hr = cross_->GetState(&st);
    if (FAILED(hr)) return hr;
  }
  ChannelArg list(channels);
  // The archive lock covers the old range, so the playback has to stop and lock again before it
  // can go on.
  if (cross_ && st != ps_stop) {
    HRESULT hr = cross_->Stop(list.data(), list.count());
    if (FAILED(hr)) return hr;
    hr = cross_->LockArchive(start, end, list.data(), list.count());
    if (FAILED(hr)) return hr;
    // Nothing is recorded in the new range: the lock is released and the cursor waits at the
    // start.
    if (hr == S_FALSE) {
      cursorTime_ = start;
      hr = cross_->UnlockArchive(nullptr, 0);
      if (FAILED(hr)) return hr;
    } else if (cursorTime_ > end) {
      // The cursor lies past the new range: it stops at the end and the lock is released, so
      // playback does not resume.
      cursorTime_ = end;
      hr = cross_->UnlockArchive(nullptr, 0);
      if (FAILED(hr)) return hr;
    } else {
      if (cursorTime_ < start) cursorTime_ = start;
      hr = cross_->Play(cursorTime_, list.data(), list.count());
      if (FAILED(hr)) return hr;
      // Play sets the channels running, so a playback that was paused is paused again.
      if (st == ps_pause) cross_->Pause(1);
    }
  } else {
    cursorTime_ = std::clamp(cursorTime_, start, end);
  }
  UpdateCursorX();
  update();
  return S_OK;
}

// Must run after each change of the scale or of cursorTime_ that does not set cursorX_ itself, or
// the playhead is drawn at its old place.
void CTimeBarControl::UpdateCursorX() { cursorX_ = scale_.XOf(cursorTime_); }

void CTimeBarControl::SetCurrentTime(int64_t t) {
  // Reports do not pull the playhead away from the operator while it is dragged.
  if (draggingCursor_ || t == cursorTime_) return;
  cursorTime_ = t;
  // A time outside the visible part is given x = 0, which lies left of the scale, so paintEvent
  // draws no playhead. The repaint below happens only when the pixel changes, not for every
  // report.
  const int x = (t < scale_.VisibleStart() || t > scale_.VisibleEnd()) ? 0 : scale_.XOf(t);
  if (x != cursorX_) {
    cursorX_ = x;
    update();
  }
}

void CTimeBarControl::FollowPlayback(int64_t t) {
  bool grew = false;
  // A clip being written (a negative id) is the last of its row; the position the playback
  // reached is written, so the row shows it recorded up to there.
  for (Row& r : rows_) {
    // The end only moves forward: a growing clip 100-200 becomes 100-230 for t = 230 and stays as
    // it is for t = 180.
    if (r.channel < 0 || r.clips.empty() || r.clips.back().nId >= 0 || r.clips.back().nEndTime >= t) continue;
    r.clips.back().nEndTime = t;
    grew = true;
  }
  if (grew) extentEnd_ = std::max(extentEnd_, t);
  if (scale_.FollowTo(t) || grew) {
    UpdateCursorX();
    update();
  }
  // Comes last, so that t is placed on the scale after it has been extended.
  SetCurrentTime(t);
}

// Runs once a second. It refreshes the rows while a growing clip is played, and notices when a
// running playback has stood still at the end of what was locked.
void CTimeBarControl::CheckFollow() {
  // The playback goes on into the clips recorded after the one being written by itself; the rows
  // learn of them every few seconds, so that what is shown, previewed and exported is what is there.
  constexpr int kRefreshTicks = 5;
  const bool running = State() == ps_running;
  // The tick is counted before the rows are looked at, and the count goes back to 0 only on a
  // refresh. After five or more ticks without a growing clip, the first one to appear is therefore
  // refreshed at once.
  if (running && !draggingCursor_ && !Busy() && ++refreshTicks_ >= kRefreshTicks &&
      std::any_of(rows_.begin(), rows_.end(),
                  [](const Row& r) { return r.channel >= 0 && !r.clips.empty() && r.clips.back().nId < 0; })) {
    refreshTicks_ = 0;
    RefreshFollowedRows();
  }
  // Any movement since the last tick starts the count of still seconds anew.
  if (!running || draggingCursor_ || Busy() || cursorTime_ != followSeen_) {
    followSeen_ = cursorTime_;
    stillTicks_ = 0;
    return;
  }
  int64_t lockedEnd = INT64_MIN;
  bool written = false;  // a row ends in a clip that was being written when it was locked
  for (const Row& r : rows_) {
    if (r.channel < 0 || r.clips.empty()) continue;
    lockedEnd = std::max(lockedEnd, r.clips.back().nEndTime);
    written = written || r.clips.back().nId < 0;
  }
  // Only a recording that may still go on is followed: a clip being written when it was locked,
  // however far behind it plays, or one that ended in the last seconds, whose successor had
  // nothing written yet. A finished range the operator chose stays at its end.
  constexpr int64_t kRecent = 10 * kSecond;
  // A finished clip that ended 4 seconds ago is still followed; one that ended 30 seconds ago is
  // not.
  if (!written && lockedEnd < NowUs() - kRecent) return;
  // Two still seconds: the reader waits out a recorder's flush before it gives up. Asked once a
  // standstill: where nothing newer was recorded, the playback stays at its end.
  if (cursorTime_ < lockedEnd - kSecond || cursorTime_ == followTried_ || ++stillTicks_ < 2) return;
  // Reached at the second still tick within a second of the locked end. followTried_ remembers
  // this position, so the same standstill is not asked about on every later tick.
  stillTicks_ = 0;
  followTried_ = cursorTime_;
  ContinueIntoNewerRecording();
}

// Reads the rows again up to the present. If something lies beyond the cursor, it widens the scale
// and seeks to the cursor, which locks the longer range and lets the playback run into the new
// clips.
void CTimeBarControl::ContinueIntoNewerRecording() {
  const RowQueries asked = Queries();
  const int64_t from = scale_.FullStart(), upTo = std::max(scale_.FullEnd(), NowUs());
  Ask([this, asked, from, upTo]() -> std::function<void()> {
    auto clips = std::make_shared<RowClipLists>();
    const std::array<bool, kRowCount> read = ReadRows(asked, from, upTo, clips.get());
    return [this, asked, clips, read] {
      TakeRows(asked, *clips, read);
      int64_t first = 0, last = 0;
      if (!ExtentOf(*clips, &first, &last) || last <= cursorTime_) return;
      extentEnd_ = std::max(extentEnd_, last);
      // Must come before SeekAside, which takes the end of the range to lock from the scale.
      scale_.FollowTo(last);
      UpdateCursorX();
      SeekAside({});
    };
  });
}

void CTimeBarControl::RefreshFollowedRows() {
  const RowQueries asked = Queries();
  const int64_t from = scale_.FullStart(), upTo = std::max(scale_.FullEnd(), NowUs());
  // Both are noted without being raised; a change in either by the time the answer arrives means
  // that something newer was asked for or that the work was dropped.
  const uint64_t request = asked_, epoch = epoch_;
  // Not a request of the operator's: the bar does not show busy for it, and any request made
  // meanwhile wins over its answer.
  worker_->Post(
      [this, asked, from, upTo, request, epoch] {
        auto clips = std::make_shared<RowClipLists>();
        const std::array<bool, kRowCount> read = ReadRows(asked, from, upTo, clips.get());
        win::RunOnGui(this, [this, asked, clips, read, request, epoch] {
          if (request != asked_ || epoch != epoch_ || Busy()) return;
          // The playback has gone on past what was written when these were read: its cursor
          // keeps the row's last clip as far as it played.
          const int64_t played = cursorTime_;
          TakeRows(asked, *clips, read);
          int64_t first = 0, last = 0;
          if (ExtentOf(*clips, &first, &last)) extentEnd_ = std::max(extentEnd_, last);
          FollowPlayback(played);
          update();
        });
      },
      false);
}

// For requests where the newest alone matters. If 6 is asked while 5 is under way, 5 finishes on
// the worker, but its answer is refused because asked_ is already 6, and the bar stays busy until
// 6 is answered.
void CTimeBarControl::Ask(std::function<std::function<void()>()> work) {
  const uint64_t request = ++asked_;
  ShowBusy();
  worker_->Post(
      [this, request, work = std::move(work)] {
        if (request <= dropped_) return;  // a new range or a seek done at once since
        std::function<void()> then = work();
        win::RunOnGui(this, [this, request, then = std::move(then)] {
          if (request != asked_) return;  // a later request is the one wanted
          // Before then(), because that closure may ask again, as ContinueIntoNewerRecording does;
          // afterwards, it would record the older number over the state of the new request.
          Answered(request);
          if (then) then();
        });
      },
      true);
}

// For requests that must each take effect. Unlike with Ask, the answer is delivered even after
// later requests; it just does not end the busy state for them. A change of epoch_ alone turns it
// away.
void CTimeBarControl::Queue(std::function<std::function<void()>()> work) {
  const uint64_t request = ++asked_;
  ShowBusy();
  const uint64_t epoch = epoch_;
  worker_->Post(
      [this, request, epoch, work = std::move(work)] {
        std::function<void()> then = work();
        win::RunOnGui(this, [this, request, epoch, then = std::move(then)] {
          if (epoch != epoch_) return;  // handed over before EndWork: not wanted
          if (request == asked_) Answered(request);
          if (then) then();
        });
      },
      false);
}

void CTimeBarControl::Answered(uint64_t request) {
  answered_ = request;
  ShowBusy();
}

// Blocks until the work under way has ended, so nothing handed over earlier runs after it returns.
// Answers already on their way to the GUI thread are refused: those of Queue by epoch_, those of
// Ask by asked_.
void CTimeBarControl::EndWork() {
  worker_.reset();
  worker_ = std::make_unique<Worker>();
  ++epoch_;
  answered_ = dropped_ = ++asked_;
  ShowBusy();
}

// Like EndWork but without waiting: the work under way finishes on its own and its answer is
// ignored. last then runs on the worker directly after it, because the queue has just been
// emptied; it reports nothing back.
void CTimeBarControl::LetGo(std::function<void()> last) {
  worker_->DropWaiting();
  ++epoch_;
  answered_ = dropped_ = ++asked_;
  if (last) worker_->Post(std::move(last), false);
  ShowBusy();
}

void CTimeBarControl::ShowBusy() {
  const bool busy = Busy();
  if (busy)
    setCursor(Qt::BusyCursor);
  else if (!draggingCursor_ && !panning_)
    unsetCursor();
  // BusyChanged goes out on a real change, not for each request in a row of them.
  if (busy != shownBusy_) {
    shownBusy_ = busy;
    emit BusyChanged(busy);
  }
}

// The time is derived from the pixel, so a cursor set by mouse is as fine as one pixel of the
// current zoom.
void CTimeBarControl::SetCursorX(int x) {
  cursorX_ = std::clamp(x, scale_.ScaleLeft(), scale_.ScaleRight());
  cursorTime_ = scale_.TimeAt(cursorX_);
  update();
}

HRESULT CTimeBarControl::SetVisibleRange(int64_t start, int64_t end) {
  const HRESULT hr = scale_.SetVisibleRange(start, end);
  if (SUCCEEDED(hr)) {
    UpdateCursorX();
    update();
  }
  return hr;
}

void CTimeBarControl::Zoom(double factor) {
  scale_.ZoomAround(cursorTime_, factor);
  UpdateCursorX();
  update();
}

// Brings the remembered zoom back around the present cursor. After SetRange the remembered values
// are level 0 and factor 1.0.
void CTimeBarControl::ReapplyZoom() {
  if (lastLevel_ > 0) {
    slider_->SetLevel(lastLevel_);  // reports the factor: Zoom runs
  } else {
    Zoom(lastFactor_);
  }
}

// Seeks on the calling thread and blocks until the playback has answered. A stopped playback
// counts as success: the cursor is already set, and the next start plays from it.
HRESULT CTimeBarControl::Seek(const std::vector<uint16_t>& channels) {
  if (State() == ps_stop || !cross_) return S_OK;
  answered_ = dropped_ = ++asked_;  // what a worker still does for an earlier request is not wanted
  const SeekAnswer answer = PlayFrom(cross_.get(), Queries(), channels, scale_.FullStart(), scale_.FullEnd(), cursorTime_);
  ShowSeek(answer);
  return answer.hr;
}

// Seeks on the worker; of several in quick succession, the waiting ones are replaced by the
// newest. Range and cursor are taken now, since they may change before the worker gets to them.
void CTimeBarControl::SeekAside(const std::vector<uint16_t>& channels) {
  if (State() == ps_stop || !cross_) return;
  ComPtr<ICrossChannelControl> cross = cross_;
  const RowQueries asked = Queries();
  const int64_t start = scale_.FullStart(), end = scale_.FullEnd(), cursor = cursorTime_;
  Ask([this, cross, asked, channels, start, end, cursor]() -> std::function<void()> {
    // A stop handed over before this one ran first: it stays stopped.
    playback_state_t st = ps_stop;
    // An empty closure still ends the request: Ask marks it answered and has nothing more to run.
    if (FAILED(cross->GetState(&st)) || st == ps_stop) return {};
    auto answer = std::make_shared<SeekAnswer>(PlayFrom(cross.get(), asked, channels, start, end, cursor));
    return [this, answer] {
      ShowSeek(*answer);
      if (FAILED(answer->hr)) TRELO_TRACE(trace::kWarn, "playback could not go on from there (0x%08x)", unsigned(answer->hr));
    };
  });
}

// Reads the clips of the given channels and, unless the playback is stopped, starts them at the
// cursor. It goes through Queue, so the clips reach the rows even if a seek is made meanwhile.
void CTimeBarControl::RequeryAside(const std::vector<uint16_t>& channels) {
  ComPtr<ICrossChannelControl> cross = cross_;
  const RowQueries asked = Wanted(channels);
  const int64_t start = scale_.FullStart(), end = scale_.FullEnd(), cursor = cursorTime_;
  Queue([this, cross, asked, channels, start, end, cursor]() -> std::function<void()> {
    auto clips = std::make_shared<RowClipLists>();
    const std::array<bool, kRowCount> read = ReadRows(asked, start, end, clips.get());
    playback_state_t st = ps_stop;
    auto answer = std::make_shared<SeekAnswer>();
    if (cross && SUCCEEDED(cross->GetState(&st)) && st != ps_stop)
      *answer = PlayFrom(cross.get(), asked, channels, start, end, cursor);
    return [this, asked, clips, read, answer] {
      TakeRows(asked, *clips, read);
      if (!Busy()) ShowSeek(*answer);
      if (FAILED(answer->hr)) TRELO_TRACE(trace::kWarn, "the channels put on the wall could not play on (0x%08x)", unsigned(answer->hr));
    };
  });
}

// Without a playback control nothing is queued and then is not called. Otherwise it is called on
// the GUI thread even when later requests were made, but not after EndWork or LetGo.
void CTimeBarControl::StartAside(std::function<void(bool playing)> then) {
  if (!cross_) return;
  ComPtr<ICrossChannelControl> cross = cross_;
  const RowQueries asked = Queries();
  const int64_t start = scale_.FullStart(), end = scale_.FullEnd(), cursor = cursorTime_;
  const bool outside = cursor < extentStart_ || cursor > extentEnd_;
  Queue([this, cross, asked, start, end, cursor, outside, then = std::move(then)]() -> std::function<void()> {
    auto answer = std::make_shared<SeekAnswer>(StartFrom(cross.get(), asked, start, end, cursor, outside));
    return [this, answer, then] {
      // Where it plays from is shown only while nothing was asked since (a stop puts the cursor back).
      if (!Busy()) ShowSeek(*answer);
      if (then) then(answer->playing);
    };
  });
}

// Locks the range and plays from the cursor, or from the first recording if the cursor lies
// outside them. Runs on the worker and uses nothing but its arguments.
CTimeBarControl::SeekAnswer CTimeBarControl::StartFrom(ICrossChannelControl* cross, const RowQueries& rows, int64_t start,
                                                       int64_t end, int64_t cursor, bool outside) {
  SeekAnswer answer;
  answer.hr = cross->LockArchive(start, end, nullptr, 0);
  if (answer.hr == S_FALSE) {  // nothing recorded in the range
    cross->UnlockArchive(nullptr, 0);
    return answer;
  }
  if (FAILED(answer.hr)) return answer;
  int64_t first = 0, last = 0;
  // Reads the rows at most once, however often it is called, and leaves the clips in the answer so
  // that the GUI thread can show them.
  auto extent = [&] {
    if (!answer.read) {
      answer.read = true;
      ReadRows(rows, start, end, &answer.clips);
    }
    return ExtentOf(answer.clips, &first, &last);
  };
  // Outside what the rows showed: read again, since a recording still being written has grown
  // since (a moment clicked in its last seconds plays from there, not from the first recording).
  if (outside && extent() && (cursor < first || cursor > last)) {
    // Still outside after the new read. If the rows showed clips up to 12:00:05, the click was at
    // 12:00:08 and the read now reaches 12:00:10, this is skipped and the cursor is kept.
    answer.moved = true;
    answer.to = cursor = first;
  }
  answer.hr = cross->Play(cursor, nullptr, 0);
  if (answer.hr == S_FALSE && extent()) {
    answer.moved = true;
    answer.to = first;
    answer.hr = cross->Play(first, nullptr, 0);
  }
  answer.playing = SUCCEEDED(answer.hr);
  if (!answer.playing) {
    TRELO_TRACE(trace::kWarn, "play failed (0x%08x)", static_cast<unsigned>(answer.hr));
    // Gives back the lock taken above, since no playback is left to use it.
    cross->UnlockArchive(nullptr, 0);
  }
  return answer;
}

CTimeBarControl::SeekAnswer CTimeBarControl::PlayFrom(ICrossChannelControl* cross, const RowQueries& rows,
                                                      const std::vector<uint16_t>& channels, int64_t start, int64_t end,
                                                      int64_t cursor) {
  SeekAnswer answer;
  ChannelArg list(channels);
  answer.hr = cross->LockArchive(start, end, list.data(), list.count());
  if (FAILED(answer.hr)) return answer;
  answer.hr = cross->Play(cursor, list.data(), list.count());
  // Success and failure both end here; S_FALSE alone leads on to the search for a recording
  // nearby.
  if (answer.hr != S_FALSE) return answer;
  // Outside everything recorded: the lock has already stopped every channel, and a playback
  // left so would stay silent through the next Play. It goes on from the nearest recording
  // instead: the first one for a moment before them, the last one for a moment after.
  answer.read = true;
  ReadRows(rows, start, end, &answer.clips);
  // Without any recording the result stays S_FALSE, which FAILED does not count as an error.
  if (!NearestIn(answer.clips, cursor, &answer.to)) return answer;
  answer.moved = true;
  answer.hr = cross->Play(answer.to, list.data(), list.count());
  return answer;
}

void CTimeBarControl::ShowSeek(const SeekAnswer& answer) {
  if (answer.read) {
    std::array<bool, kRowCount> read{};
    read.fill(true);
    TakeRows(Queries(), answer.clips, read);
  }
  // Has no effect while the operator is dragging the playhead, because SetCurrentTime ignores it
  // then.
  if (answer.moved) SetCurrentTime(answer.to);
}

// Searches the full range, not just the visible part, and refreshes the rows with what it read. It
// queries on the calling thread.
bool CTimeBarControl::NearestRecording(int64_t t, int64_t* to) {
  const RowQueries asked = Queries();
  RowClipLists clips;
  TakeRows(asked, clips, ReadRows(asked, scale_.FullStart(), scale_.FullEnd(), &clips));
  return NearestIn(clips, t, to);
}

bool CTimeBarControl::OnCursor(const QPoint& p) const {
  const int half = playhead_.width() / 2;
  return p.x() >= cursorX_ - half && p.x() <= cursorX_ + half && p.y() >= 0 && p.y() < playhead_.height();
}

void CTimeBarControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(gui::theme::kPanel));
  const int left = scale_.ScaleLeft(), right = scale_.ScaleRight();
  const int64_t vs = scale_.VisibleStart(), ve = scale_.VisibleEnd();

  // Labels under the rows.
  QFont font = gui::ClientFont("Times New Roman", 9);
  p.setFont(font);
  p.setPen(QColor::fromRgba(gui::theme::kTextDim));
  for (int64_t t : scale_.Labels()) {
    // The label is centred under its tick in a box 100 wide: x = 300 gives 250 to 350.
    const int x = scale_.XOf(t);
    p.drawText(QRect(x - 50, 144, 100, 24), Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(LabelText(t)));
  }

  const auto ticks = scale_.Ticks();
  for (int i = 0; i < kRowCount; ++i) {
    const Row& r = rows_[i];
    const int y = kRowTop + kRowPitch * i;
    const bool bound = r.channel >= 0;
    // The pictures of successive rows are two ids apart, so the third row uses the first row's id
    // plus 4.
    p.drawImage(28, y + 4, gui::LoadPngImage(bound ? pic::kTimeRow1Bound + 2 * i : pic::kTimeRow1Empty + 2 * i));
    QLinearGradient g(0, y + 3, 0, y + 18);
    g.setColorAt(0, QColor::fromRgba(bound ? 0xFF434343 : gui::theme::kField));
    g.setColorAt(1, QColor::fromRgba(bound ? 0xFF595959 : gui::theme::kFace));
    p.fillRect(QRect(left + 1, y + 4, right - left - 1, bound ? 13 : 12), g);
    p.setPen(QColor::fromRgba(bound ? 0xFF2F2F2F : gui::theme::kFrame));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(left, y + 3, right - left, 14));
    if (bound) {
      for (const clip_t& c : r.clips) {
        if (c.nEndTime <= vs || c.nCreationTime >= ve) continue;
        // Clips reaching beyond the visible part are cut to the inside of the frame, so they do
        // not paint over its border.
        int x1 = std::max(scale_.XOf(c.nCreationTime), left + 1);
        int x2 = std::max(scale_.XOf(c.nEndTime), left + 1);
        x1 = std::min(x1, right - 1);
        x2 = std::min(x2, right - 1);
        // At least one pixel wide, so that a short recording does not vanish when zoomed out.
        p.fillRect(QRect(x1, y + 4, std::max(1, x2 - x1), 13), QColor::fromRgba(SpanColour(c.nInfo)));
      }
    }
    p.setPen(QColor::fromRgba(bound ? 0xFFD1D1D1 : 0xFF7F7F7F));
    // Drawn after the clips so that the ticks stay visible on top of them.
    for (const auto& tick : ticks) {
      const int x = scale_.XOf(tick.time);
      if (x < left || x > right) continue;
      p.drawLine(x, y + 3, x, y + 3 + tick.height);
    }
  }
  // Last, so that the playhead lies over all rows; it is left out when its x is outside the scale.
  if (cursorX_ >= left && cursorX_ <= right) p.drawImage(cursorX_ - playhead_.width() / 2, 0, playhead_);
}

void CTimeBarControl::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPoint p = e->position().toPoint();
  HidePreview();
  // The playhead is tested first, since it lies over the scale and a press there would otherwise
  // begin a pan.
  if (OnCursor(p)) {
    draggingCursor_ = true;
    setCursor(Qt::SizeHorCursor);
    return;
  }
  if (p.x() >= scale_.ScaleLeft() && p.x() <= scale_.ScaleRight()) {
    // A press on the scale may become a pan or remain a click; mouseReleaseEvent decides by
    // comparing with pressPoint_.
    panning_ = true;
    pressPoint_ = p;
    pressVisibleStart_ = scale_.VisibleStart();
  }
}

void CTimeBarControl::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  // Outside the scale a drag is held, not ended: the flags stay set and it goes on when the
  // pointer returns.
  if (p.x() < 0 || p.y() < 0 || p.x() < scale_.ScaleLeft() || p.x() > scale_.ScaleRight()) {
    HidePreview();
    if (!draggingCursor_ && !panning_) unsetCursor();
    return;
  }
  const bool down = e->buttons() & Qt::LeftButton;
  if (draggingCursor_ && down) {
    SetCursorX(p.x());
    return;
  }
  if (panning_ && down) {
    // Measured from the press and not from the last move, so rounding does not add up. Dragging to
    // the right makes dx positive and the visible start earlier.
    const int dx = std::clamp(p.x(), scale_.ScaleLeft(), scale_.ScaleRight()) - pressPoint_.x();
    const int64_t start =
        pressVisibleStart_ - static_cast<int64_t>(dx / scale_.ScaleWidth() * static_cast<double>(scale_.VisibleSpan()));
    scale_.PanTo(start);
    UpdateCursorX();
    update();
    return;
  }
  if (Busy())
    setCursor(Qt::BusyCursor);
  else if (OnCursor(p))
    setCursor(Qt::SizeHorCursor);
  else if (scale_.VisibleSpan() != scale_.FullSpan())
    setCursor(Qt::OpenHandCursor);
  else
    unsetCursor();
  UpdatePreview(p);
}

void CTimeBarControl::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPoint p = e->position().toPoint();
  // Worked out before the flags are cleared. A press released on the same pixel is a click and
  // moves the cursor there; a pan that ends elsewhere does not seek.
  const bool seek = (panning_ && p == pressPoint_) || draggingCursor_;
  if (panning_ && p == pressPoint_) SetCursorX(p.x());
  draggingCursor_ = false;
  panning_ = false;
  // Before SeekAside, which may set the busy cursor; in the other order it would be removed at
  // once.
  unsetCursor();
  if (seek) SeekAside({});
}

void CTimeBarControl::leaveEvent(QEvent*) { HidePreview(); }

// Shows a still of the clip under the pointer, while stopped or paused. Over a gap between clips
// or an unbound row the popup is hidden.
void CTimeBarControl::UpdatePreview(const QPoint& p) {
  const playback_state_t st = State();
  const int row = RowAt(p.y());
  // A still needs the synchronized playback a seek under way holds: none meanwhile.
  if (panning_ || Busy() || (st != ps_stop && st != ps_pause) || row < 0 || rows_[row].channel < 0) {
    HidePreview();
    return;
  }
  const int64_t t = scale_.TimeAt(p.x());
  for (const clip_t& c : rows_[row].clips) {
    // The end does not belong to a clip, so where two clips touch, the later one is shown.
    if (t < c.nCreationTime || t >= c.nEndTime) continue;
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    // Keeps the popup off the pointer: x = 100 puts it at 140, to the right, and x = 300 puts it
    // at 100, where its 160 pixels end 40 short of the pointer.
    const int px = p.x() < 201 ? p.x() + 40 : p.x() - 200;
    preview_->move(origin.x() + px, origin.y() + 40);
    preview_->show();
    // ShowPreview takes a non-const pointer, so it gets a copy and the row's own clip is not
    // exposed to changes.
    clip_t clip = c;
    if (cross_) cross_->ShowPreview(static_cast<uint32_t>(row), &clip, t);
    return;
  }
  HidePreview();
}

void CTimeBarControl::HidePreview() {
  if (preview_ && preview_->isVisible()) preview_->hide();
}

}  // namespace playback
