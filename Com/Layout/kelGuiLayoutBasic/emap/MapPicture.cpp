/*
 * Finds, decodes and replaces the picture file behind the e-map. ReadMapPicture checks the file's
 * size and hands it to Decode, which starts the reader process with a temporary file to write to,
 * polls until it exits and turns the exit code into a Decoded; ReadDecoded then rebuilds the
 * QImage from the temporary file. LoadMapPicture puts the default file in place before taking that
 * path, and ReplaceMapPicture takes it over a copy of the chosen bytes and commits those bytes
 * only after kDone. Nothing is kept between calls, and the calls block while the reader runs.
 */
#include "Com/Layout/kelGuiLayoutBasic/emap/MapPicture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "platform/ipc/ipc.h"
#include "platform/win/trace.h"

namespace emap {

namespace {

// The reader's exit codes (map_picture_reader.cpp).
constexpr int kExitWritten = 0, kExitTooLarge = 3;
// The longest time a cancel goes unnoticed in Decode, give or take the scheduler.
constexpr DWORD kWaitSliceMs = 50;
constexpr int kWallPerCpu = 4;

// What the reader wrote: width, height and format, then the pixels, 32 bits each.
QImage ReadDecoded(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  int32_t head[3] = {0, 0, 0};
  if (file.read(reinterpret_cast<char*>(head), sizeof head) != qint64(sizeof head)) return {};
  // Both sides are bounded before they enter the size arithmetic and the allocation below.
  if (head[0] <= 0 || head[1] <= 0 || head[0] > kMaxMapSide || head[1] > kMaxMapSide) return {};
  const qint64 line = qint64(head[0]) * 4;
  // The size must match exactly, so a half-written file is refused before allocating: 640 x 480
  // needs 12 + 2560 * 480 = 1,228,812 bytes.
  if (file.size() != qint64(sizeof head) + line * head[1]) return {};
  // Both formats take four bytes a pixel, which the line length relies on, and the number is cast
  // to the enum next.
  if (head[2] != QImage::Format_RGB32 && head[2] != QImage::Format_ARGB32) return {};
  QImage image(head[0], head[1], QImage::Format(head[2]));
  if (image.isNull()) return {};
  // A row of a 32-bit QImage has no padding, so one line of the file fills one scan line.
  for (int y = 0; y < head[1]; ++y)
    if (file.read(reinterpret_cast<char*>(image.scanLine(y)), line) != line) return {};
  return image;
}

// The reader's outcome, waited for in slices so that a cancel is heard at once. The reader ends
// itself at its processor bound; the clock's bound, some times longer, is for a reader that
// waits instead of working.
Decoded Decode(const QString& path, const std::atomic<bool>* cancel, int timeLimitMs, QImage* out) {
  // Rounded up to whole seconds, the unit of the reader's limit: 2000 ms gives 2, 2001 gives 3.
  // The reader refuses 0, hence at least 1.
  const int cpuSeconds = std::max(1, (timeLimitMs + 999) / 1000);
  const std::string reader = storage::ProgramFolder() + "/trelo-map-picture";
  QTemporaryFile decoded(QDir::tempPath() + QStringLiteral("/trelo-map-XXXXXX"));
  if (!decoded.open()) {
    TRELO_TRACE(trace::kError, "no temporary file for the map picture");
    return Decoded::kUnreadable;
  }
  // Closing keeps the file and its unique name for the reader to open; the object deletes the file
  // when it goes out of scope, on each return below.
  decoded.close();
  DWORD err = 0;
  const pid_t pid = ipc::Spawn(reader,
                               {path.toStdString(), decoded.fileName().toStdString(), std::to_string(kMaxMapSide),
                                std::to_string(kMaxMapPixels), std::to_string(cpuSeconds)},
                               0, &err);
  if (pid < 0) {
    TRELO_TRACE(trace::kError, "the map picture reader %s does not start (%u)", reader.c_str(), unsigned(err));
    return Decoded::kUnreadable;
  }
  // With the default 15,000 ms this is 15 s of processor and 60 s on the clock.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(cpuSeconds * kWallPerCpu);
  int code = -1;
  while (!ipc::WaitForExit(pid, kWaitSliceMs, &code)) {
    const bool cancelled = cancel && cancel->load();
    if (cancelled || std::chrono::steady_clock::now() >= until) {
      ipc::Stop(pid, 0);
      // When the cancel and the clock's bound meet in one slice, the cancel wins and nothing is
      // traced.
      if (cancelled) return Decoded::kCancelled;
      TRELO_TRACE(trace::kWarn, "the picture %s took longer than %d s to read; given up", qPrintable(path),
                  cpuSeconds * kWallPerCpu);
      return Decoded::kTooLarge;
    }
  }
  // Death by a signal is seen here as 128 plus its number. The reader's soft limit raises SIGXCPU
  // and its hard limit, one second later, SIGKILL.
  if (code == 128 + SIGXCPU || code == 128 + SIGKILL) {
    TRELO_TRACE(trace::kWarn, "the picture %s took more than %d s of processor to read; given up", qPrintable(path),
                cpuSeconds);
    return Decoded::kTooLarge;
  }
  if (code == kExitTooLarge) {
    TRELO_TRACE(trace::kWarn, "the picture %s has more than %lld pixels; not read", qPrintable(path),
                static_cast<long long>(kMaxMapPixels));
    return Decoded::kTooLarge;
  }
  // Any other code, a crash of the reader included, counts as unreadable, and *out stays
  // untouched.
  if (code != kExitWritten) return Decoded::kUnreadable;
  *out = ReadDecoded(decoded.fileName());
  return out->isNull() ? Decoded::kUnreadable : Decoded::kDone;
}

// The file's bytes, or nothing when it is missing, too big or cannot be read.
bool ReadBytes(const QString& path, QByteArray* bytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Checked before readAll, so no more than the bound is asked into memory; a file of exactly
  // kMaxMapBytes passes, as in ReadMapPicture.
  if (file.size() <= 0 || file.size() > kMaxMapBytes) return false;
  *bytes = file.readAll();
  return !bytes->isEmpty();
}

}  // namespace

// The name is trimmed first, so " plan.png " gives <folder>/plan.png. A separator anywhere in it
// discards the whole name; no part of it is kept.
QString MapFilePath(const std::string& folder, const std::u16string& name) {
  QString base = QString::fromStdU16String(name).trimmed();
  if (base.isEmpty() || base.contains(QLatin1Char('/')) || base.contains(QLatin1Char('\\')) ||
      base == QLatin1String(".") || base == QLatin1String(".."))
    base = QString::fromStdU16String(kDefaultMapName);
  return QString::fromStdString(folder) + QLatin1Char('/') + base;
}

Reading ReadMapPicture(const QString& path, const std::atomic<bool>* cancel, int timeLimitMs) {
  Reading r;
  const QFileInfo info(path);
  // A missing, empty or non-regular file returns with the outcome Reading starts with,
  // kUnreadable, and no process is started.
  if (!info.isFile() || info.size() <= 0) return r;
  if (info.size() > kMaxMapBytes) {
    r.outcome = Decoded::kTooLarge;
    return r;
  }
  r.outcome = Decode(path, cancel, timeLimitMs, &r.image);
  return r;
}

Reading LoadMapPicture(const QString& path, const std::atomic<bool>* cancel) {
  // Only a missing file is written; one that exists but cannot be read is left alone. A failed
  // write is just traced, and the read below then reports the outcome.
  if (!QFileInfo::exists(path) && !ExtractResourceToFile("jpg", pic::kDefaultMap, path))
    TRELO_TRACE(trace::kWarn, "the default map could not be written to %s", qPrintable(path));
  Reading r = ReadMapPicture(path, cancel);
  if (r.outcome == Decoded::kUnreadable) TRELO_TRACE(trace::kWarn, "the map %s cannot be read", qPrintable(path));
  return r;
}

Replace ReplaceMapPicture(const QString& chosen, const QString& mapPath, QImage* picture,
                          const std::atomic<bool>* cancel) {
  // The bytes written are the bytes read as the picture: a file changed meanwhile changes nothing.
  QByteArray bytes;
  // ReadBytes does not tell why it failed, so the size is asked again; a missing file has size 0
  // and ends as kUnreadable.
  if (!ReadBytes(chosen, &bytes))
    return QFileInfo(chosen).size() > kMaxMapBytes ? Replace::kTooLarge : Replace::kUnreadable;
  QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/trelo-map-chosen-XXXXXX"));
  // The reader is another process and opens the copy by name, so the bytes must have left this
  // object's buffer first.
  if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) return Replace::kUnreadable;
  copy.close();
  const Reading read = ReadMapPicture(copy.fileName(), cancel);
  // Replace has no value for a cancel, so it shares kTooLarge.
  if (read.outcome == Decoded::kTooLarge || read.outcome == Decoded::kCancelled) return Replace::kTooLarge;
  if (read.outcome != Decoded::kDone) return Replace::kUnreadable;
  // Until commit succeeds the bytes are in a temporary file, which QSaveFile discards on an early
  // return; the old map is still whole then.
  QSaveFile out(mapPath);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    TRELO_TRACE(trace::kWarn, "the map %s could not be written: %s", qPrintable(mapPath),
                 qPrintable(out.errorString()));
    return Replace::kNotStored;
  }
  // `picture` may be null, and on every other outcome it keeps what it held.
  if (picture) *picture = read.image;
  return Replace::kDone;
}

}  // namespace emap
