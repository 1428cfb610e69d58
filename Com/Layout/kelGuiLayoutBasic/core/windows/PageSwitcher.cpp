#include "Com/Layout/kelGuiLayoutBasic/core/windows/PageSwitcher.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/core/services/LayoutPageList.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutUtils.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/theme.h"

namespace PageSwitcher {

namespace {
constexpr int kCentreY = 18;
constexpr int kSideRoom = 7;     // kept free at each end of the row
constexpr int kSpacing = 20;     // between dot centres when they fit
constexpr int kDragMargin = 12;  // the pill stays this far inside the area
constexpr int kHalfAlpha = 168;
}  // namespace

int PageCount(int slotCount, int tilesPerPage) {
  if (tilesPerPage <= 0 || slotCount <= 0) return 0;
  return (slotCount + tilesPerPage - 1) / tilesPerPage;
}

std::vector<Dot> LayDots(int slotCount, int tilesPerPage, const std::string& occupancy) {
  std::vector<Dot> dots;
  const int pages = std::min(PageCount(slotCount, tilesPerPage), kMaxDots);
  if (pages <= 0 || pages >= slotCount) return dots;
  // Many pages: the dots move closer and shrink rather than leave the pill.
  const int spacing = std::min(kSpacing, (kPillWidth - 2 * kSideRoom) / pages);
  const int large = std::clamp((spacing - 2) / 2, 2, 7);
  const int small = std::clamp(large - 3, 2, 4);
  const int first = kPillWidth / 2 - spacing * (pages - 1) / 2;
  for (int i = 0; i < pages; ++i) {
    Dot d;
    d.centre = QPoint(first + spacing * i, kCentreY);
    d.grey = i >= static_cast<int>(occupancy.size()) || occupancy[static_cast<size_t>(i)] != '1';
    d.small = small;
    d.large = large;
    dots.push_back(d);
  }
  return dots;
}

QRect InitialPlace(const QRect& area, int storedLeft, int storedTop) {
  const int right = area.x() + area.width();
  const int bottom = area.y() + area.height();
  const int centred = area.x() + (area.width() - kPillWidth) / 2;
  int left = centred;
  int top = bottom - 64;
  if (storedLeft >= 0 && storedTop >= 0) {
    left = storedLeft + kPillWidth >= right ? centred : storedLeft;
    top = storedTop + kPillHeight >= bottom ? bottom - 64 : storedTop;
  }
  return QRect(left, top, kPillWidth, kPillHeight);
}

CdPageSwitcher::CdPageSwitcher(const layout::Services& services)
    : settings_(services.settings), devices_(services.devices) {
  setObjectName(QStringLiteral("CdPageSwitcher"));
  setMouseTracking(true);
  setAttribute(Qt::WA_TranslucentBackground);
  timer_.setInterval(kTickMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { OnTick(); });
  cursor_ = [this] { return parentWidget() ? parentWidget()->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1); };
  // For the test probe: the dots as "pageDot1" (the first page) and on, each where it takes a click.
  if (gui::ProbeRequested()) {
    auto* parts = new CGuiObjProbeParts(nullptr, this);
    parts->more = [this] {
      QVariantList out;
      for (size_t i = 0; i < dots_.size(); ++i) {
        const Dot& d = dots_[i];
        const QRect r(d.centre - QPoint(d.large, d.large), QSize(2 * d.large + 1, 2 * d.large + 1));
        out.push_back(CGuiObjProbeParts::Part(QStringLiteral("pageDot%1").arg(i + 1), r, true));
      }
      return out;
    };
  }
}

CdPageSwitcher::~CdPageSwitcher() {
  if (devices_) devices_->RemoveDeviceDataListener(this);
}

