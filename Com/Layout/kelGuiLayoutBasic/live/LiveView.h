// The live view: the area that holds the tiles. A tile pressed and released over another
// trades places with it, a click on a tile whose sound is on makes its channel the
// audible one, a double click shows its camera alone, and the tiles follow the area's size.
// The focused tile has a red frame.
//
//   live::CdLiveWnd view(&host, parent);      // 33 tiles, layout 0
//   devices.AddObserver(&view.Tiles());
//   view.Tiles().SetLayout(5, false, 0);
//
// GUI thread.
#pragma once
#include <QWidget>

#include "Com/Layout/kelGuiLayoutBasic/live/LiveWndMgr.h"

namespace live {

class CdLiveWnd : public QWidget {
 public:
  explicit CdLiveWnd(ILiveHost* host, QWidget* parent = nullptr, int32_t tiles = 33);
  CLiveWndMgr& Tiles() { return tiles_; }
  // The cell whose tile has the focus frame, or -1.
  int32_t FocusedCell() const { return focused_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void Focus(int32_t cell);

  ILiveHost* host_;
  CLiveWndMgr tiles_;
  int32_t pressed_ = -1;
  int32_t focused_ = -1;
  int32_t previousLayout_ = 0;
};

}  // namespace live
