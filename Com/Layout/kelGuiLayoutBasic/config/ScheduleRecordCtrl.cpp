/*
 * Draws the schedule cells and lets the mouse paint them, with a separate legend that shares the
 * same cell painter. The grid edits a ScheduleCells it does not own, which must outlive it.
 * Resizing sets geometry_, and both drawing and hit-testing read it, so what is seen and what is
 * hit agree. Press and move only update the marked range; release commits the stroke to the cells,
 * clears the mark, and then calls onPainted.
 */
#include "Com/Layout/kelGuiLayoutBasic/config/ScheduleRecordCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/fonts.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "res/text_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"

using namespace schedule;

namespace {
using layout::Text;
QColor Role(gui::ARGB c) { return gui::ToQColorArgb(c); }

// Legend names by cell kind: continuous, event, none, both.
constexpr UINT kKindNames[4] = {5147, 5059, 5165, 5157};

// Diagonal stripes, 3 of every 7 pixels, on a transparent ground: a brush whose tiles join up.
const QBrush& Stripes() {
  // Built on first use rather than at program start, because a QPixmap needs the GUI application
  // to exist.
  static const QBrush brush = [] {
    constexpr int kTile = 7;
    QPixmap tile(kTile, kTile);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setPen(Qt::NoPen);
    p.setBrush(Role(gui::theme::kEvent));
    // Each band climbs one tile width to the right over the tile's height. The band at offset 0
    // runs out through the right edge, and the one at -7 supplies the part that re-enters at the
    // left, which makes neighbouring tiles join.
    for (int offset = -kTile; offset <= kTile; offset += kTile) {
      const QPointF band[4] = {QPointF(offset, kTile), QPointF(offset + 3, kTile), QPointF(offset + 3 + kTile, 0),
                               QPointF(offset + kTile, 0)};
      p.drawPolygon(band, 4);
    }
    return QBrush(tile);
  }();
  return brush;
}
}  // namespace

// The solid ground must go down before the stripes, whose gaps are transparent. The brush is
// anchored to the painter's origin and not to r, so stripes in separate rectangles stay in step.
void PaintScheduleCell(QPainter& p, const QRect& r, int32_t kind) {
  switch (kind) {
    case kCellContinuous:
      p.fillRect(r, Role(gui::theme::kAccent));
      break;
    case kCellEvent:
      p.fillRect(r, Role(gui::theme::kPanel));
      p.fillRect(r, Stripes());
      break;
    case kCellBoth:
      p.fillRect(r, Role(gui::theme::kAccent));
      p.fillRect(r, Stripes());
      break;
    default:
      p.fillRect(r, Role(gui::theme::kField));
      break;
  }
}

// ---------------------------------------------------------------- the grid

CScheduleRecordCtrl::CScheduleRecordCtrl(ScheduleCells* cells, QWidget* parent) : QWidget(parent), cells_(cells) {
  setObjectName(DlgItemName(kId));
  // Without tracking, move events come only while a button is held, and the mark would not follow
  // a hovering pointer.
  setMouseTracking(true);
  // Qt no longer clears the background, so paintEvent has to cover the whole widget itself; its
  // first fill does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::CrossCursor);
  // Relies on the seven day names having consecutive text ids from Monday on.
  for (int d = 0; d < kDays; ++d) dayNames_[d] = Text(txt::kMonday + static_cast<UINT>(d));
  all_ = Text(txt::kScheduleAll);
  setFont(gui::ClientFont("Segoe UI Symbol", 10.0));
}

QSize CScheduleRecordCtrl::FittingSize(int width, int height) {
  const GridGeometry g = GridGeometry::Fit(width, height);
  // The closing frame line is drawn at x = Width() and y = Height(), one pixel past the cells.
  // resizeEvent takes that pixel off again: 800 x 300 gives 753 x 297, and fitting 752 x 296
  // returns the same 7 x 38 cells.
  return QSize(g.Width() + 1, g.Height() + 1);
}

void CScheduleRecordCtrl::resizeEvent(QResizeEvent*) { geometry_ = GridGeometry::Fit(width() - 1, height() - 1); }

