#include "Com/Layout/kelGuiLayoutBasic/devices/CameraDetails.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/ConvertNotify.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DialogParts.h"
#include "platform/gui/color.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/fonts.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "res/text_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"

namespace {
using layout::Text;

constexpr int kWaitTicks = 99999;
constexpr int kMenuLeft = 8;
constexpr int kMenuWidth = 196;
constexpr int kEntryHeight = 30;
constexpr int kHeadingHeight = 28;
constexpr int kSettleMs = 100;
}  // namespace

void FillVerticalGradient(QPainter& painter, const QRect& rect, const std::vector<QColor>& colours, double gamma) {
  const int count = static_cast<int>(colours.size());
  if (count < 2) return;
  const int left = rect.left(), top = rect.top(), right = rect.left() + rect.width(),
            bottom = rect.top() + rect.height();
  const int span = bottom - top - 1;
  const int step = span / (count - 1);
  auto channel = [gamma](double c) {
    if (gamma > 0) c = std::floor(255.0 * std::pow(c / 255.0, gamma));
    return static_cast<int>(c);
  };
  // A rectangle lower than the colours leaves no room to blend: it is filled with the last one.
  for (int i = 1; step > 0 && i < count; ++i) {
    const QColor& a = colours[i - 1];
    const QColor& b = colours[i];
    for (int j = 0; j <= step; ++j) {
      const double t = 1.0 - static_cast<double>(j) / step;
      auto mix = [t](int ca, int cb) { return std::floor(t * ca) + std::floor((1.0 - t) * cb); };
      const QColor row(channel(mix(a.red(), b.red())), channel(mix(a.green(), b.green())),
                       channel(mix(a.blue(), b.blue())));
      const int y = std::min(top + (i - 1) * step + j + 1, bottom - 2);
      painter.fillRect(left + 1, y, right - left - 2, 1, row);
    }
  }
  const int blended = (count - 1) * step;
  if (blended < span) {
    const int from = bottom - (span - blended);
    painter.fillRect(left + 1, from, right - left - 2, bottom - from, colours.back());
  }
}

const std::vector<CdCameraDetails::MenuItem>& CdCameraDetails::Menu() {
  static const std::vector<MenuItem> menu = {
      {kSystem, txt::kMenuSystem, false, 141, false},
      {kMedia, txt::kMenuMedia, true, 0, false},
      {kDisplay, txt::kMenuDisplay, false, 583, true},
      {kVideo, txt::kMenuVideo, false, 136, true},
      {kImage, txt::kMenuImage, false, 137, true},
      {kPrivacy, txt::kMenuPrivacy, false, 138, true},
      {kAudio, txt::kMenuAudio, false, 151, true},
      {kEventManagement, txt::kMenuEventManagement, true, 0, false},
      {kEventControl, txt::kMenuEventControl, false, 144, false},
      {kMotion, txt::kMenuMotion, false, 139, true},
      {kTampering, txt::kMenuTampering, false, 140, false},
      {kAudioDetection, txt::kMenuAudioDetection, false, 142, false},
      {kEventAction, txt::kMenuEventAction, false, 143, false},
      {kRuleEditor, 0, false, 556, false},  // opened from Event Control, no menu entry
      {kEventServer, txt::kMenuEventServer, true, 0, false},
      {kEMail, txt::kMenuEmail, false, 145, false},
      {kNetworkStorage, txt::kMenuNetworkStorage, false, 146, false},
      {kFtp, txt::kMenuFtp, false, 147, false},
  };
  return menu;
}

int CdCameraDetails::PageOf(uint32_t itemId) {
  if (itemId == kMedia) return 0;
  for (const MenuItem& m : Menu())
    if (m.id == itemId) return m.pageId;
  return 0;
}

CdCameraDetails::CdCameraDetails(CameraDetailsContext context)
    : gui::Dialog(nullptr, gui::Dialog::Escape::Ignore), context_(std::move(context)) {
  SetEscapeHandler([this] { CloseWindow(); });
  // Over a modal camera dialog it must take input itself; it blocks only the window that opened it.
  setWindowModality(Qt::WindowModal);
  setWindowTitle(Text(txt::kAdvancedSettings));
  // The window's own face shows between the controls: the pages and the menu are see-through.
  setAttribute(Qt::WA_OpaquePaintEvent);
  busyGrace_ = new QTimer(this);
  busyGrace_->setSingleShot(true);
  connect(busyGrace_, &QTimer::timeout, this, [this] { ShowBusy(); });
  requests_.SetBusyListener([this](bool busy) { SetBusy(busy); });
}

