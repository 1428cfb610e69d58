// One picture with the rectangle that fits it into a window and an opacity: the skins of the
// layout component's windows and controls (PNG resources by id), the logo, e-map pictures.
//
//   CGdiPlusBitmap logo;
//   logo.LoadFromResource(403);                       // PNG 403 at its own size
//   logo.LoadFromFile(path, mapWidget, 0.8f);         // fitted into the widget, 80 % opaque
//   QPainter p(this);
//   logo.DrawAt(p, 0, 0);                             // at the fit rectangle, its own size
//   logo.Draw(p, QRect(0, 0, 40, 40), QRect(10, 10, 80, 80));
//   logo.DrawAlpha(p, src, dst, 0.5f);
//
// The fit keeps the picture's shape: a picture larger than the window shrinks until it fits
// both ways and is centred; a smaller one is centred at its own size. A missing resource id
// gives what gui::LoadPngImage gives for it (a labelled placeholder), never a blank window.
#pragma once
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QWidget>

#include "platform/com/wintypes.h"

class CGdiPlusBitmap {
 public:
  CGdiPlusBitmap() = default;
  virtual ~CGdiPlusBitmap() = default;

  // Each answers whether a picture is held afterwards; the previous one is freed first.
  bool LoadFromFile(const QString& path, const QWidget* fit = nullptr, float opacity = 1.0f);
  bool LoadFromImage(const QImage& image, const QWidget* fit = nullptr, float opacity = 1.0f);
  bool LoadFromMemory(const void* data, size_t length, const QWidget* fit = nullptr, float opacity = 1.0f);
  bool LoadFromResource(UINT png_id, const QWidget* fit = nullptr, float opacity = 1.0f);
  void Free();

  bool IsLoaded() const { return !image_.isNull(); }
  const QImage& Image() const { return image_; }
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  // Where the picture goes in the window: left and top offsets, right and bottom.
  const QRect& FitRect() const { return fit_; }
  float Opacity() const { return opacity_; }

  // The part of the picture from (0, 0) with the source's width and height, drawn into the
  // destination; the source's left and top do not move the source origin.
  void Draw(QPainter& painter, const QRect& source, const QRect& destination) const;
  void DrawAlpha(QPainter& painter, const QRect& source, const QRect& destination, float opacity) const;
  // The whole picture, opaque, at (x, y) moved by the fit offsets; a width or height of 0 stands
  // for the fit rectangle's.
  void DrawAt(QPainter& painter, int x, int y, int width = 0, int height = 0) const;

  // The rectangle a picture of this size takes in a window of that size, its shape kept.
  static QRect FitInto(const QSize& image, const QSize& window);

 private:
  bool Take(QImage image, const QWidget* fit, float opacity);
  QImage image_;
  QRect fit_;
  float opacity_ = 1.0f;
};
