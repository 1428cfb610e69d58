/*
 * Collects small helpers for the layout windows: resource loading and extraction, control
 * placement, key lookup in text, processor load, and the list that switches pages. Extraction
 * writes a temporary file, moves it into place and then confirms it through WaitForFile. Placement
 * converts through screen coordinates so that the widgets may have different parents.
 * CWndBehaviorList guards its pages and current page id with one lock, and SwitchTo is built from
 * its other methods.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "platform/fs/files.h"
#include "platform/gui/dialogs.h"
#include "platform/net/sysload.h"
#include "platform/gui/resources.h"
#include "platform/gui/string_table.h"
#include "platform/win/trace.h"

// Type is compared without regard to case; null, another type or a failed load gives nullptr. The
// caller owns the result.
std::unique_ptr<CGdiPlusBitmap> LoadGuiImage(const char* type, UINT id) {
  if (!type || QString::fromLatin1(type).compare(QLatin1String("PNG"), Qt::CaseInsensitive) != 0) return nullptr;
  auto bitmap = std::make_unique<CGdiPlusBitmap>();
  if (!bitmap->LoadFromResource(id)) return nullptr;
  return bitmap;
}

QImage LoadPngResourceBitmap(UINT id) { return gui::LoadPngImage(id); }

int32_t ExtractResourceToFile(const char* type, UINT id, const QString& path) {
  const QByteArray target = QFile::encodeName(path);
  struct stat st;
  // Anything already at the path counts as success; its content is not compared with the resource.
  if (::stat(target.constData(), &st) == 0) return 1;
  const QByteArray bytes = gui::LoadResourceBytes(type ? type : "png", id);
  if (bytes.isEmpty()) return 0;
  // Written beside and moved into place whole: a full disk or a failed write leaves no cut file
  // that would stand for the resource at every later start.
  std::string temp = target.toStdString() + ".partial-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    TRELO_TRACE(trace::kError, "cannot make %s: %s", target.constData(), std::strerror(errno));
    return 0;
  }
  // mkostemp creates the file for its owner alone; this lets others read it.
  bool ok = ::fchmod(fd, 0644) == 0;
  for (qsizetype done = 0; ok && done < bytes.size();) {
    const ssize_t w = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (w < 0 && errno == EINTR) continue;
    // A short write continues from where it stopped. A result of 0 counts as failure, or the loop
    // might never end.
    ok = w > 0;
    if (ok) done += w;
  }
  // The data is flushed before the rename, so that a crash does not leave the final name on an
  // incomplete file.
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  int err = ok ? 0 : errno;
  // Never over a file another writer made meanwhile: that one is the file, and it exists.
  if (ok && !fsx::RenameNoReplace(temp, target.toStdString(), &err) && err != EEXIST) ok = false;
  ::unlink(temp.c_str());
  if (!ok) {
    TRELO_TRACE(trace::kError, "writing %s failed: %s", target.constData(), std::strerror(err ? err : EIO));
    return 0;
  }
  return WaitForFile(path) ? 1 : 0;
}

// Blocks the calling thread. The file is looked for before the deadline is tested, so a timeout of
// 0 still gives one look, and the 50 ms sleep can overrun the deadline slightly.
int32_t WaitForFile(const QString& path, int timeout_ms) {
  const QByteArray name = QFile::encodeName(path);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    struct stat st;
    if (::stat(name.constData(), &st) == 0) return 1;
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

QString LoadResString(UINT id) { return gui::LoadString(id, kLayoutModule); }

int ShowMessageBoxId(UINT id, QWidget* owner) {
  return gui::ShowMessageBox(owner, LoadResString(id), QString::fromLatin1(kProductCaption), MB_OK);
}

namespace {
// A widget's rectangle in the coordinates of `parent` (through the screen, so any two widgets of
// one window relate).
QRect InParent(QWidget* parent, QWidget* widget) {
  return QRect(parent->mapFromGlobal(widget->mapToGlobal(QPoint(0, 0))), widget->size());
}
}  // namespace

void PlaceControlBelowCentered(QWidget* parent, QWidget* control, QWidget* reference, int gap, bool centre) {
  if (!parent || !control || !reference) return;
  const QRect ref = InParent(parent, reference);
  // A reference at x 100, 80 wide, puts a control 40 wide at 120. Without centring the control
  // keeps its present x.
  const int x = centre ? ref.left() + (ref.width() - control->width()) / 2 : InParent(parent, control).left();
  PlaceControlBelowAt(parent, control, reference, gap, x);
}

void PlaceControlBelowAt(QWidget* parent, QWidget* control, QWidget* reference, int gap, int x) {
  if (!parent || !control || !reference) return;
  const QRect ref = InParent(parent, reference);
  // QRect's bottom() is the last row inside, so + 1 reaches the first row below: top 10, height 20
  // and gap 5 give y 35.
  const QPoint global = parent->mapToGlobal(QPoint(x, ref.bottom() + 1 + gap));
  QWidget* own = control->parentWidget();
  // A control without a parent is a window and is moved in screen coordinates.
  control->move(own ? own->mapFromGlobal(global) : global);
  control->show();
}

// A key counts only at the start of the text or after a newline or space. For "fps=" in
// "maxfps=9\nfps=25" the hit at 3 is passed over and the one at 9 gives "25". The value runs to
// the end of the line, spaces included.
int32_t FindKeyValue(QString* out, const QString& text, const QString& key) {
  if (out) out->clear();
  if (key.isEmpty()) return 0;
  qsizetype from = 0, at = -1;
  for (;;) {
    at = text.indexOf(key, from);
    if (at < 0) return 0;
    if (at == 0 || text[at - 1] == QLatin1Char('\n') || text[at - 1] == QLatin1Char(' ')) break;
    from = at + 2;
  }
  const qsizetype start = at + key.size();
  const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
  if (out) *out = end < 0 ? text.mid(start) : text.mid(start, end - start);
  return 1;
}

// The sampler is shared by all callers. The first call samples too but reports 0; later, -1 means
// no value was available.
float CpuLoad() {
  static net::ProcessorLoad load;
  static bool first = true;
  const std::optional<double> percent = load.Sample();
  if (first) {
    first = false;
    return 0.0f;  // nothing to compare with yet
  }
  return percent ? static_cast<float>(*percent) : -1.0f;
}

// ---------------------------------------------------------------- CWndBehaviorList

int CWndBehaviorList::Add(__iWindowBehavior* page) {
  // Only the pointer is stored, so the page must stay alive while the list is used.
  std::lock_guard lk(lock_);
  pages_.push_back(page);
  return 1;
}

// With duplicate ids the page added first wins.
__iWindowBehavior* CWndBehaviorList::Find(int page_id) {
  std::lock_guard lk(lock_);
  for (auto* p : pages_)
    if (p && p->PageId() == page_id) return p;
  return nullptr;
}

int CWndBehaviorList::NotifyOthers(int page_id) {
  std::lock_guard lk(lock_);
  for (auto* p : pages_)
    if (p && p->NotifyOnSwitch() && p->PageId() != page_id) p->Show(kPageOtherShown, 0);
  return 1;
}

int CWndBehaviorList::HideAllExcept(int page_id) {
  std::lock_guard lk(lock_);
  for (auto* p : pages_)
    if (p && p->PageId() != page_id) p->Show(kPageHide, 0);
  return 1;
}

bool CWndBehaviorList::SwitchTo(int page_id, intptr_t argument) {
  // The methods called below lock again on the same thread, so lock_ has to be recursive. It is
  // also held while the pages' Show runs.
  std::lock_guard lk(lock_);
  NotifyOthers(page_id);
  HideAllExcept(page_id);
  __iWindowBehavior* page = Find(page_id);
  // For an unknown id the other pages are already hidden by now, but current_ keeps its old value.
  if (!page) return false;
  page->Show(kPageShow, argument);
  current_ = page_id;
  return true;
}

int CWndBehaviorList::CurrentPage() const {
  std::lock_guard lk(lock_);
  return current_;
}

void CWndBehaviorList::SetCurrentPage(int page_id) {
  std::lock_guard lk(lock_);
  current_ = page_id;
}