CdCameraDetails::~CdCameraDetails() = default;

bool CdCameraDetails::Initialize(QWidget* parent) {
  if (!parent) return false;
  // Under the window of the widget given, not the widget itself: the configuration window and
  // the e-map switch the main window off while they are open, and a switched-off widget switches
  // off every window it parents too, this one included, even when it opens afterwards over a
  // dialog of theirs.
  setParent(parent->window(), windowFlags() | Qt::Dialog);
  const int width = static_cast<int>(context_.dpiX * 100 * static_cast<int>(kBaseWidth) / 100);
  const int height = static_cast<int>(context_.dpiY * 100 * static_cast<int>(kBaseHeight) / 100);
  setFixedSize(width, height);
  CentreInWorkArea(this, parent);

  title_ = new QLabel(Text(txt::kAdvancedSettings), this);
  title_->setFont(gui::ClientFont(QStringLiteral("Arial"), gui::Pixels{24}));
  title_->setStyleSheet("color: white; background: transparent;");
  title_->setGeometry(16, 8, width - 80, 34);

  close_ = new QPushButton(QString::fromUtf8("\u2715"), this);
  close_->setObjectName(DlgItemName(kClose));
  close_->setFlat(true);
  close_->setStyleSheet(QString("QPushButton { color: %1; font-size: 18px; border: none; background: transparent; }"
                                "QPushButton:hover { color: white; background: %2; border-radius: 3px; }")
                            .arg(QColor::fromRgba(gui::theme::kTextDim).name(),
                                 QColor::fromRgba(gui::theme::kDanger).name()));
  close_->setCursor(Qt::PointingHandCursor);
  close_->setGeometry(width - 44, 8, 34, 30);
  connect(close_, &QPushButton::clicked, this, [this] { CloseWindow(); });

  BuildMenu();

  pageArea_ = QRect(QPoint(212, 48), QPoint(width - 6 - 1, height - 38 - 1));
  // Creation order as the rule editor expects to find its neighbours.
  for (int pageId : {141, 583, 136, 137, 138, 151, 144, 556, 139, 140, 142, 143, 145, 146, 147}) {
    if (!context_.makePage) break;
    bool known = false;
    for (const PageSlot& p : pages_) known = known || p.id == pageId;
    if (known) continue;
    CameraDetailsPage* page = context_.makePage(this, pageId);
    if (!page) continue;
    page->setParent(this);
    if (page->objectName().isEmpty()) page->setObjectName(QStringLiteral("camPage%1").arg(pageId));
    page->setGeometry(pageArea_);
    page->hide();
    bool notify = false;
    for (const MenuItem& m : Menu())
      if (m.pageId == pageId) notify = m.notifyOnSwitch;
    pages_.push_back({pageId, page, notify});
  }

  strip_ = AddWindowStrip(this, kStrip);

  if (currentItem_ == 0) currentItem_ = kSystem;
  MarkItem(currentItem_);
  SelectPage(currentItem_, 0, false);
  setWindowOpacity(244 / 255.0);
  initialized_ = true;
  return true;
}

void CdCameraDetails::BuildMenu() {
  menu_ = new QWidget(this);
  menu_->setObjectName("cameraDetailsMenu");
  menu_->setStyleSheet(QString(
      "QPushButton { text-align: left; padding-left: 22px; border: none; border-radius: 3px;"
      " color: %1; background: transparent; }"
      "QPushButton:hover { background: %2; color: %3; }"
      "QPushButton:checked { background: %4; color: %3; }"
      "QLabel { color: %5; font-weight: bold; padding-left: 6px; background: transparent; }")
                           .arg(QColor::fromRgba(gui::theme::kTextDim).name(),
                                QColor::fromRgba(gui::theme::kFaceHot).name(),
                                QColor::fromRgba(gui::theme::kHighlightText).name(),
                                QColor::fromRgba(gui::theme::kHighlight).name(),
                                QColor::fromRgba(gui::theme::kText).name()));
  for (const MenuItem& m : Menu()) {
    if (m.caption == 0) continue;
    if (m.heading) {
      auto* heading = new QLabel(Text(m.caption), menu_);
      menuWidgets_[m.id] = heading;
      continue;
    }
    auto* entry = new QPushButton(Text(m.caption), menu_);
    entry->setObjectName(DlgItemName(static_cast<int>(m.id)));
    entry->setCheckable(true);
    entry->setAutoExclusive(false);
    entry->setCursor(Qt::PointingHandCursor);
    const uint32_t id = m.id;
    connect(entry, &QPushButton::clicked, this, [this, id] { OnMenuClicked(id); });
    menuWidgets_[id] = entry;
  }
  LayOutMenu();
}

