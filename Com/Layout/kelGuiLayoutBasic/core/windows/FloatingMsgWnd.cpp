/*
 * Slides small message windows up from the bottom right corner of the primary screen, holds them
 * for a time and slides them out again. The manager keeps one queue entry per message under lock_,
 * while the windows are made and animated on the GUI thread, to which calls from workers are
 * passed on. A window that has ended reports to the manager, which marks its entry finished and
 * signals the worker; Execute then removes entries whose window handle no longer exists. Init must
 * come before Show, which otherwise returns -1.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/windows/FloatingMsgWnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <thread>

#include "platform/gui/color_qt.h"
#include "platform/gui/fonts.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "platform/win/gui_thread.h"
#include "platform/win/ticks.h"
#include "platform/win/trace.h"
#include "platform/win/window.h"

namespace __FloatingMsgWnd {

namespace {

constexpr int kTickMs = 20;
constexpr qint64 kSlideMs = 200;  // ten ticks

// A COLORREF holds blue, green, red from the high byte down, so 0x0000FF is red. alpha is divided
// by 255 for the window opacity: 216 gives about 0.85.
struct KindLook {
  COLORREF fill;
  QStyle::StandardPixmap icon;
  int alpha;
};

KindLook LookOf(int32_t kind) {
  switch (kind) {
    case 0: return {0xFFA151, QStyle::SP_MessageBoxInformation, 216};
    case 1: return {0xFF40FF, QStyle::SP_MessageBoxWarning, 196};
    case 2: return {0x0000FF, QStyle::SP_MessageBoxCritical, 196};
    // An unknown kind looks like kind 0 but is a little more transparent.
    default: return {0xFFA151, QStyle::SP_MessageBoxInformation, 196};
  }
}

// The three system icons, loaded once, 24 x 24.
const QPixmap& IconOf(QStyle::StandardPixmap which) {
  static QPixmap info, warn, error;
  QPixmap& p = which == QStyle::SP_MessageBoxWarning ? warn : which == QStyle::SP_MessageBoxCritical ? error : info;
  // A pixmap that is still null is tried again at the next call.
  if (p.isNull() && QApplication::style()) p = QApplication::style()->standardIcon(which).pixmap(24, 24);
  return p;
}

}  // namespace

// One message: its slide animation and its painting.
class CFloatingMsgWnd final : public QWidget {
 public:
  // Must run on the GUI thread. The window stays hidden until the first tick shows it.
  CFloatingMsgWnd(CFloatingMsgWndMgr* mgr, int64_t id, const ShowRequest& request, bool topmost)
      : QWidget(nullptr,
                Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                    (topmost ? Qt::WindowStaysOnTopHint : Qt::WindowFlags())),
        mgr_(mgr),
        id_(id),
        request_(request) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("floatingMessage%1").arg(id));
    // The handle handles no messages; it lives as long as the widget, and the manager's sweep uses
    // it to see whether the window is gone.
    hwnd_ = win::CreateObjectWindow(this, [](MSG&) -> LRESULT { return 0; });
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desk = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    // x + width is one past the last pixel; QRect::right() would be one less and leave a gap.
    const int right = desk.x() + desk.width();
    const int bottom = desk.y() + desk.height();
    start_ = QRect(right - CFloatingMsgWndMgr::kWidth, bottom, CFloatingMsgWndMgr::kWidth, CFloatingMsgWndMgr::kHeight);
    shown_ = QRect(right - CFloatingMsgWndMgr::kWidth, bottom - CFloatingMsgWndMgr::kHeight, CFloatingMsgWndMgr::kWidth,
                   CFloatingMsgWndMgr::kHeight);
    current_ = start_;
    const KindLook look = LookOf(request.kind);
    fill_ = gui::ToQColor(look.fill);
    icon_ = IconOf(look.icon);
    setWindowOpacity(look.alpha / 255.0);
    setGeometry(start_);
    timer_.setInterval(kTickMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    // States: 1 sliding in, 2 showing, 3 sliding out, 4 ended. The clock starts before the timer
    // so that the first tick reads a valid time.
    state_ = 1;
    phase_.start();
    timer_.start();
  }
  ~CFloatingMsgWnd() override {
    if (hwnd_) DestroyWindow(hwnd_);
  }

  HWND Handle() const { return hwnd_; }
  int State() const { return state_; }

  // Closed by key: slides out from where it is; a window already sliding out goes on.
  void SlideOut() {
    if (state_ == 1 || state_ == 2) StartSlideOut();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), fill_);
    p.setPen(gui::ToQColorArgb(gui::theme::kHighlightText));
    p.setFont(mgr_->TitleFont());
    // The text starts at 36, to the right of the icon, which covers 4 to 27.
    p.drawText(QRect(36, 2, 410 - 36, 30), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               QString::fromStdU16String(request_.title));
    if (!icon_.isNull()) p.drawPixmap(4, 4, 24, 24, icon_);
    p.setFont(mgr_->TextFont());
    p.drawText(QRect(10, 34, 400, height() - 34), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QString::fromStdU16String(request_.text));
    p.setPen(QPen(gui::ToQColorArgb(gui::theme::kHighlightText), 2));
    p.drawLine(10, 32, 410, 32);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) Click();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::RightButton) Click();
  }

 private:
  void Click() {
    if (!request_.clickable) return;
    // A negative displayMs means no time limit, so the click itself starts the slide out.
    // Otherwise the click is only noted and takes effect in state 2; a window still sliding in
    // finishes that first.
    if (request_.displayMs < 0) {
      if (state_ != 3 && state_ != 4) StartSlideOut();
    } else {
      clickedEnd_ = true;  // the showing ends at the next tick
    }
    clicked_ = true;
  }

  void Tick() {
    const int before = state_;
    TickState();
    if (state_ != before)
      TRELO_TRACE(trace::kDebug, "floating message %lld: state %d -> %d", static_cast<long long>(id_), before, state_);
  }

  // The slides and the display time follow the clock, not the number of ticks, so a
  // busy GUI thread neither stretches a message's life nor its movement.
  void TickState() {
    const qint64 now = phase_.elapsed();
    switch (state_) {
      case 1: {
        if (steps_ == 0) {
          current_ = start_;
          show();
        }
        ++steps_;
        // The distance is negative, so the window rises: with a height of 100, 50 ms give 50 *
        // -100 / 200 = -25. The cap at kSlideMs keeps a late tick from overshooting.
        const int moved = static_cast<int>(std::min<qint64>(now, kSlideMs) * (shown_.top() - start_.top()) / kSlideMs);
        current_ = start_.translated(0, moved);
        if (now >= kSlideMs) {
          current_ = shown_;
          state_ = 2;
          // The display time counts from the end of the slide, not from its start.
          phase_.restart();
        }
        setGeometry(current_);
        break;
      }
      case 2:
        // A displayMs of 0 ends the showing at the first tick here; a negative one leaves the end
        // to a click or CloseByKey.
        if (request_.displayMs >= 0 && (now >= request_.displayMs || clickedEnd_)) StartSlideOut();
        break;
      case 3: {
        ++steps_;
        const int moved = static_cast<int>(std::min<qint64>(now, kSlideMs) * (start_.top() - shown_.top()) / kSlideMs);
        current_ = shown_.translated(0, moved);
        if (now >= kSlideMs) {
          hide();
          state_ = 4;
        } else {
          setGeometry(current_);
        }
        break;
      }
      case 4:
      default:
        timer_.stop();
        // Reported while the window still exists. The entry stays queued until the destructor has
        // destroyed the handle.
        mgr_->OnWndEvent(id_, 1, clicked_ ? 1 : 0);
        close();  // deletes the window (WA_DeleteOnClose)
        break;
    }
  }

  void StartSlideOut() {
    steps_ = 0;
    state_ = 3;
    phase_.restart();
  }

  // Not owned. The window takes its fonts from the manager and reports its end to it, so the
  // manager must outlive it.
  CFloatingMsgWndMgr* mgr_;
  int64_t id_;
  ShowRequest request_;
  HWND hwnd_ = nullptr;
  QRect start_, shown_, current_;
  int state_ = 0;
  // Only the value 0 in state 1 matters, to show the window once; positions come from phase_.
  int steps_ = 0;
  QElapsedTimer phase_;  // since the current state began
  bool clickedEnd_ = false;
  bool clicked_ = false;
  QColor fill_;
  QPixmap icon_;
  QTimer timer_;
};

// ---------------------------------------------------------------- manager

CFloatingMsgWndMgr::CFloatingMsgWndMgr() = default;

CFloatingMsgWndMgr::~CFloatingMsgWndMgr() {
  // Ends the wait in Execute, so that stopping the worker need not sit out a poll interval. The
  // worker stops before the queue is emptied.
  stopPolling_.Set();
  StopWorker();
  CloseAll();
}

void CFloatingMsgWndMgr::Init(HWND parent, HWND restore, bool topmost) {
  titleFont_ = gui::ClientFont(QStringLiteral("Arial"), gui::Pixels{28}, QFont::Bold);
  titleFont_.setStyleStrategy(QFont::PreferAntialias);
  textFont_ = gui::ClientFont(QStringLiteral("Arial"), gui::Pixels{18}, QFont::Bold);
  textFont_.setStyleStrategy(QFont::PreferAntialias);
  {
    std::lock_guard<std::recursive_mutex> l(lock_);
    parent_ = parent;
    restore_ = restore;
    topmost_ = topmost;
  }
  if (!IsStarted()) StartWorker(5);
  // Set last, since Show accepts messages from here on and their windows need the fonts.
  ready_ = true;
}

int64_t CFloatingMsgWndMgr::NextId() {
  ++counter_;
  // Ids stay below 0xFFFFFFFF: after 0xFFFFFFFE comes kFirstId again. The caller holds lock_.
  if (counter_ >= 0xFFFFFFFFll) counter_ = kFirstId;
  return counter_;
}

// The pointer is good only while the caller holds lock_, as an erase may move or destroy the
// entry.
CFloatingMsgWndMgr::Entry* CFloatingMsgWndMgr::FindEntry(int64_t id) {
  for (Entry& e : queue_)
    if (e.id == id) return &e;
  return nullptr;
}

int64_t CFloatingMsgWndMgr::Show(const ShowRequest& request) {
  if (!ready_ || !QCoreApplication::instance()) return -1;
  int64_t id;
  {
    std::lock_guard<std::recursive_mutex> l(lock_);
    // Test and insertion share one lock, so two threads cannot both queue the same key. IsShown
    // locks again, which needs the recursive mutex. Messages with key 0 are not limited.
    if (request.key != 0 && IsShown(request.key)) return -1;
    id = NextId();
    Entry e;
    e.id = id;
    e.key = request.key;
    queue_.push_back(e);
  }
  if (win::IsGuiThread()) {
    if (!CreateWindowFor(id, request)) {
      std::lock_guard<std::recursive_mutex> l(lock_);
      // Searched anew by id, because the queue may have changed while the lock was released.
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->id == id) {
          queue_.erase(it);
          break;
        }
      }
      return -1;
    }
    return id;
  }
  // From a worker: the window is made on the GUI thread; a failure there marks the
  // entry finished and the sweep removes it.
  win::RunOnGui([this, id, request] {
    if (!CreateWindowFor(id, request)) MarkFinished(id);
  });
  // The window may not exist yet, and a later failure to make it is not reported to the caller.
  return id;
}

// True means the entry is settled, not that a window exists. The lock is released while the window
// is built, so the entry is looked up a second time; if CloseAll emptied the queue in between, the
// new window is deleted.
bool CFloatingMsgWndMgr::CreateWindowFor(int64_t id, const ShowRequest& request) {
  bool topmost;
  {
    std::lock_guard<std::recursive_mutex> l(lock_);
    Entry* e = FindEntry(id);
    if (!e) return false;  // closed by CloseAll before the GUI thread came to it
    if (e->finished) {
      e->created = true;  // closed by key before it was shown: nothing to show
      SignalRequest();
      return true;
    }
    topmost = topmost_;
  }
  auto* w = new CFloatingMsgWnd(this, id, request, topmost);
  if (!w->Handle()) {
    delete w;
    return false;
  }
  std::lock_guard<std::recursive_mutex> l(lock_);
  Entry* e = FindEntry(id);
  if (!e) {
    delete w;
    return false;
  }
  e->window = w;
  e->hwnd = w->Handle();
  e->created = true;
  return true;
}

int64_t CFloatingMsgWndMgr::ShowString(const char16_t* title, uint32_t stringId, int32_t kind, int32_t displayMs,
                                       int64_t key, bool clickable) {
  ShowRequest r;
  r.title = title ? title : u"";
  r.text = gui::LoadStringU16(stringId, "kelGuiLayoutBasic");
  r.kind = kind;
  r.displayMs = displayMs;
  r.key = key;
  r.clickable = clickable;
  return Show(r);
}

// Entries are only marked here and leave the queue in the sweep. Key 0 matches the messages shown
// without a key.
void CFloatingMsgWndMgr::CloseByKey(int64_t key) {
  std::lock_guard<std::recursive_mutex> l(lock_);
  const uint64_t now = GetTickCount64();
  for (Entry& e : queue_) {
    if (e.finished || e.key != key) continue;
    e.finished = true;
    e.finishTick = now;
    if (!e.created) continue;  // its window will not be made
    if (win::IsGuiThread()) {
      if (e.window) e.window->SlideOut();
    } else {
      // A QPointer turns null if the window ends before the GUI thread gets to this call.
      QPointer<CFloatingMsgWnd> w = e.window;
      win::RunOnGui([w] {
        if (w) w->SlideOut();
      });
    }
  }
  SignalRequest();
}

int32_t CFloatingMsgWndMgr::IsShown(int64_t key) {
  if (key == 0) return 0;
  std::lock_guard<std::recursive_mutex> l(lock_);
  // Finished entries count until they are swept, so Show refuses a key while its old message is
  // still sliding out.
  for (const Entry& e : queue_)
    if (e.key == key) return 1;
  return 0;
}

size_t CFloatingMsgWndMgr::QueuedCount() {
  std::lock_guard<std::recursive_mutex> l(lock_);
  return queue_.size();
}

void CFloatingMsgWndMgr::CloseAll() {
  if (IsStarted()) ResetRequest();
  std::deque<Entry> entries;
  {
    std::lock_guard<std::recursive_mutex> l(lock_);
    // Taking the whole queue at once lets the windows be deleted without holding the lock. They
    // vanish without a slide and without reporting to OnWndEvent.
    entries.swap(queue_);
  }
  for (Entry& e : entries) {
    if (!e.window) continue;
    if (win::IsGuiThread()) {
      delete e.window.data();
    } else {
      QPointer<CFloatingMsgWnd> w = e.window;
      win::RunOnGui([w] { delete w.data(); });
    }
  }
}

void CFloatingMsgWndMgr::MarkFinished(int64_t id) {
  std::lock_guard<std::recursive_mutex> l(lock_);
  if (Entry* e = FindEntry(id)) {
    e->finished = true;
    e->finishTick = GetTickCount64();
    // Set even if no window was made: created with a null handle reads as gone in Execute, so the
    // entry can be removed.
    e->created = true;
  }
  SignalRequest();
}

void CFloatingMsgWndMgr::BringAllToTop() {
  std::lock_guard<std::recursive_mutex> l(lock_);
  for (Entry& e : queue_)
    if (e.window) e.window->raise();
}

void CFloatingMsgWndMgr::OnWndEvent(int64_t id, int32_t event, int32_t clicked) {
  if (event != 1) return;
  HWND restore;
  {
    std::lock_guard<std::recursive_mutex> l(lock_);
    restore = restore_;
  }
  // The handle was copied under the lock and may have been destroyed since, hence the IsWindow
  // test. A clicked message brings the top-level window around it back to the front.
  if (clicked && restore && IsWindow(restore)) {
    if (auto* w = qobject_cast<QWidget*>(win::ObjectOfWindow(restore))) {
      QWidget* top = w->window();
      top->showNormal();
      top->raise();
      top->activateWindow();
    }
  }
  MarkFinished(id);
}

HRESULT CFloatingMsgWndMgr::Execute(void*) {
  bool pending = false;
  {
    std::lock_guard<std::recursive_mutex> l(lock_);
    for (auto it = queue_.end(); it != queue_.begin();) {
      --it;
      if (!it->finished) continue;
      // An entry finished before its window was due stays pending until CreateWindowFor marks it
      // created.
      const bool gone = it->created && (!it->hwnd || !IsWindow(it->hwnd));
      if (gone) {
        // The walk runs backwards, so erase returns an entry already visited and the next step
        // moves on to an earlier one.
        it = queue_.erase(it);
      } else {
        pending = true;  // still sliding away, or not made yet
      }
    }
    // Reset under the lock that CloseByKey and MarkFinished hold while they mark and signal, so a
    // signal for an entry this sweep has not seen is not lost. While something is pending the
    // request stays set.
    if (!pending) ResetRequest();
  }
  // Look again a little later instead of at once: the window needs GUI time to end.
  if (pending) stopPolling_.Wait(kSweepPollMs);
  return S_OK;
}

}  // namespace __FloatingMsgWnd
