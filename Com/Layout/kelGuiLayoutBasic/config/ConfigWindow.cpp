#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/devices/DialogParts.h"
#include "platform/gui/string_table.h"
#include "res/text_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"

namespace {
using layout::Text;
}  // namespace

// ---------------------------------------------------------------- pages

ConfigPage::ConfigPage(CdConfig* window, int pageId) : QWidget(window), window_(window), pageId_(pageId) {
  setObjectName(QStringLiteral("page%1").arg(pageId));
  setAutoFillBackground(true);
  hide();
}

HRESULT ConfigPage::Show(int mode, intptr_t) {
  if (mode == kPageHide) {
    HidePage(this);
    return S_OK;
  }
  if (mode != kPageShow) return S_OK;
  LoadPageData();
  if (window_) setGeometry(window_->PageArea());
  show();
  raise();
  return S_OK;
}

// ---------------------------------------------------------------- the window

CdConfig::CdConfig(ConfigContext context)
    : CkaGuiWindow<QWidget>(this),
      CGuiMgr_Config(context.pages.Menu(), [admin = context.administrator] { return admin ? 1 : 2; }),
      context_(std::move(context)) {
  setObjectName(QStringLiteral("CdConfig"));
  setWindowTitle(Text(txt::kConfiguration));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
}

CdConfig::~CdConfig() = default;

bool CdConfig::Initialize(QWidget* disable) {
  if (!disable) return false;
  disable_ = disable;
  // Under the main window's own window, so that disabling the main window leaves this one
  // usable; when the main window is a window itself, modality blocks it instead.
  QWidget* top = disable->window();
  setParent(top != disable ? top : disable, Qt::Dialog | Qt::FramelessWindowHint);
  setWindowModality(Qt::WindowModal);
  const int width = static_cast<int>(context_.dpiX * static_cast<int>(kBaseWidth));
  const int height = static_cast<int>(context_.dpiY * static_cast<int>(kBaseHeight));
  setFixedSize(width, height);
  CentreInWorkArea(this, disable);

  // The title, the close object and the side menu are GUI objects, made at the first size.
  QResizeEvent sized(size(), QSize());
  QCoreApplication::sendEvent(this, &sized);

  pageArea_ = QRect(QPoint(200, 48), QPoint(width - 6 - 1, height - 38 - 1));
  strip_ = AddWindowStrip(this, kStrip);

  if (currentItem_ == 0) currentItem_ = kSystem;
  initialized_ = true;
  SelectMenuItem(currentItem_);
  setWindowOpacity(244 / 255.0);
  ScheduleNextPage();
  return true;
}

ConfigPage* CdConfig::Page(int pageId) {
  if (ConfigPage* made = Made(pageId)) return made;
  const ConfigPageEntry* entry = context_.pages.Find(pageId);
  if (!initialized_ || !entry || PageMade(pageId)) return nullptr;
  askedPages_.push_back(pageId);
  ConfigPage* page = entry->make ? entry->make(this) : nullptr;
  if (!page) return nullptr;  // left out: its item changes only the menu
  page->setParent(this);
  page->setGeometry(pageArea_);
  HidePage(page);
  ownPages_.push_back(page);
  pages_.Add(page);
  return page;
}

int CdConfig::NextPageId() const {
  for (const ConfigPageEntry& e : context_.pages.Entries())
    if (!PageMade(e.pageId)) return e.pageId;
  return 0;
}

void CdConfig::ScheduleNextPage() {
  if (makerScheduled_ || NextPageId() == 0) return;
  makerScheduled_ = true;
  QTimer::singleShot(0, this, [this] { MakeNextPage(); });
}

void CdConfig::MakeNextPage() {
  makerScheduled_ = false;
  // Polished now, so that the first press of its entry only shows it.
  if (ConfigPage* page = Page(NextPageId())) page->ensurePolished();
  ScheduleNextPage();
}

