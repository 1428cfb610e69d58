// The weekly schedule grid of the recording page: 7 days by 96 quarter-hours in which the
// operator paints with the mouse. A click or a drag over the cells paints the cells it covers, a
// click on a day's name the whole day, on an hour's number that hour on every day, and on "All"
// the whole week; while the pointer moves the cells it would paint are marked.
//
//   schedule::ScheduleCells cells;
//   CScheduleRecordCtrl grid(&cells, page);            // paints and edits `cells`
//   grid.onPainted = [&] { ... };                       // after every committed stroke
//
// Cells are told apart by colour and by pattern, so that they read without colour too:
// continuous is a solid field, event a field of diagonal stripes, both a solid field crossed by
// the stripes, none the dark ground. ScheduleLegend shows the four.
#pragma once
#include <QString>
#include <QWidget>

#include <functional>

#include "Com/Layout/kelGuiLayoutBasic/config/ScheduleCells.h"

class QPainter;

// Paints one cell (or a legend swatch) of a kind; stripes line up across neighbouring cells.
void PaintScheduleCell(QPainter& p, const QRect& r, int32_t kind);

class CScheduleRecordCtrl : public QWidget {
 public:
  enum : int { kId = 248 };
  CScheduleRecordCtrl(schedule::ScheduleCells* cells, QWidget* parent);

  // The size of the grid whose cells best fill an area (the grid takes it on resize).
  static QSize FittingSize(int width, int height);
  const schedule::GridGeometry& Geometry() const { return geometry_; }
  // The centre of a cell and of a day's name and an hour's number, in the grid's pixels.
  QPoint CellCentre(int day, int cell) const;
  QPoint DayLabelCentre(int day) const;
  QPoint HourLabelCentre(int hour) const;
  QPoint CornerCentre() const;
  // The cells marked under the pointer (empty when none).
  const schedule::CellRange& Marked() const { return marked_; }

  std::function<void()> onPainted;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void Mark(const schedule::CellRange& range);

  schedule::ScheduleCells* cells_;
  schedule::GridGeometry geometry_;
  schedule::CellRange marked_;
  QPoint press_;
  bool pressed_ = false;
  QString dayNames_[schedule::kDays];
  QString all_;
};

// The four kinds of cells with their names, in one row.
class ScheduleLegend : public QWidget {
 public:
  explicit ScheduleLegend(QWidget* parent);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString names_[4];  // by cell kind
};
