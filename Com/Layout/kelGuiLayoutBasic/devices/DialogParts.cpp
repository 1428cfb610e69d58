#include "Com/Layout/kelGuiLayoutBasic/devices/DialogParts.h"

#include <QGuiApplication>
#include <QScreen>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraDetails.h"
#include "platform/gui/color.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/theme.h"

DialogButtons AddPictureButtons(QWidget* dialog, CWTLAdvButton& ok, UINT okPicture, CWTLAdvButton& cancel) {
  DialogButtons b;
  b.ok = new QPushButton(dialog);
  b.ok->setObjectName(DlgItemName(IDOK));
  b.cancel = new QPushButton(dialog);
  b.cancel->setObjectName(DlgItemName(IDCANCEL));
  const COLORREF ground = gui::ColorrefFromArgb(gui::theme::kGround);
  ok.SubclassDlgItem(dialog, okPicture, IDOK, ground);
  cancel.SubclassDlgItem(dialog, pic::kCancelButton, IDCANCEL, ground);
  return b;
}

CMsger* AddNoticeStrip(QWidget* dialog, int id) {
  auto* placeholder = new QWidget(dialog);
  placeholder->setObjectName(DlgItemName(id));
  auto* strip = new CMsger(gui::ColorrefFromArgb(gui::theme::kPanel), gui::ColorrefFromArgb(gui::theme::kBevelShadow),
                           gui::ColorrefFromArgb(gui::theme::kText), dialog);
  strip->Attach(placeholder);
  return strip;
}

CMsger* AddWindowStrip(QWidget* window, int id) {
  auto* strip = new CMsger(gui::ColorrefFromArgb(gui::theme::kPanel), gui::ColorrefFromArgb(gui::theme::kBevelShadow),
                           gui::ColorrefFromArgb(gui::theme::kText), window);
  strip->setObjectName(DlgItemName(id));
  strip->setGeometry(1, window->height() - 37, window->width() - 2, 36);
  strip->show();
  return strip;
}

void PaintSideMenuWindow(QPainter& p, const QRect& window, const QRect& menuColumn, const QRect& pageArea) {
  p.fillRect(window, QColor::fromRgba(gui::theme::kGround));
  FillVerticalGradient(p, window,
                       {QColor::fromRgba(gui::theme::kPanel), QColor::fromRgba(gui::theme::kGround),
                        QColor::fromRgba(gui::theme::kPanel)});
  // The menu's column and the page area stand apart from the window's face.
  p.fillRect(menuColumn, QColor::fromRgba(gui::theme::kPanel));
  p.setPen(QColor::fromRgba(gui::theme::kFrame));
  p.drawRect(pageArea.adjusted(-1, -1, 0, 0));
}

void CentreInWorkArea(QWidget* window, QWidget* reference) {
  const QScreen* screen = reference && reference->screen() ? reference->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect work = screen->availableGeometry();
  const int x = work.left() + (work.width() - window->width()) / 2;
  const int y = window->height() > work.height() ? work.top() : work.top() + (work.height() - window->height()) / 2;
  window->move(x, y);
}
