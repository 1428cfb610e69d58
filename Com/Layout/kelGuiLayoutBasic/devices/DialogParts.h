// What every camera dialog has: an OK (or save) and a cancel picture button (controls 1 and 2)
// and the notice strip along the bottom (control 210), in the client's look.
#pragma once
#include <QPushButton>

#include "Com/Layout/kelGuiLayoutBasic/core/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/core/MessageStrip.h"

struct DialogButtons {
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
};
DialogButtons AddPictureButtons(QWidget* dialog, CWTLAdvButton& ok, UINT okPicture, CWTLAdvButton& cancel);
// The strip, hidden until a notice shows; place it with setGeometry.
CMsger* AddNoticeStrip(QWidget* dialog, int id);
