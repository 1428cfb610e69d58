// What every camera dialog has: an OK (or save) and a cancel picture button (controls 1 and 2)
// and the notice strip along the bottom (control 210), in the client's look.
#pragma once
#include <QPainter>
#include <QPushButton>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"

struct DialogButtons {
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
};
DialogButtons AddPictureButtons(QWidget* dialog, CWTLAdvButton& ok, UINT okPicture, CWTLAdvButton& cancel);
// The strip, hidden until a notice shows; place it with setGeometry.
CMsger* AddNoticeStrip(QWidget* dialog, int id);

// The parts of a window with a side menu (a camera's details, the configuration): the notice
// strip (control `id`) along the bottom, and the face under the menu and the pages.
CMsger* AddWindowStrip(QWidget* window, int id);
void PaintSideMenuWindow(QPainter& painter, const QRect& window, const QRect& menuColumn, const QRect& pageArea);
// Centres a sized window in the work area of `reference`'s screen; a window taller than the work
// area starts at its top.
void CentreInWorkArea(QWidget* window, QWidget* reference);
