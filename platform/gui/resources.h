// Pictures by numeric id, from Qt resources.
//
//   ":/png/202.png"          the picture (pictures without words, and the English form)
//   ":/png/zh_CN/414.png"    the Simplified Chinese form of a picture that carries words
//   ":/png/zh_TW/414.png"    the Traditional Chinese form
//   ":/jpg/352.jpg"          a resource of another type ("jpg"), by the same rule
//
// The client's pictures are made at build time by tools/picgen (linked as trelo_pictures);
// name them in code through Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h.
//
//   QPixmap p = gui::LoadPng(pic::kLoginBackground);    // the current language's form
//   if (!gui::HasPng(id)) ...                           // only where absence changes behaviour
//
// A missing id never gives a null or blank picture: LoadPng draws a visible placeholder
// (red hatching, a frame and the id) of the size asked for, 64 x 64 by default, and writes
// one trace line per id. In CMake: trelo_png_resources(TARGET DIR) adds every <id>.png of
// DIR to a target (tests with pictures of their own).
#pragma once
#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

#include "platform/com/wintypes.h"

namespace gui {

inline constexpr int kPlaceholderSide = 64;

// The resource path of a picture in the current language: the language's own form when the
// picture carries words and has one, else the common form.
QString PngPath(UINT id);
QString ResourcePath(const char* type, UINT id);  // type "png", "jpg", ...
bool HasPng(UINT id);
bool HasResource(const char* type, UINT id);

// The picture, or the placeholder (never null; a null or empty size means the default).
// A picture is decoded once and kept: later calls share its pixels. Any thread.
QImage LoadPngImage(UINT id, QSize placeholder_size = {});
QPixmap LoadPng(UINT id, QSize placeholder_size = {});  // needs a QGuiApplication

// Decodes every picture in the current language's form ahead of the windows that show them,
// on a worker while the program starts (about 10 MB, a few hundred ms); the number decoded.
// Any thread; a picture already kept is not decoded again.
int DecodeAllPictures();
// The picture's current-language form is decoded and kept.
bool PictureDecoded(UINT id);

// The bytes of a resource of any type (a default map picture written out to a file), empty
// when there is none.
QByteArray LoadResourceBytes(const char* type, UINT id);

// The placeholder itself, for drawing code that has no picture at all, and the test that
// tells it apart (the gallery and the tests use it).
QImage PlaceholderImage(UINT id, QSize size = {});
bool IsPlaceholder(const QImage& image);

}  // namespace gui
