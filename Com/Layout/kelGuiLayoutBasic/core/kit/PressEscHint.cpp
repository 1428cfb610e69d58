/*
 * Shows a small hint window over the live view and hides it again by a timer or the Esc key. The
 * constructor builds and sizes the window and sets up the one-shot timer; Show then centres it,
 * raises it and starts the time.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/PressEscHint.h"

#include <QKeyEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/gui/color_qt.h"
#include "platform/gui/dialog_units.h"
#include "platform/gui/fonts.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "res/text_ids.h"

CCdzShowPressEsc::CCdzShowPressEsc(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("dlg416"));
  // Showing the hint must not take the keyboard focus from the window the user works in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  // It floats over the dark tiles: the panels' ground and text, not the light default.
  setAttribute(Qt::WA_StyledBackground);
  // A plain QWidget subclass paints the ground and border of a style sheet only with
  // WA_StyledBackground set above.
  setStyleSheet(QStringLiteral("#dlg416 { background: %1; border: 1px solid %2; } QLabel { color: %3; }")
                    .arg(gui::ToQColorArgb(gui::theme::kPanel).name(), gui::ToQColorArgb(gui::theme::kFrame).name(),
                         gui::ToQColorArgb(gui::theme::kText).name()));
  // 111 x 9 dialog units; the text may need more room in another language.
  const QRect r = gui::DialogRect(0, 0, 111, 9);
  text_ = new QLabel(gui::LoadString(txt::kPressEscHint, "kelGuiLayoutBasic"), this);
  text_->setObjectName(QStringLiteral("ctl-1"));
  text_->setAlignment(Qt::AlignCenter);
  // Named by its text, as window lists and screen readers show it.
  setWindowTitle(text_->text());
  text_->setFont(gui::ClientFont(QStringLiteral("Segoe UI Symbol"), gui::Pixels{16}));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 8, 16, 8);
  layout->addWidget(text_);
  setMinimumSize(r.size());
  // The 32 and 16 are the layout's margins on both sides, 16 + 16 across and 8 + 8 down, so a
  // longer text widens the window instead of being cut.
  resize(std::max(r.width(), text_->sizeHint().width() + 32), std::max(r.height(), text_->sizeHint().height() + 16));
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { hide(); });
}

// Uses the screen of the parent's top-level window, or the primary screen without one. With no
// screen at all the hint stays where it is.
void CCdzShowPressEsc::Centre() {
  QWidget* anchor = parentWidget() ? parentWidget()->window() : nullptr;
  const QScreen* screen = anchor && anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->geometry();
  move(area.center() - QPoint(width() / 2, height() / 2));
}

void CCdzShowPressEsc::Show(int flag, int ms) {
  if (flag) {
    // Centred at each showing, since the parent may have moved to another screen since the last
    // one.
    Centre();
    show();
    raise();
    // Starting a running timer restarts it, so a repeated call gives the hint its full time again.
    timer_.start(ms);
  } else {
    timer_.stop();
    hide();
  }
}

void CCdzShowPressEsc::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    // Stopped so that the old timeout cannot hide a hint shown again soon after.
    timer_.stop();
    hide();
    return;
  }
  QWidget::keyPressEvent(e);
}
