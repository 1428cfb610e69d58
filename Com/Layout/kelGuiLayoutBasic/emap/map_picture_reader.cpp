// trelo-map-picture IN OUT MAX_SIDE MAX_PIXELS CPU_SECONDS: reads the picture file IN (told by its content)
// and writes it to OUT as its width, height and QImage format (three 32-bit numbers: RGB32 or
// ARGB32) and its 32-bit pixels, no
// side longer than MAX_SIDE. A picture of more than MAX_PIXELS that cannot be read smaller is
// not read at all. The process ends (SIGXCPU) once it has used CPU_SECONDS of processor.
//
// Exit codes: 0 written; 2 not a picture that can be read, or OUT not written; 3 too large.
// The e-map runs it for every picture it shows (MapPicture.h): a picture that takes minutes
// of processor (a large drawing) ends with the process, which the e-map stops at its time
// bound, and never with the window that waits for it.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kWritten = 0, kUnreadable = 2, kTooLarge = 3;

int Read(const QString& in, const QString& out, int maxSide, qint64 maxPixels) {
  QImageReader reader(in);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  // Room for a picture of maxPixels (Qt's own limit is half of it); the bound is ours, below.
  reader.setAllocationLimit(int((maxPixels * 4) >> 20) + 16);
  const QSize size = reader.size();
  if (!size.isValid()) return kUnreadable;
  const qint64 pixels = qint64(size.width()) * size.height();
  const bool smaller = std::max(size.width(), size.height()) > maxSide;
  // Only a format decoded smaller without every pixel first (JPEG's scaled decoding, a drawing)
  // may be above the bound; the others (PNG among them, whatever it says it supports) would hold
  // every pixel before they scale.
  const QByteArray format = reader.format().toLower();
  const bool decodesSmaller = format == "jpeg" || format == "jpg" || format == "svg" || format == "svgz";
  if (pixels > maxPixels && !decodesSmaller) return kTooLarge;
  if (smaller) reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (image.isNull()) return reader.error() == QImageReader::InvalidDataError ? kUnreadable : kTooLarge;
  if (std::max(image.width(), image.height()) > maxSide)
    image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  QFile file(out);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return kUnreadable;
  const int32_t head[3] = {image.width(), image.height(), int32_t(image.format())};
  const qint64 bytes = qint64(image.bytesPerLine()) * image.height();
  if (file.write(reinterpret_cast<const char*>(head), sizeof head) != sizeof head ||
      file.write(reinterpret_cast<const char*>(image.constBits()), bytes) != bytes || !file.flush())
    return kUnreadable;
  return kWritten;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return kUnreadable;
  // Processor time, not the clock's: a loaded machine slows a picture down, it does not make it
  // too slow to draw.
  const long cpuSeconds = std::atol(argv[5]);
  if (cpuSeconds <= 0) return kUnreadable;
  const rlimit cpu{rlim_t(cpuSeconds), rlim_t(cpuSeconds + 1)};
  if (::setrlimit(RLIMIT_CPU, &cpu) != 0) return kUnreadable;
  // Drawings need fonts, which need a GUI application; no display is asked for.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int maxSide = std::atoi(argv[3]);
  const qint64 maxPixels = std::atoll(argv[4]);
  if (maxSide <= 0 || maxPixels <= 0) return kUnreadable;
  return Read(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), maxSide, maxPixels);
}
