/*
 * Keeps one short-lived message window on screen for the whole process and takes it down again at
 * the next input. XBalloonMsgShow resolves the texts, chooses the balloon or plain form, builds
 * the window, records it in State() and then puts an event filter on the application. That filter,
 * the time-out and the next show all end in XBalloonMsgHide, which forgets the window first and
 * deletes it later. CBalloonTip sits on top and remembers a key, so that repeated calls for the
 * same object do not restart the balloon. The shared record has no lock, so everything here runs
 * on the GUI thread.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/BalloonMsg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPolygon>
#include <QRegion>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/registry/registry.h"
#include "platform/win/window.h"

namespace {

constexpr size_t kTitleMax = 498;
constexpr size_t kTextMax = 3998;
constexpr int kTail = 12;     // the balloon's tail, towards its point
constexpr int kPadding = 10;
constexpr int kMaxWidth = 360;

// A missing key or a missing value counts as allowed; a stored 0 is what turns balloons off. The
// setting is read again for each message, so a change takes effect with the next one.
bool BalloonsAllowed() {
  auto key = reg::Key::Open(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced");
  if (!key) return true;
  const auto v = key->GetDword("EnableBalloonTips");
  return !v || *v != 0;
}

class BalloonWindow;

// The one balloon of the process and the filter that closes it.
struct BalloonState {
  // Clears itself if the window is destroyed by something other than XBalloonMsgHide, so the other
  // functions can test it without keeping a dangling pointer.
  QPointer<BalloonWindow> window;
  // Stays null when the caller did not ask for focus watching; the filter's comparison with the
  // watched object then never matches.
  QPointer<QWidget> parent;
  HWND handle = nullptr;
  // Keeps its last value after a hide, which is why XBalloonMsgIsBalloon tests the window first.
  bool balloon = false;
};
BalloonState& State() {
  static BalloonState s;
  return s;
}

class BalloonWindow final : public QWidget {
 public:
  BalloonWindow(QString title, QString text, int icon, bool balloon, QPoint tip)
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
        title_(std::move(title)),
        text_(std::move(text)),
        balloon_(balloon) {
    // Activating the tip would take the focus from the watched window, and that focus loss would
    // close the tip at once.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, balloon_);
    setObjectName(QStringLiteral("XBalloonMsg"));
    // An icon number outside 1 to 3 leaves icon_ null, and a null icon takes no room in the title
    // line.
    if (icon >= kBalloonInfo && icon <= kBalloonError && QApplication::style()) {
      const QStyle::StandardPixmap which = icon == kBalloonInfo      ? QStyle::SP_MessageBoxInformation
                                           : icon == kBalloonWarning ? QStyle::SP_MessageBoxWarning
                                                                     : QStyle::SP_MessageBoxCritical;
      icon_ = QApplication::style()->standardIcon(which).pixmap(16, 16);
    }
    titleFont_ = font();
    titleFont_.setBold(true);
    const QFontMetrics tm(titleFont_), fm(font());
    // The text wraps at kMaxWidth; the height of 10000 just gives the measurement room to grow
    // downwards.
    const QRect textBox = fm.boundingRect(QRect(0, 0, kMaxWidth, 10000), Qt::TextWordWrap, text_);
    // The title is not wrapped, so a long one can make the window wider than kMaxWidth. 22 is the
    // 16-pixel icon plus a gap of 6, the same step paintEvent takes. Without a title the icon is
    // neither measured nor drawn.
    const int titleWidth = title_.isEmpty() ? 0 : tm.horizontalAdvance(title_) + (icon_.isNull() ? 0 : 22);
    const int w = std::max(textBox.width(), titleWidth) + 2 * kPadding;
    const int titleHeight = title_.isEmpty() ? 0 : tm.height() + 4;
    body_ = QRect(0, balloon_ ? kTail : 0, w, titleHeight + textBox.height() + 2 * kPadding);
    // QRect::bottom() is the last row inside the rectangle, hence the 1. A body 60 high below the
    // tail of 12 has its bottom at 71 and needs a window 72 high. The size must be set before
    // Outline() is used for the mask, as Outline() reads width().
    resize(w, body_.bottom() + 1);
    // The point is the tail's tip (balloon) or the tip's top-left corner.
    move(balloon_ ? tip - QPoint(std::min(24, w / 2), 0) : tip);
    // Without a compositing window manager a translucent window's corners come out black: the
    // window itself takes the balloon's shape.
    if (balloon_) setMask(QRegion(Outline().toFillPolygon().toPolygon()));
    handle_ = win::CreateObjectWindow(this, [](MSG&) -> LRESULT { return 0; });
  }
  // Runs from deleteLater, so the native handle lives on for a moment after XBalloonMsgHide has
  // dropped it from the record.
  ~BalloonWindow() override {
    if (handle_) DestroyWindow(handle_);
  }
  HWND Handle() const { return handle_; }

 protected:
  // The balloon's body with rounded corners and its tail.
  QPainterPath Outline() const {
    QPainterPath path;
    // The half-pixel inset puts the one-pixel outline on pixel centres, so it stays sharp and
    // inside the window.
    path.addRoundedRect(QRectF(body_).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // Must match the offset the constructor subtracts when it moves the window; otherwise the
    // tail's tip misses the requested point.
    const int x = std::min(24, width() / 2);
    QPainterPath tail;
    tail.moveTo(x, 0);
    // The base reaches one pixel into the body, so united() merges the two shapes and no line is
    // drawn between tail and body.
    tail.lineTo(x - 6, kTail + 1);
    tail.lineTo(x + 10, kTail + 1);
    tail.closeSubpath();
    return path.united(tail);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, balloon_);
    const QColor fill = palette().color(QPalette::ToolTipBase);
    p.setPen(palette().color(QPalette::ToolTipText));
    if (balloon_) {
      const QPainterPath path = Outline();
      p.fillPath(path, fill);
      p.drawPath(path);
    } else {
      p.fillRect(rect(), fill);
      // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so the right
      // and bottom edges are pulled in to stay visible.
      p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    // These steps repeat the constructor's measurements (padding, title height plus 4, icon step
    // 22); a change in one place needs the same change in the other, or the text is cut off.
    int y = body_.top() + kPadding;
    int x = body_.left() + kPadding;
    if (!title_.isEmpty()) {
      if (!icon_.isNull()) {
        p.drawPixmap(x, y, icon_);
        x += 22;
      }
      p.setFont(titleFont_);
      p.drawText(QRect(x, y, width(), QFontMetrics(titleFont_).height()), Qt::AlignLeft | Qt::AlignTop, title_);
      y += QFontMetrics(titleFont_).height() + 4;
    }
    p.setFont(font());
    p.drawText(QRect(body_.left() + kPadding, y, body_.width() - 2 * kPadding, body_.bottom() - y),
               Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
  }

 private:
  QString title_, text_;
  bool balloon_;
  QPixmap icon_;
  QFont titleFont_;
  QRect body_;
  HWND handle_ = nullptr;
};

// Closes the balloon on the keys, clicks and focus changes that dismiss it.
class Dismisser final : public QObject {
 public:
  // Installed on the application, so it sees events for every object before they are delivered.
  // Returning true uses the event up; returning false lets it go on to its target.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (!State().window) return false;
    switch (e->type()) {
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(e)->key();
        switch (key) {
          case Qt::Key_Shift:
          case Qt::Key_Control:
          case Qt::Key_Alt:
          case Qt::Key_Meta:
            return false;
          case Qt::Key_Tab:
          case Qt::Key_Backtab:
          case Qt::Key_Return:
          case Qt::Key_Enter:
          case Qt::Key_Escape:
          case Qt::Key_Left:
          case Qt::Key_Right:
          case Qt::Key_Up:
          case Qt::Key_Down:
            XBalloonMsgHide();
            return true;
          default:
            if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
              XBalloonMsgHide();
              return true;
            }
            // The key goes on to its window; the balloon goes after it.
            QTimer::singleShot(0, [] { XBalloonMsgHide(); });
            return false;
        }
      }
      case QEvent::MouseButtonPress:
      case QEvent::NonClientAreaMouseButtonPress:
      case QEvent::Wheel:
        QTimer::singleShot(0, [] { XBalloonMsgHide(); });
        return false;
      case QEvent::WindowDeactivate:
      case QEvent::FocusOut:
        // Matches the watched widget itself, so a focus change between its child widgets leaves
        // the balloon open.
        if (watched == State().parent.data()) QTimer::singleShot(0, [] { XBalloonMsgHide(); });
        return false;
      default:
        return false;
    }
  }
};

// Created at first use and never deleted, so the filter stays valid for as long as the application
// may call it.
Dismisser& TheDismisser() {
  static Dismisser* d = new Dismisser();
  return *d;
}

}  // namespace

// Looks up or copies the text and cuts it at the position U16CutPoint gives for maxChars, counted
// in UTF-16 units.
std::u16string BalloonText::Resolve(size_t maxChars) const {
  std::u16string t = byId ? layout::TextU16(id) : text;
  return t.substr(0, text::U16CutPoint(t, maxChars));
}

// A missing widget returns before anything is touched, so an open balloon stays. An empty text
// returns after the hide, so such a call closes the open balloon and shows none.
HWND XBalloonMsgShow(const BalloonText& title, const BalloonText& textSource, QWidget* anchor, QWidget* parent,
                     int32_t icon, bool balloon, int32_t timeoutSeconds, const RECT* anchorRect, bool watchParent) {
  if (!anchor || !parent || !QApplication::instance()) return nullptr;
  XBalloonMsgHide();
  const std::u16string text = textSource.Resolve(kTextMax);
  if (text.empty()) return nullptr;
  const std::u16string heading = title.Resolve(kTitleMax);
  const bool asBalloon = balloon && BalloonsAllowed();
  QPoint tip;
  if (anchorRect) {
    // Just the left and top of the rectangle are used; its right and bottom have no influence.
    tip = anchor->mapToGlobal(QPoint(anchorRect->left, anchorRect->top));
  } else {
    const QRect r(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    tip = asBalloon ? r.center() : r.bottomLeft();
  }
  auto* w = new BalloonWindow(QString::fromStdU16String(heading), QString::fromStdU16String(text), icon, asBalloon,
                              tip);
  BalloonState& s = State();
  s.window = w;
  s.parent = watchParent ? parent : nullptr;
  s.handle = w->Handle();
  s.balloon = asBalloon;
  QApplication::instance()->installEventFilter(&TheDismisser());
  // Zero or a negative time-out starts no timer, and the balloon then waits for input or a focus
  // change.
  if (timeoutSeconds > 0) {
    QPointer<BalloonWindow> shown = w;
    // The window is the timer's context, so the call is dropped when the window is destroyed. The
    // test inside covers a window already hidden but not yet deleted, whose time-out must not
    // close its successor.
    QTimer::singleShot(timeoutSeconds * 1000, w, [shown] {
      if (shown && State().window == shown) XBalloonMsgHide();
    });
  }
  w->show();
  return s.handle;
}

// May be called when nothing is shown and more than once in a row, as several queued timers can do
// after one click.
void XBalloonMsgHide() {
  BalloonState& s = State();
  if (QApplication::instance()) QApplication::instance()->removeEventFilter(&TheDismisser());
  if (s.window) {
    BalloonWindow* w = s.window.data();
    // The record is emptied before the window is hidden, so code reached through hide() already
    // finds no balloon.
    s.window = nullptr;
    w->hide();
    // The call can come from inside event delivery, where deleting the window at once could pull
    // it from under Qt.
    w->deleteLater();
  }
  s.parent = nullptr;
  s.handle = nullptr;
}

QWidget* XBalloonMsgWindow() { return State().window.data(); }
bool XBalloonMsgIsBalloon() { return State().window && State().balloon; }

// Leaves the remembered key alone; Clear() is what resets everything.
void CBalloonTip::Init(QWidget* owner, int32_t timeoutSeconds, int32_t icon, bool balloon) {
  owner_ = owner;
  timeout_ = timeoutSeconds;
  icon_ = icon;
  balloon_ = balloon;
}

// The key is remembered even after input has closed the balloon, so the same object stays quiet
// until Hide or Clear. A fresh helper holds 0 and 0, so that pair counts as no key and shows
// nothing, while 0 and 5 is a valid key.
void CBalloonTip::Show(int32_t a, int32_t b, const std::u16string& title, const std::u16string& text, POINT at) {
  if (a == keyA_ && b == keyB_) return;
  keyA_ = a;
  keyB_ = b;
  const RECT r{at.x, at.y, at.x + 10, at.y + 10};
  XBalloonMsgShow(BalloonText::Text(title), BalloonText::Text(text), owner_, owner_, icon_, balloon_, timeout_, &r,
                  true);
}

// Without a key it does nothing, so a balloon that another caller has put up is left alone.
void CBalloonTip::Hide() {
  if (!HasKey()) return;
  keyA_ = keyB_ = 0;
  XBalloonMsgHide();
}