int32_t CdPageSwitcher::Create(QWidget* parent, int32_t, const QRect& area) {
  if (started_) return 0;
  if (!parent) return E_FAIL;
  setParent(parent);
  slotCount_ = std::min(settings_ ? settings_->SysEnv().maxLiveChannels - 1 : 15, kMaxDots);
  area_ = area;
  const int storedLeft = settings_ ? settings_->SysEnv().pageSwitcherLeft : -1;
  const int storedTop = settings_ ? settings_->SysEnv().pageSwitcherTop : -1;
  setGeometry(InitialPlace(area_, storedLeft, storedTop));
  MakeCapsuleWindow(this);
  if (devices_) devices_->AddDeviceDataListener(this);
  SetMode(kHidden, true);
  if (IsPagingLayout(layout_)) Relayout(initialPage_);
  return 0;
}

void CdPageSwitcher::SetMode(Mode mode, bool force) {
  if (!force && mode == mode_) return;
  if (!IsPagingLayout(layout_)) mode = kHidden;
  if (mode != kHidden) {
    countdown_ = kHideTicks;
    if (!timer_.isActive()) timer_.start();
  } else {
    timer_.stop();
    countdown_ = 0;
  }
  if (!started_) {
    started_ = true;
    if (mode != kHidden && IsPagingLayout(layout_)) Relayout(initialPage_);
  }
  // Coming into view: the pages' occupancy may have changed while it was hidden.
  if (mode_ == kHidden && mode != kHidden) Relayout(kKeepPage);
  mode_ = mode;
  setVisible(mode != kHidden);
  if (mode != kHidden) raise();
  update();
}

void CdPageSwitcher::Relayout(int page) {
  const std::string text = occupancy_ ? occupancy_() : std::string();
  const int tiles = LayoutTileCount(layout_);
  pages_ = std::min(PageCount(slotCount_, tiles), kMaxDots);
  dots_ = LayDots(slotCount_, tiles, text);
  if (page != kKeepPage) page_ = std::clamp(page, 0, std::max(pages_ - 1, 0));
  if (page_ >= pages_) page_ = std::max(pages_ - 1, 0);
  update();
}

void CdPageSwitcher::SetLayout(int layout, int page) {
  if (!started_) {
    layout_ = layout;
    initialPage_ = page;
    return;
  }
  if (layout == layout_) return;
  layout_ = layout;
  if (IsPagingLayout(layout_)) Relayout(page);
  SetMode(mode_, true);
}

void CdPageSwitcher::FollowPage(int page) {
  if (!started_) {
    initialPage_ = page;
    return;
  }
  if (IsPagingLayout(layout_)) Relayout(page);
}

void CdPageSwitcher::SetArea(const QRect& area) {
  if (hasKept_) {
    keptArea_ = area;
    return;
  }
  area_ = area;
  move(InitialPlace(area_, x(), y()).topLeft());
}

void CdPageSwitcher::EnterArea(const QRect& area) {
  if (!hasKept_) {
    keptArea_ = area_;
    keptPos_ = pos();
    hasKept_ = true;
  }
  area_ = area;
  move(InitialPlace(area_, -1, -1).topLeft());
  if (mode_ != kHidden) raise();
}

void CdPageSwitcher::RestoreArea() {
  if (!hasKept_) return;
  area_ = keptArea_;
  move(keptPos_);
  hasKept_ = false;
}

void CdPageSwitcher::OnLiveAreaMouseMove() {
  if (hovered_ >= 0) {
    hovered_ = -1;
    update();
  }
  SetMode(kHalf, false);
}

int32_t CdPageSwitcher::OnMsg(int32_t type, uint64_t a, uint64_t b, uint64_t) {
  if (!started_) {
    if (type == kDevLayoutChosen) {
      layout_ = static_cast<int>(a);
      initialPage_ = static_cast<int>(b);
    }
    return 0;
  }
  if ((type == kDevLoaded || type == kDevAdded || type == kDevRemoved) && IsPagingLayout(layout_)) Relayout(kKeepPage);
  if (type == kDevLayoutChosen) SetLayout(static_cast<int>(a), static_cast<int>(b));
  return 0;
}