QPoint CScheduleRecordCtrl::CellCentre(int day, int cell) const {
  return QPoint(geometry_.CellX(cell) + geometry_.cellWidth / 2, geometry_.DayY(day) + geometry_.rowHeight / 2);
}

QPoint CScheduleRecordCtrl::DayLabelCentre(int day) const {
  return QPoint(kDayColumnWidth / 2, geometry_.DayY(day) + geometry_.rowHeight / 2);
}

QPoint CScheduleRecordCtrl::HourLabelCentre(int hour) const {
  return QPoint(geometry_.CellX(hour * kCellsPerHour) + geometry_.HourWidth() / 2, kHourRowHeight / 2);
}

QPoint CScheduleRecordCtrl::CornerCentre() const { return QPoint(kDayColumnWidth / 2, kHourRowHeight / 2); }

void CScheduleRecordCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const GridGeometry& g = geometry_;
  p.fillRect(rect(), Role(gui::theme::kGround));
  p.fillRect(QRect(0, 0, g.Width(), kHourRowHeight), Role(gui::theme::kPanel));
  p.fillRect(QRect(0, kHourRowHeight, kDayColumnWidth, g.Height() - kHourRowHeight), Role(gui::theme::kPanel));

  // The cells, a run of equal cells at a time, so that stripes run on across a run.
  for (int d = 0; d < kDays; ++d) {
    for (int c = 0; c < kCellsPerDay;) {
      int end = c + 1;
      while (end < kCellsPerDay && cells_->Kind(d, end) == cells_->Kind(d, c)) ++end;
      PaintScheduleCell(p, QRect(g.CellX(c), g.DayY(d), (end - c) * g.cellWidth, g.rowHeight), cells_->Kind(d, c));
      c = end;
    }
  }

  // Quarter-hours faint and only between empty cells (a painted run stays one field), hours
  // and days plain, the frame strong.
  const QColor quarter = Role(gui::theme::kPanel), line = Role(gui::theme::kFrame);
  p.setPen(quarter);
  for (int d = 0; d < kDays; ++d)
    for (int c = 1; c < kCellsPerDay; ++c)
      if (c % kCellsPerHour != 0 && cells_->Kind(d, c - 1) == kCellNone && cells_->Kind(d, c) == kCellNone)
        p.drawLine(g.CellX(c), g.DayY(d), g.CellX(c), g.DayY(d) + g.rowHeight - 1);
  p.setPen(line);
  // Starts at the second hour, since the line along the day column below marks the first, and at y
  // = 0 so that the lines divide the hour numbers too.
  for (int c = kCellsPerHour; c < kCellsPerDay; c += kCellsPerHour) p.drawLine(g.CellX(c), 0, g.CellX(c), g.Height());
  p.setPen(line);
  for (int d = 0; d <= kDays; ++d) p.drawLine(0, g.DayY(d), g.Width(), g.DayY(d));
  p.drawLine(kDayColumnWidth, 0, kDayColumnWidth, g.Height());
  p.drawRect(QRect(0, 0, g.Width(), g.Height()));

  // What the pointer would paint: a light veil with an accent frame.
  if (!marked_.Empty()) {
    // Cells 8 to 11 at 7 pixels give x = 136 and a width of 28; the + 1 is there because the range
    // is inclusive.
    const QRect area(g.CellX(marked_.firstCell), g.DayY(marked_.firstDay),
                     (marked_.lastCell - marked_.firstCell + 1) * g.cellWidth,
                     (marked_.lastDay - marked_.firstDay + 1) * g.rowHeight);
    p.fillRect(area, Role(gui::theme::kVeil));
    p.setPen(QPen(Role(gui::theme::kAccentHot), 2));
    // A 2-pixel pen straddles its path, so moving the path in by one pixel keeps the frame inside
    // the marked cells.
    p.drawRect(area.adjusted(1, 1, -1, -1));
  }

  p.setPen(Role(gui::theme::kText));
  p.drawText(QRect(0, 0, kDayColumnWidth, kHourRowHeight), Qt::AlignCenter, all_);
  for (int d = 0; d < kDays; ++d)
    p.drawText(QRect(0, g.DayY(d), kDayColumnWidth, g.rowHeight), Qt::AlignCenter, dayNames_[d]);
  p.setPen(Role(gui::theme::kTextDim));
  for (int h = 0; h < kCellsPerDay / kCellsPerHour; ++h)
    p.drawText(QRect(g.CellX(h * kCellsPerHour), 0, g.HourWidth(), kHourRowHeight), Qt::AlignCenter,
               QString::number(h));
}

