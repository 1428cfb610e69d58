// PNG pictures by numeric id, from Qt resources (":/png/<id>.png").
// In CMake: trelo_png_resources(TARGET DIR) adds every <id>.png of DIR to the target.
//   QPixmap p = gui::LoadPng(202);   // null when there is no such picture
#pragma once
#include <QImage>
#include <QPixmap>
#include <QString>

#include "platform/com/wintypes.h"

namespace gui {
QString PngPath(UINT id);
QImage LoadPngImage(UINT id);
QPixmap LoadPng(UINT id);  // needs a QGuiApplication
}  // namespace gui
