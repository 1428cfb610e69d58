/*
 * Holds one picture, placed and faded as asked when it was loaded. The loaders all end in Take,
 * which frees the old picture first, so a failed load leaves the object empty. The fit is worked
 * out once there, so a window resized later needs a new load. Draw and DrawAt both go through
 * DrawAlpha, which draws nothing while no picture is held.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GdiPlusBitmap.h"

#include <algorithm>

#include "platform/gui/resources.h"

bool CGdiPlusBitmap::LoadFromFile(const QString& path, const QWidget* fit, float opacity) {
  return Take(QImage(path), fit, opacity);
}

bool CGdiPlusBitmap::LoadFromImage(const QImage& image, const QWidget* fit, float opacity) {
  return Take(image, fit, opacity);
}

bool CGdiPlusBitmap::LoadFromMemory(const void* data, size_t length, const QWidget* fit, float opacity) {
  QImage image;
  // The length is passed on as an int, hence the limit. Refused data leaves the image null, and
  // Take then answers false.
  if (data && length && length <= static_cast<size_t>(INT32_MAX))
    image.loadFromData(static_cast<const uchar*>(data), static_cast<int>(length));
  return Take(std::move(image), fit, opacity);
}

bool CGdiPlusBitmap::LoadFromResource(UINT png_id, const QWidget* fit, float opacity) {
  return Take(gui::LoadPngImage(png_id), fit, opacity);
}

void CGdiPlusBitmap::Free() {
  image_ = QImage();
  fit_ = QRect();
  opacity_ = 1.0f;
}

// Taken by value, so the object's own picture can be passed in and survives Free.
bool CGdiPlusBitmap::Take(QImage image, const QWidget* fit, float opacity) {
  Free();
  if (image.isNull()) return false;
  image_ = std::move(image);
  fit_ = fit ? FitInto(image_.size(), fit->size()) : QRect(QPoint(0, 0), image_.size());
  opacity_ = std::clamp(opacity, 0.0f, 1.0f);
  return true;
}

// A 200 x 100 picture in a 100 x 100 window becomes 100 x 50 at (0, 25); a 40 x 20 one keeps its
// size at (30, 40).
QRect CGdiPlusBitmap::FitInto(const QSize& image, const QSize& window) {
  if (image.isEmpty()) return QRect();
  QSize drawn = image;
  if (image.width() > window.width() || image.height() > window.height())
    drawn = image.scaled(window, Qt::KeepAspectRatio);
  return QRect(QPoint(std::max(0, (window.width() - drawn.width()) / 2), std::max(0, (window.height() - drawn.height()) / 2)),
               drawn);
}

void CGdiPlusBitmap::Draw(QPainter& painter, const QRect& source, const QRect& destination) const {
  DrawAlpha(painter, source, destination, opacity_);
}

void CGdiPlusBitmap::DrawAlpha(QPainter& painter, const QRect& source, const QRect& destination, float opacity) const {
  if (image_.isNull()) return;
  painter.save();
  painter.setOpacity(std::clamp<qreal>(opacity, 0.0, 1.0));
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(destination, image_, QRect(0, 0, source.width(), source.height()));
  painter.restore();
}

void CGdiPlusBitmap::DrawAt(QPainter& painter, int x, int y, int width, int height) const {
  if (image_.isNull()) return;
  // Each size is replaced on its own, so giving just one can change the picture's shape.
  const int w = width ? width : fit_.width();
  const int h = height ? height : fit_.height();
  DrawAlpha(painter, QRect(QPoint(0, 0), image_.size()), QRect(x + fit_.left(), y + fit_.top(), w, h), 1.0f);
}
