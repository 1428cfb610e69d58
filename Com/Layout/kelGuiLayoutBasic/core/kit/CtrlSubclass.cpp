#include "Com/Layout/kelGuiLayoutBasic/core/kit/CtrlSubclass.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScreen>
#include <algorithm>
#include <limits>

#include "platform/gui/cursor.h"
#include "platform/win/messages.h"

// ---------------------------------------------------------------- CStatic2

void CStatic2::OnAttached() {
  Widget()->setAutoFillBackground(false);
  Widget()->setAttribute(Qt::WA_NoSystemBackground);
}

// ---------------------------------------------------------------- CComBox2

bool CComBox2::OnEvent(QEvent* event) {
  if (event->type() != QEvent::Wheel) return false;
  if (target_) {
    auto* w = static_cast<QWheelEvent*>(event);
    const QPointF at = target_->mapFromGlobal(w->globalPosition());
    QCoreApplication::postEvent(target_, new QWheelEvent(at, w->globalPosition(), w->pixelDelta(), w->angleDelta(),
                                                         w->buttons(), w->modifiers(), w->phase(), w->inverted()));
  }
  event->accept();
  return true;
}

// ---------------------------------------------------------------- filtered edits

char16_t COsdEdit::Admit(char16_t c) {
  if (c == 8 || c == u'-' || c == u'/' || (c >= u'0' && c <= u':') || (c >= u'A' && c <= u'Z')) return c;
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  return 0;
}

bool CEditSkipSpecChar::Skips(char16_t c) {
  return (c >= 0x21 && c <= 0x2C) || c == 0x2E || c == 0x2F || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x5E) ||
         c == 0x60 || (c >= 0x7B && c <= 0x7E);
}

void CFilteredEdit::OnAttached() {
  QWidget* w = Widget();
  w->setAcceptDrops(false);
  w->setAttribute(Qt::WA_InputMethodEnabled, TakesComposedText());
}

bool CFilteredEdit::OnEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->matches(QKeySequence::Paste) ||
          (key->key() == Qt::Key_Insert && (key->modifiers() & Qt::ShiftModifier))) {
        return true;
      }
      const QString text = key->text();
      // Keys without a character (arrows, Delete, Home) and control characters other than
      // backspace (Enter, Ctrl+A) keep their editing meaning.
      if (text.isEmpty() || (text.size() == 1 && text[0].unicode() < 0x20 && text[0].unicode() != 8)) return false;
      if (text.size() == 1) {
        const char16_t c = text[0].unicode();
        const char16_t admitted = Filter(c);
        if (admitted == c) return false;
        if (admitted) {
          // The capital goes in as a key of its own, in the place of the small letter.
          QKeyEvent capital(QEvent::KeyPress, key->key(), key->modifiers(), QString(QChar(admitted)), key->isAutoRepeat());
          QCoreApplication::sendEvent(Widget(), &capital);
        }
      }
      return true;
    }
    case QEvent::ContextMenu: {
      auto* edit = qobject_cast<QLineEdit*>(Widget());
      if (!edit) return true;
      std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
      for (QAction* a : menu->actions())
        if (a->objectName() == QLatin1String("edit-paste")) menu->removeAction(a);
      menu->exec(static_cast<QContextMenuEvent*>(event)->globalPos());
      return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      event->ignore();
      return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      return static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton;  // X11's selection paste
    case QEvent::InputMethod: {
      if (!TakesComposedText()) return true;
      const QString composed = static_cast<QInputMethodEvent*>(event)->commitString();
      for (QChar c : composed)
        if (Filter(c.unicode()) != c.unicode()) return true;
      return false;
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------- CFirstPaintFocus

bool CFirstPaintFocus::Watch(QWidget* window, QWidget* first_field) {
  field_ = first_field;
  done_ = false;
  return SubclassWindow(window);
}

bool CFirstPaintFocus::OnEvent(QEvent* event) {
  if (event->type() == QEvent::Paint && !done_) {
    done_ = true;
    if (field_) field_->setFocus(Qt::OtherFocusReason);
  }
  return false;
}

// ---------------------------------------------------------------- CPopupMenuHelper

void CPopupMenuHelper::Create() {
  menu_ = std::make_unique<QMenu>();
  checked_ = 0;
}

void CPopupMenuHelper::AppendItem(int command, const QString& text) {
  if (!menu_) Create();
  QAction* a = menu_->addAction(text);
  a->setData(command);
  a->setCheckable(true);
}

void CPopupMenuHelper::Clear(bool destroy) {
  if (menu_) {
    const QList<QAction*> actions = menu_->actions();
    for (qsizetype i = actions.size() - 1; i >= 0; --i) {
      menu_->removeAction(actions[i]);
      delete actions[i];
    }
    if (destroy) menu_.reset();
  }
  checked_ = 0;
}

void CPopupMenuHelper::CheckItem(int position) {
  if (!menu_ || position == checked_) return;
  const QList<QAction*> actions = menu_->actions();
  if (checked_ >= 0 && checked_ < actions.size()) actions[checked_]->setChecked(false);
  if (position >= 0 && position < actions.size()) actions[position]->setChecked(true);
  checked_ = position;
}

void CPopupMenuHelper::Destroy() {
  Clear(true);
  menu_.reset();
}

void CPopupMenuHelper::ShowAt(int x, int y, HWND owner) {
  if (!menu_) return;
  QObject::disconnect(menu_.get(), &QMenu::triggered, nullptr, nullptr);
  QObject::connect(menu_.get(), &QMenu::triggered, menu_.get(),
                   [owner](QAction* a) { PostMessageW(owner, WM_COMMAND, MAKEWPARAM(a->data().toUInt(), 0), 0); });
  menu_->popup(QPoint(ClampPointToWorkArea(x, y), y));
}

// ---------------------------------------------------------------- points and the cursor

int ClampPointToWorkArea(int x, int y) {
  const QPoint point(x, y);
  if (QGuiApplication::screenAt(point)) return x;
  QScreen* nearest = nullptr;
  qint64 best = std::numeric_limits<qint64>::max();
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    const qint64 dx = x < g.left() ? g.left() - x : x > g.right() ? x - g.right() : 0;
    const qint64 dy = y < g.top() ? g.top() - y : y > g.bottom() ? y - g.bottom() : 0;
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      nearest = s;
    }
  }
  if (!nearest) return x;
  const QRect work = nearest->availableGeometry();
  return std::clamp(x, work.left(), work.right());  // the last column on the screen
}

void ReleaseCursorClip() { gui::ReleaseCursor(); }

bool ClipCursorToRect(const QRect& screen_rect) { return gui::ConfineCursor(screen_rect); }

bool ClipCursorToWindow(QWidget* window) {
  return window && gui::ConfineCursor(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
}
