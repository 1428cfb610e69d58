// The page switcher: a small pill floating over the live area, one dot per page of the
// current layout. The current page's dot is large, a page holding cameras white, an
// empty one grey. The pointer over the live area shows the pill half transparent, over
// the pill opaque; a click on a dot turns the live area to that page; dragging moves
// the pill, and its place is kept in the settings ("PageSwitcherSetting"). It hides
// when the pointer has been out of the live area for up to 5 seconds.
//
//   PageSwitcher::CdPageSwitcher pill(base);
//   pill.Create(mainWindow, 1, liveArea);
//   pill.SetOccupancySource([&] { return live.PageOccupancyText(); });
//   pill.OnLiveAreaMouseMove();                  // from the live area's mouse moves
#pragma once
#include <QRect>
#include <QTimer>
#include <QWidget>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutIds.h"
#include <functional>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/base/Services.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/LiveAreaMouse.h"


namespace PageSwitcher {

inline constexpr int kPillWidth = 200;
inline constexpr int kPillHeight = 36;
inline constexpr int kMaxDots = 64;
inline constexpr int kKeepPage = -9999;

struct Dot {
  QPoint centre;
  bool grey = false;
  int small = 4;  // radii
  int large = 7;
};

// The dots of `slotCount` channels at `tilesPerPage` tiles a page: ceil(slotCount / tiles)
// pages, centred on the pill; the spacing and the circles shrink so that every dot
// fits the pill's width. No dots when each channel has a page of its own or the tiles are not a
// paging layout. occupancy: '1' for a page holding a camera.
std::vector<Dot> LayDots(int slotCount, int tilesPerPage, const std::string& occupancy);
int PageCount(int slotCount, int tilesPerPage);
// The pill's place in `area` from the stored left and top (-1: none stored).
QRect InitialPlace(const QRect& area, int storedLeft, int storedTop);

class CdPageSwitcher : public QWidget, public __kaslIMsgListener, public ILiveAreaMouseListener {
 public:
  static constexpr int kHideTicks = 50;
  static constexpr int kTickMs = 100;
  enum Mode { kHidden = 0, kHalf = 1, kOpaque = 2 };

  // The settings keep its place and the page per layout; the devices carry the page turns.
  explicit CdPageSwitcher(const layout::Services& services);
  ~CdPageSwitcher() override;
  // 0; E_FAIL without a parent. The pill lives in `area` (the parent's coordinates).
  int32_t Create(QWidget* parent, int32_t reserved, const QRect& area);
  void ShowSwitcher(bool show) { SetMode(show ? kHalf : kHidden, false); }
  void SetOccupancySource(std::function<std::string()> source) { occupancy_ = std::move(source); }
  // Where the pointer is, in the parent's coordinates (tests replace it).
  void SetCursorSource(std::function<QPoint()> source) { cursor_ = std::move(source); }
  // The live area's mouse moves.
  void OnLiveAreaMouseMove() override;
  void SetLayout(int layout, int page);
  // The live area turned its page by other means (the pages menu): the large dot follows.
  void FollowPage(int page);
  // The live area moved or changed size: the pill stays inside it.
  void SetArea(const QRect& area);
  // Full screen takes a new area for a while and gives the kept one back.
  void EnterArea(const QRect& area);
  void RestoreArea();

  int32_t OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t v3) override;

  Mode CurrentMode() const { return mode_; }
  int Layout() const { return layout_; }
  int CurrentPage() const { return page_; }
  int Pages() const { return pages_; }
  const std::vector<Dot>& Dots() const { return dots_; }
  const QRect& Area() const { return area_; }
  int HideCountdown() const { return countdown_; }
  // A press on a dot turns the page (the test's way in as well as the mouse's).
  void ClickDot(int index);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void SetMode(Mode mode, bool force);
  void Relayout(int page);
  void OnTick();
  int HitDot(const QPoint& p) const;
  void SavePlace();

  layout::ISettings* settings_;
  layout::IDevices* devices_;
  QRect area_;
  QRect keptArea_;
  QPoint keptPos_;
  bool hasKept_ = false;
  Mode mode_ = kHidden;
  bool started_ = false;
  int layout_ = 0;
  int initialPage_ = 0;
  int page_ = 0;
  int pages_ = 0;
  int slotCount_ = 0;
  int hovered_ = -1;
  std::vector<Dot> dots_;
  QTimer timer_;
  int countdown_ = 0;
  bool dragging_ = false;
  QPoint pressAt_;
  std::function<std::string()> occupancy_;
  std::function<QPoint()> cursor_;
};

}  // namespace PageSwitcher