void CScheduleRecordCtrl::Mark(const CellRange& range) {
  // Moves within one cell yield the same range, and this spares a repaint for each of them.
  if (range == marked_) return;
  marked_ = range;
  update();
}

void CScheduleRecordCtrl::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  press_ = e->position().toPoint();
  pressed_ = true;
  Mark(StrokeRange(geometry_, press_.x(), press_.y(), press_.x(), press_.y()));
}

void CScheduleRecordCtrl::mouseMoveEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  // The button state is tested as well as pressed_, so a move without the left button held falls
  // back to plain hovering.
  if (pressed_ && (e->buttons() & Qt::LeftButton)) {
    // The stroke's start becomes the rectangle's top-left corner, not the press point. Dragging
    // from the cells back over the day names therefore marks that corner's whole day.
    const QRect r = QRect(press_, at).normalized();
    Mark(StrokeRange(geometry_, r.left(), r.top(), r.right(), r.bottom()));
  } else {
    Mark(StrokeRange(geometry_, at.x(), at.y(), at.x(), at.y()));
  }
}

void CScheduleRecordCtrl::mouseReleaseEvent(QMouseEvent* e) {
  // A release counts only if its press began on this grid.
  if (e->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  const QRect r = QRect(press_, e->position().toPoint()).normalized();
  const CellRange painted = cells_->ApplyStroke(geometry_, r.left(), r.top(), r.right(), r.bottom(), true);
  marked_ = CellRange{};
  // Called directly because the cells have changed, whereas Mark would skip the repaint if the
  // mark was already empty.
  update();
  // Runs last, with the press and mark already reset. It also fires when the stroke left each
  // cell's kind as it was.
  if (!painted.Empty() && onPainted) onPainted();
}

void CScheduleRecordCtrl::leaveEvent(QEvent*) {
  // During a drag the mark stays, since the release will still paint.
  if (!pressed_) Mark(CellRange{});
}

// ---------------------------------------------------------------- the legend

namespace {
constexpr int kSwatch = 18, kSwatchGap = 6, kEntryGap = 22;
// Display order differs from the kind numbers, so names_ is indexed by kind and not by position.
constexpr int32_t kLegendOrder[4] = {kCellContinuous, kCellEvent, kCellBoth, kCellNone};
}  // namespace

ScheduleLegend::ScheduleLegend(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("scheduleLegend"));
  for (int k = 0; k < 4; ++k) names_[k] = Text(kKindNames[k]);
}

QSize ScheduleLegend::sizeHint() const {
  const QFontMetrics m(font());
  int width = 0;
  // Must add up the same steps as paintEvent: a 40-pixel name takes 18 + 6 + 40 + 22 = 86. The gap
  // after the last entry is included.
  for (int32_t k : kLegendOrder) width += kSwatch + kSwatchGap + m.horizontalAdvance(names_[k]) + kEntryGap;
  return QSize(width, std::max(kSwatch, m.height()) + 2);
}

void ScheduleLegend::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QFontMetrics m(font());
  const int y = (height() - kSwatch) / 2;
  int x = 0;
  for (int32_t k : kLegendOrder) {
    const QRect swatch(x, y, kSwatch, kSwatch);
    PaintScheduleCell(p, swatch, k);
    p.setPen(Role(gui::theme::kFrame));
    // drawRect's outline reaches one pixel beyond the given size, so it is shrunk to stay on the
    // swatch.
    p.drawRect(swatch.adjusted(0, 0, -1, -1));
    x += kSwatch + kSwatchGap;
    const int w = m.horizontalAdvance(names_[k]);
    p.setPen(Role(gui::theme::kText));
    // Two spare pixels keep the name's last glyph from being clipped.
    p.drawText(QRect(x, 0, w + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, names_[k]);
    x += w + kEntryGap;
  }
}
