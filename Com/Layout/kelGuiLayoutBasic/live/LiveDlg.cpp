#include "Com/Layout/kelGuiLayoutBasic/live/LiveDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "platform/gui/color.h"
#include "platform/gui/theme.h"
#include "platform/gui/dialog_units.h"

namespace live {
namespace {
constexpr int kPopupGap = 20;  // between the pop-up and the tile it belongs to
}  // namespace

QPoint PlacePopup(QSize size, const RECT& anchor, const RECT& area) {
  int x = anchor.right + kPopupGap;
  if (x + size.width() > area.right) x = anchor.left - kPopupGap - size.width();
  int y = anchor.top;
  if (y + size.height() > area.bottom) y = area.bottom - size.height();
  // A pop-up taller than the area keeps its caption reachable.
  if (y < area.top) y = area.top;
  return QPoint(x, y);
}

CdLiveDlg::CdLiveDlg(ILiveHost* host, QWidget* owner, int32_t deviceValue, int32_t channel, int32_t device,
                     const RECT& area)
    : gui::Dialog(owner, gui::Dialog::Escape::Ignore),
      host_(host),
      owner_(owner),
      area_(area),
      deviceValue_(deviceValue),
      channel_(channel),
      device_(device) {
  setObjectName(QStringLiteral("livePopup"));
  // Esc hides it the way its close box does: the video stops with it.
  SetEscapeHandler([this] { ShowLive(false, nullptr); });
}

CdLiveDlg::~CdLiveDlg() {
  if (isVisible()) ShowLive(false, nullptr);
}

HRESULT CdLiveDlg::Create() {
  if (!owner_ || tile_) return tile_ ? S_OK : E_FAIL;
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(gui::DluToPixelsX(196), gui::DluToPixelsY(108));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  tile_ = new CLiveWnd(host_, 1, this);
  column->addWidget(tile_);
  tile_->installEventFilter(this);
  tile_->ShowOnCell(true, true, nullptr);
  // A close box of its own over the strip's right end: a window manager may give a tool window
  // no title bar, and then nothing but Esc closed it.
  auto* close = new QPushButton(this);
  close->setObjectName(DlgItemName(kCloseId));
  close->setAccessibleName(QStringLiteral("Close"));
  closeSkin_.SubclassDlgItem(this, pic::kCloseNormal, pic::kCloseHover, kCloseId,
                            gui::ColorrefFromArgb(gui::theme::kGround));
  close->move(width() - close->width() - 2, 2);
  close->raise();
  QObject::connect(close, &QPushButton::clicked, this, [this] { ShowLive(false, nullptr); });
  if (const DeviceRecord* d = host_ ? host_->FindDevice(device_) : nullptr) {
    tile_->SetCaption(d->row.sName, d->row.sIp, d->row.iChlId);
    setWindowTitle(tile_->Title()->Caption().trimmed());
  }
  return S_OK;
}

HRESULT CdLiveDlg::ShowLive(bool show, const RECT* anchor) {
  if (!tile_) return E_FAIL;
  if (show) {
    if (isVisible()) {
      Flash();
      return 1;
    }
    if (anchor) move(owner_->mapToGlobal(PlacePopup(size(), *anchor, area_)));
    tile_->SetNoSignal(false);
    QWidget::show();
    if (host_) host_->SetPopupShown(true);
    // A camera that cannot give pictures says so ("No Signal") rather than leave the pop-up blank.
    tile_->Bind(channel_, device_, true, true, kKind);
    return host_ ? tile_->OpenResult() : E_POINTER;
  }
  if (!isVisible()) return 1;
  hide();
  if (!host_) return E_POINTER;
  host_->SetPopupShown(false);
  tile_->Bind(channel_, device_, false, true, kKind);
  return tile_->OpenResult();
}

void CdLiveDlg::Flash() {
  ++flashes_;
  raise();
  QApplication::alert(this, 6 * 20);
}

void CdLiveDlg::closeEvent(QCloseEvent* e) {
  e->ignore();
  ShowLive(false, nullptr);
}

bool CdLiveDlg::eventFilter(QObject* watched, QEvent* e) {
  if (watched == tile_ && e->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    // The main window turns to its live page first; the live view then shows the camera alone.
    if (onShowInLiveView) onShowInLiveView(device_);
    if (host_) host_->ExecDeviceDataCommand(nullptr, kDevShowCamera, static_cast<uint64_t>(device_), 0);
    return true;
  }
  return gui::Dialog::eventFilter(watched, e);
}

}  // namespace live