void CdCameraDetails::LayOutMenu() {
  int y = 0;
  for (const MenuItem& m : Menu()) {
    auto it = menuWidgets_.find(m.id);
    if (it == menuWidgets_.end() || it->second->isHidden()) continue;
    const int h = m.heading ? kHeadingHeight : kEntryHeight;
    if (m.heading && y > 0) y += 8;
    it->second->setGeometry(0, y, kMenuWidth, h - 2);
    y += h;
  }
  menu_->setGeometry(kMenuLeft, 52, kMenuWidth, std::max(y, 1));
}

QPushButton* CdCameraDetails::MenuEntry(uint32_t itemId) const {
  auto it = menuWidgets_.find(itemId);
  return it == menuWidgets_.end() ? nullptr : qobject_cast<QPushButton*>(it->second);
}

QWidget* CdCameraDetails::MenuHeading(uint32_t itemId) const {
  auto it = menuWidgets_.find(itemId);
  return it == menuWidgets_.end() ? nullptr : it->second;
}

CameraDetailsPage* CdCameraDetails::Page(int pageId) const {
  for (const PageSlot& p : pages_)
    if (p.id == pageId) return p.page;
  return nullptr;
}

void CdCameraDetails::ApplyCameraCaps() {
  const CameraSettingsRecord* rec = settings_ ? &settings_->rec : nullptr;
  const bool events = rec && rec->info.eventControl;
  auto show = [this](uint32_t id, bool visible) {
    if (QWidget* w = MenuHeading(id)) w->setVisible(visible);
  };
  for (uint32_t id : {kEventManagement, kEventControl, kEventAction, kEventServer, kEMail, kNetworkStorage, kFtp})
    show(id, events);
  show(kMotion, events && rec->eventCaps.md);
  show(kAudioDetection, events && rec->eventCaps.ad);
  show(kTampering, events && rec->eventCaps.td);
  show(kAudio, rec && (rec->info.mic || rec->info.speaker));
  show(kDisplay, rec && rec->info.fishEye);
  LayOutMenu();
}

void CdCameraDetails::MarkItem(uint32_t itemId) {
  for (auto& [id, w] : menuWidgets_)
    if (auto* b = qobject_cast<QPushButton*>(w)) b->setChecked(id == itemId);
}

void CdCameraDetails::ShowForCamera(QWidget* owner, bool show, CCameraSetting_GM* settings, const DeviceRow* record,
                                    uint32_t itemId) {
  requests_.Forget();  // an answer still due is about the camera shown before
  settings_ = settings;
  haveRecord_ = record != nullptr;
  record_ = record ? *record : DeviceRow{};
  owner_ = owner;
  disconnect(ownerDone_);
  disconnect(ownerGone_);
  // The records are the owner's: the window closes with it (a dialog's end), and should the
  // owner go without ending, the window lets go of the camera without touching its records.
  if (auto* dialog = qobject_cast<QDialog*>(owner))
    ownerDone_ = connect(dialog, &QDialog::finished, this, [this] {
      if (settings_) CloseWindow();
    });
  if (owner) ownerGone_ = connect(owner, &QObject::destroyed, this, [this] { DropCamera(); });
  hide();
  if (show) {
    if (context_.startSearch) context_.startSearch();
    // A disabled widget disables the windows it parents too; the window this one belongs to
    // is blocked by its modality instead.
    bool ownerParentsThis = false;  // isAncestorOf stops at window borders: walked here
    for (QWidget* p = parentWidget(); p && owner_; p = p->parentWidget()) ownerParentsThis |= p == owner_;
    if (owner_ && !ownerParentsThis) owner_->setEnabled(false);
  }
  ApplyCameraCaps();
  if (itemId != 0) {
    currentItem_ = itemId;
    MarkItem(itemId);
    SelectPage(itemId, 0, false);
  }
  if (show) {
    QDialog::show();
    raise();
    activateWindow();
  }
}

void CdCameraDetails::CloseWindow() {
  if (stopLivePreview_) {
    auto stop = std::move(stopLivePreview_);
    stopLivePreview_ = nullptr;
    stop();
  }
  if (CameraDetailsPage* page = Page(shownPage_)) page->OnWindowClosing();
  // What the page put back still goes to the camera; its answer is no longer awaited.
  requests_.Forget();
  for (const PageSlot& p : pages_) p.page->Show(CameraDetailsPage::kHide, 0);
  hide();
  if (owner_) {
    owner_->setEnabled(true);
    owner_->activateWindow();
    owner_->setFocus();
  }
  settings_ = nullptr;
}

