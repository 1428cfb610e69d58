// The e-map's picture file: the map the window shows is one file in the data folder (its name
// from the setting "EmapBkImageFile"); the default floor plan is written there when there is
// none, and a picture the operator chooses replaces it only once it has been read as a picture.
//
//   QString path = emap::MapFilePath(storage::DataFolder(), settings.emapBkImageFile);
//   emap::Reading map = emap::LoadMapPicture(path, &cancel);   // a worker: it waits for a process
//   QImage chosen;
//   if (emap::ReplaceMapPicture(pickedFile, path, &chosen, &cancel) == emap::Replace::kDone) ...
//
// A picture is decoded by a process of its own (trelo-map-picture in the program folder) with a
// bound on its pixels and on its processor time: a picture from anywhere (a drawing that takes minutes of
// processor to draw, 30,000 pixels square) costs the program a few seconds at most, and a
// window that no longer waits for it (cancel) stops it at once.
//
// Any thread: nothing here touches a widget.
#pragma once
#include <QImage>
#include <QString>
#include <atomic>
#include <string>

namespace emap {

// Bigger pictures are read smaller (placements are relative to the picture, so nothing moves).
inline constexpr int kMaxMapSide = 8192;
// Files above this are not read at all.
inline constexpr qint64 kMaxMapBytes = 64ll << 20;
// Pictures of more pixels are read only by a reader that decodes them smaller.
inline constexpr qint64 kMaxMapPixels = qint64(kMaxMapSide) * kMaxMapSide;
// The processor time a picture's decoding may take (on the clock, four times that at most).
inline constexpr int kMaxDecodeMs = 15000;
inline constexpr const char16_t* kDefaultMapName = u"emap_bk_img.jpg";

// <folder>/<name>; a name that is empty or would leave the folder is the default name.
QString MapFilePath(const std::string& folder, const std::u16string& name);

enum class Decoded {
  kDone,
  kUnreadable,  // not a picture that can be read (or no file)
  kTooLarge,    // over the pixel or the time bound
  kCancelled,   // *cancel came true meanwhile
};
struct Reading {
  QImage image;  // on kDone
  Decoded outcome = Decoded::kUnreadable;
};

// The picture, told by its content whatever its name says, within the bounds. `cancel` (may be
// null) is looked at while the decoding runs.
Reading ReadMapPicture(const QString& path, const std::atomic<bool>* cancel = nullptr,
                       int timeLimitMs = kMaxDecodeMs);

// The map at `path`; the default floor plan is written there first when no file is there.
Reading LoadMapPicture(const QString& path, const std::atomic<bool>* cancel = nullptr);

enum class Replace {
  kDone,        // the chosen picture is the map now
  kUnreadable,  // it is not a picture that can be read (the map stays as it was)
  kNotStored,   // it could not be written (the map stays as it was)
  kTooLarge,    // over the pixel or the time bound, or no longer waited for (the map stays)
};
// Reads the chosen file as a picture, then writes its bytes beside `mapPath` and renames them
// over it. On kDone *picture holds it.
Replace ReplaceMapPicture(const QString& chosen, const QString& mapPath, QImage* picture,
                          const std::atomic<bool>* cancel = nullptr);

}  // namespace emap
