#include "Com/Layout/kelGuiLayoutBasic/emap/MapPicture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

#include "Com/Layout/kelGuiLayoutBasic/core/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/picture_ids.h"
#include "platform/win/trace.h"

namespace emap {

namespace {

QImage Decode(QIODevice* device) {
  QImageReader reader(device);
  // A floor plan saved as PNG under the map's ".jpg" name is still a floor plan.
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (size.isValid() && std::max(size.width(), size.height()) > kMaxMapSide)
    reader.setScaledSize(size.scaled(kMaxMapSide, kMaxMapSide, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (image.isNull()) return image;
  if (std::max(image.width(), image.height()) > kMaxMapSide)
    image = image.scaled(kMaxMapSide, kMaxMapSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

// The file's bytes, or nothing when it is missing, too big or cannot be read.
bool ReadBytes(const QString& path, QByteArray* bytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  if (file.size() <= 0 || file.size() > kMaxMapBytes) return false;
  *bytes = file.readAll();
  return !bytes->isEmpty();
}

}  // namespace

QString MapFilePath(const std::string& folder, const std::u16string& name) {
  QString base = QString::fromStdU16String(name).trimmed();
  if (base.isEmpty() || base.contains(QLatin1Char('/')) || base.contains(QLatin1Char('\\')) ||
      base == QLatin1String(".") || base == QLatin1String(".."))
    base = QString::fromStdU16String(kDefaultMapName);
  return QString::fromStdString(folder) + QLatin1Char('/') + base;
}

QImage ReadMapPicture(const QString& path) {
  QByteArray bytes;
  if (!ReadBytes(path, &bytes)) return {};
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  return Decode(&buffer);
}

QImage LoadMapPicture(const QString& path) {
  if (!QFileInfo::exists(path) && !ExtractResourceToFile("jpg", pic::kDefaultMap, path))
    TRELO_TRACE(trace::kWarn, "the default map could not be written to %s", qPrintable(path));
  QImage image = ReadMapPicture(path);
  if (image.isNull()) TRELO_TRACE(trace::kWarn, "the map %s cannot be read", qPrintable(path));
  return image;
}

Replace ReplaceMapPicture(const QString& chosen, const QString& mapPath, QImage* picture) {
  QByteArray bytes;
  if (!ReadBytes(chosen, &bytes)) return Replace::kUnreadable;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImage image = Decode(&buffer);
  if (image.isNull()) return Replace::kUnreadable;
  QSaveFile out(mapPath);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    TRELO_TRACE(trace::kWarn, "the map %s could not be written: %s", qPrintable(mapPath),
                 qPrintable(out.errorString()));
    return Replace::kNotStored;
  }
  if (picture) *picture = std::move(image);
  return Replace::kDone;
}

}  // namespace emap
