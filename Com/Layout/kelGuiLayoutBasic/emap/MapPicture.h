// The e-map's picture file: the map the window shows is one file in the data folder (its name
// from the setting "EmapBkImageFile"); the default floor plan is written there when there is
// none, and a picture the operator chooses replaces it only once it has been read as a picture.
//
//   QString path = emap::MapFilePath(storage::DataFolder(), settings.emapBkImageFile);
//   QImage map = emap::LoadMapPicture(path);               // a worker: it reads a file
//   QImage chosen;
//   if (emap::ReplaceMapPicture(pickedFile, path, &chosen) == emap::Replace::kDone) ...
//
// Any thread: nothing here touches a widget.
#pragma once
#include <QImage>
#include <QString>
#include <string>

namespace emap {

// Bigger pictures are read smaller (placements are relative to the picture, so nothing moves).
inline constexpr int kMaxMapSide = 8192;
// Files above this are not read at all.
inline constexpr qint64 kMaxMapBytes = 64ll << 20;
inline constexpr const char16_t* kDefaultMapName = u"emap_bk_img.jpg";

// <folder>/<name>; a name that is empty or would leave the folder is the default name.
QString MapFilePath(const std::string& folder, const std::u16string& name);

// The picture, told by its content whatever its name says; null when it cannot be read.
QImage ReadMapPicture(const QString& path);

// The map at `path`; the default floor plan is written there first when no file is there.
// Null when neither can be read.
QImage LoadMapPicture(const QString& path);

enum class Replace {
  kDone,        // the chosen picture is the map now
  kUnreadable,  // it is not a picture that can be read (the map stays as it was)
  kNotStored,   // it could not be written (the map stays as it was)
};
// Reads the chosen file as a picture, then writes its bytes beside `mapPath` and renames them
// over it. On kDone *picture holds it.
Replace ReplaceMapPicture(const QString& chosen, const QString& mapPath, QImage* picture);

}  // namespace emap