void CdPageSwitcher::OnTick() {
  if (--countdown_ > 0) return;
  if (area_.contains(cursor_())) {
    countdown_ = kHideTicks;
    return;
  }
  SetMode(kHidden, false);
}

int CdPageSwitcher::HitDot(const QPoint& p) const {
  for (size_t i = 0; i < dots_.size(); ++i) {
    const Dot& d = dots_[i];
    if (std::abs(p.x() - d.centre.x()) <= d.large && std::abs(p.y() - d.centre.y()) <= d.large)
      return static_cast<int>(i);
  }
  return -1;
}

void CdPageSwitcher::ClickDot(int index) {
  if (index < 0 || index >= static_cast<int>(dots_.size())) return;
  hovered_ = -1;
  update();
  if (index == page_) return;
  page_ = index;
  const bool occupied = !dots_[static_cast<size_t>(index)].grey;
  if (settings_ && devices_) {
    settings_->Pages().SetPageIndex(layout_, page_);
    devices_->ExecDeviceDataCommand(this, kDevPageShown, static_cast<uint64_t>(page_), static_cast<uint64_t>(layout_),
                                    occupied ? 1 : 0, 0);
  }
}

void CdPageSwitcher::SavePlace() {
  if (!settings_) return;
  const std::u16string text = u"{\"wnd_top\":" + QString::number(y()).toStdU16String() + u", \"wnd_left\":" +
                              QString::number(x()).toStdU16String() + u"}";
  CDbSqlite_SysEnv& env = settings_->SysEnv();
  env.SetStringValue(text.c_str(), u"PageSwitcherSetting");
  env.pageSwitcherLeft = x();
  env.pageSwitcherTop = y();
}

void CdPageSwitcher::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const int dot = HitDot(e->position().toPoint());
  if (dot >= 0) {
    ClickDot(dot);
    return;
  }
  dragging_ = true;
  pressAt_ = e->position().toPoint();
  setCursor(Qt::PointingHandCursor);
}

void CdPageSwitcher::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_) {
    countdown_ = kHideTicks;
    QPoint to = mapToParent(e->position().toPoint()) - pressAt_;
    const int minX = area_.x() + kDragMargin, maxX = area_.x() + area_.width() - width() - kDragMargin;
    const int minY = area_.y() + kDragMargin, maxY = area_.y() + area_.height() - height() - kDragMargin;
    to.setX(std::clamp(to.x(), minX, std::max(minX, maxX)));
    to.setY(std::clamp(to.y(), minY, std::max(minY, maxY)));
    move(to);
    return;
  }
  SetMode(kOpaque, false);
  const int dot = HitDot(e->position().toPoint());
  if (dot != hovered_) {
    hovered_ = dot;
    update();
  }
}

void CdPageSwitcher::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  dragging_ = false;
  pressAt_ = QPoint();
  unsetCursor();
  SavePlace();
}

void CdPageSwitcher::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (mode_ == kHalf) p.setOpacity(kHalfAlpha / 255.0);
  p.setPen(Qt::NoPen);
  p.setBrush(gui::ToQColorArgb(gui::theme::kPanel));
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  for (size_t i = 0; i < dots_.size(); ++i) {
    const Dot& d = dots_[i];
    p.setBrush(gui::ToQColorArgb(d.grey ? gui::theme::kTextGrey : gui::theme::kHighlightText));
    const bool big = static_cast<int>(i) == page_ || static_cast<int>(i) == hovered_;
    const int r = big ? d.large : d.small;
    p.drawEllipse(d.centre, r, r);
    if (static_cast<int>(i) == page_) {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(gui::ToQColorArgb(gui::theme::kAccent), 1.5));
      p.drawEllipse(d.centre, d.large + 1, d.large + 1);
      p.setPen(Qt::NoPen);
    }
  }
}

}  // namespace PageSwitcher