bool CdConfig::PageMade(int pageId) const {
  return std::find(askedPages_.begin(), askedPages_.end(), pageId) != askedPages_.end();
}

CkaGuiBtn* CdConfig::MenuEntry(int item) {
  const int32_t i = menu.IndexOfItem(item);
  return i < 0 ? nullptr : menu.ItemAt(static_cast<size_t>(i));
}

ConfigPage* CdConfig::Made(int pageId) const {
  for (ConfigPage* p : ownPages_)
    if (p->PageId() == pageId) return p;
  return nullptr;
}

void CdConfig::ShowConfig(bool show, int item, int32_t returnValue) {
  returnValue_ = returnValue;
  if (show) {
    if (context_.startSearch) context_.startSearch();
    // A widget that is disabled disables the windows it parents too: the main window's own
    // window (this one's parent) stays enabled, the main window itself is switched off. A main
    // window that is this one's parent is blocked by the modality instead.
    bool parentsThis = false;
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) parentsThis = parentsThis || p == disable_;
    if (disable_ && !parentsThis) disable_->setEnabled(false);
    if (context_.audio) keptAudio_ = context_.audio->ReleaseAudioChannel();
    ResetPrimaryObject();
    QWidget::show();
    raise();
    activateWindow();
  } else {
    HideAndRestore();
  }
  if (item != 0)
    OpenMenuItem(item);
  else if (show && !PageMade(PageOf(currentItem_)))
    OpenMenuItem(currentItem_);
}

void CdConfig::OpenMenuItem(int item) {
  currentItem_ = item;
  SelectMenuItem(item);
  update();
  if (!initialized_) return;
  ShowText(std::u16string(), kNoticeTicks);
  const int pageId = PageOf(item);
  if (pageId == 0 || !Page(pageId)) return;
  pages_.HideAllExcept(pageId);
  pages_.Find(pageId)->Show(kPageShow, 0);
  pages_.SetCurrentPage(pageId);
}

void CdConfig::HideAndRestore() {
  // Only a channel kept by this opening is selected again, so a second close selects nothing.
  if (keptAudio_ > 0 && context_.audio) context_.audio->SelectAudioChannel(keptAudio_);
  keptAudio_ = 0;
  hide();
  if (disable_) {
    disable_->setEnabled(true);
    disable_->activateWindow();
    disable_->setFocus();
  }
}

void CdConfig::Close(int) {
  HideAndRestore();
  if (returnValue_ != 0) {
    const int32_t value = returnValue_;
    returnValue_ = 0;
    if (onClosed) onClosed(value);
  }
}

void CdConfig::ShowStringId(uint32_t id, int32_t countdown) {
  if (strip_) strip_->ShowStringId(id, 0, countdown);
}

void CdConfig::ShowText(const std::u16string& text, int32_t countdown) {
  if (strip_) strip_->ShowText(text, 0, countdown);
}

void CdConfig::ShowControlText(uint32_t formatId, QWidget* control, int32_t countdown) {
  QString shown = control ? control->property("text").toString().left(1024) : QString();
  ShowText(Text(formatId).replace(QStringLiteral("%s"), shown).toStdU16String(), countdown);
}

void CdConfig::OnObjectEvent(int32_t id, int32_t code) {
  if (id == kClose) {
    Close(code);
    return;
  }
  OpenMenuItem(id);
}

void CdConfig::OnGuiObjEvent(int32_t id, int32_t code, LPARAM) { OnObjectEvent(id, code); }

// On the press: the release of an Esc that closed a dialog in front of this window comes
// here next, and must not close this one too.
void CdConfig::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    Close(2);
    return;
  }
  QWidget::keyPressEvent(e);
}

void CdConfig::paintEvent(QPaintEvent* e) {
  {
    QPainter p(this);
    PaintSideMenuWindow(p, rect(), QRect(0, 40, 190, height() - 40 - 38), pageArea_);
  }
  CkaGuiWindow<QWidget>::paintEvent(e);
}