void CdCameraDetails::DropCamera() {
  settings_ = nullptr;
  haveRecord_ = false;
  if (stopLivePreview_) {
    auto stop = std::move(stopLivePreview_);
    stopLivePreview_ = nullptr;
    stop();
  }
  requests_.Forget();
  for (const PageSlot& p : pages_) p.page->Show(CameraDetailsPage::kHide, 0);
  hide();
}

void CdCameraDetails::OnMenuClicked(uint32_t itemId) {
  MarkItem(itemId);
  if (!isVisible() || itemId < kFirstItem || itemId > kLastItem) return;
  SelectPage(itemId, 0, true);
}

void CdCameraDetails::SelectPage(uint32_t itemId, int argument, bool lockMenu) {
  if (initialized_) ShowText(std::u16string(), kNoticeTicks);
  currentItem_ = itemId;
  MarkItem(itemId);
  if (lockMenu && menu_) {
    // A second click while the page is still being filled would switch twice.
    menu_->setEnabled(false);
    QTimer::singleShot(kSettleMs, this, [this] { menu_->setEnabled(true); });
  }
  const int pageId = PageOf(itemId);
  if (pageId == 0) {
    ShowStringId(txt::kNotImplemented, kNoticeTicks);
    return;
  }
  ShowPage(pageId, itemId == kRuleEditor ? argument : 0);
}

void CdCameraDetails::OpenRuleEditor(uint32_t itemId, int argument) {
  if (initialized_) ShowText(std::u16string(), kNoticeTicks);
  if (itemId < kFirstItem || itemId > kLastItem) return;
  currentItem_ = itemId;
  if (itemId == kRuleEditor) ShowPage(PageOf(kRuleEditor), argument);
}

void CdCameraDetails::ShowPage(int pageId, int argument) {
  CameraDetailsPage* chosen = Page(pageId);
  if (!chosen) {
    if (initialized_) ShowStringId(txt::kNotImplemented, kNoticeTicks);
    return;
  }
  for (const PageSlot& p : pages_)
    if (p.page != chosen && p.notifyOnSwitch) p.page->Show(CameraDetailsPage::kOtherChosen, 0);
  for (const PageSlot& p : pages_)
    if (p.page != chosen) p.page->Show(CameraDetailsPage::kHide, 0);
  chosen->setGeometry(pageArea_);
  chosen->Show(CameraDetailsPage::kShow, argument);
  shownPage_ = pageId;
}

void CdCameraDetails::ShowStringId(uint32_t id, int32_t countdown) {
  if (strip_) strip_->ShowStringId(id, 0, countdown);
}

void CdCameraDetails::ShowText(const std::u16string& text, int32_t countdown) {
  if (strip_) strip_->ShowText(text, 0, countdown);
}

// ---------------------------------------------------------------- the camera

void CdCameraDetails::SetBusy(bool busy) {
  if (busy) {
    setCursor(Qt::BusyCursor);
    if (!busyGrace_->isActive() && !busyShown_) busyGrace_->start(kBusyGraceMs);
    return;
  }
  busyGrace_->stop();
  unsetCursor();
  busyText_ = 0;
  if (!busyShown_) return;
  busyShown_ = false;
  for (const PageSlot& p : pages_) p.page->setEnabled(true);
  ShowText(std::u16string(), 0);
}

void CdCameraDetails::ShowBusy() {
  if (!Busy()) return;
  busyShown_ = true;
  for (const PageSlot& p : pages_) p.page->setEnabled(false);
  ShowStringId(busyText_ ? busyText_ : txt::kPleaseWait, kWaitTicks);
}

bool CdCameraDetails::Ask(CameraJob job, std::function<void(HRESULT)> done, uint32_t busyText) {
  if (!haveRecord_) return false;
  if (busyText) {
    busyText_ = busyText;
    if (busyShown_) ShowStringId(busyText, kWaitTicks);
  }
  return AskCamera(requests_, &record_, std::move(job), std::move(done));
}

void CdCameraDetails::NoticeDialog(uint32_t stringId) {
  CConvertNotify notice(pic::kNoticeWithButtons, Text(stringId), 1, nullptr, nullptr, this);
  gui::ExecDialog(&notice);
}

void CdCameraDetails::MessageBox(uint32_t captionId, uint32_t textId) {
  gui::ShowMessageBox(this, Text(textId), Text(captionId), MB_OK);
}

void CdCameraDetails::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintSideMenuWindow(p, rect(), QRect(0, 48, 206, height() - 48 - 38), pageArea_);
}
