// The drawing layer under the owner-drawn controls: pixel primitives (arrows, cut and bevelled
// frames, gradients), the painting helper that draws a combo box's face and drop button by state,
// the owner-drawn list box the combo's drop list derives from, and off-screen drawing surfaces.
//
//   CCustomDrawHelper h;  h.enabled = true;  h.dropped = open;  h.pressed = hot;
//   h.PaintPart(p, ToRECT(rect()), CCustomDrawHelper::kPartFace);
//   DrawPixelArrow(p, ToRECT(buttonRect), body, edge, side);
//   { CSimpleMemDC mem(p, area, CSimpleMemDC::kCopyTransparent);  mem.Painter().fillRect(...); }  // copied on scope end
//
// Geometry follows Windows' RECT: right and bottom lie just outside a rectangle; the frame
// primitives take the last row and column themselves (DrawCutFrame draws at x = right). Colours
// come from the client's theme (platform/gui/theme.h) by state: there is one look, flat.
#pragma once
#include <QColor>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "platform/com/wintypes.h"
#include "platform/gui/color.h"

// The report lists' one look (the settings lists, the found cameras, the monitors): dark rows
// with grid lines, each at least kReportRowHeight pixels tall (room for Chinese text and for a
// control opened over a cell), the selected row in the selection colour, a dark header, whatever
// the application's palette.
inline constexpr int kReportRowHeight = 30;
void ApplyReportListLook(QTreeWidget* list);

inline RECT ToRECT(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
inline QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// A downward triangle of one-pixel lines 7, 5, 3 and 1 long, centred in the rectangle.
void DrawLineArrow(QPainter& p, const RECT& r, const QColor& colour);
// A chevron by pixels: body, upper edge and outer side colours.
void DrawPixelArrow(QPainter& p, const RECT& r, const QColor& body, const QColor& edge, const QColor& side);
// Four one-pixel lines with corners cut by `cut` pixels; right and bottom are drawn on.
void DrawCutFrame(QPainter& p, const QColor& colour, int cut, int left, int top, int right, int bottom);
// The state's frame colour; rounded adds five corner pixels at each corner. Right and bottom are
// drawn on (pass a rectangle one pixel smaller there).
void DrawBevelFrame(QPainter& p, int state_index, bool rounded, int outer_cut, const RECT& r);
// Vertical gradient from the top colour at the top edge to the bottom colour at the bottom edge.
void GradientRect(QPainter& p, const RECT& r, const QColor& top, const QColor& bottom);
// Split at top + height * percent / 100: the upper band from c1 to c2, the lower from c3 to c4.
void TwoBandGradient(QPainter& p, const RECT& r, const QColor& c1, const QColor& c2, const QColor& c3,
                     const QColor& c4, int percent);

// Colours by state index (0 disabled, 1 pressed or hot, 2 normal, 3 dropped).
struct StateColours {
  gui::ARGB face;
  gui::ARGB frame;
  gui::ARGB corner;
};
const StateColours& ColoursOfState(int state_index);

class CCustomDrawHelper {
 public:
  static constexpr int kPartButton = 2;  // a combo box's drop button
  static constexpr int kPartFace = 3;    // a drop-list combo box's whole face
  virtual ~CCustomDrawHelper() = default;

  // 0 when not enabled; else 3 when dropped; else 1 when pressed; else 2.
  int StateIndex() const;
  void PaintPart(QPainter& p, const RECT& r, int part) const;

  bool focused = false;
  bool hot = false;
  bool pressed = false;
  bool dropped = false;
  bool enabled = true;
  // Whose enabled state colours the button's arrow (none: `enabled`).
  const QWidget* window = nullptr;
};

// An off-screen picture: Create makes (or remakes) it; negative sizes count as their size.
class CMemBitmap {
 public:
  virtual ~CMemBitmap() = default;
  bool Create(int width, int height, bool recreate);
  QImage& Image() { return image_; }
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }

 private:
  QImage image_;
};

// Drawing into an off-screen surface in the target's coordinates, copied to the target when the
// object goes: plainly, with the transparent colour left out, or not at all.
class CSimpleMemDC {
 public:
  enum Copy { kCopyNone = 0, kCopyPlain = 1, kCopyTransparent = 2 };
  CSimpleMemDC(QPainter& target, const QRect& area, int copy_mode, QColor transparent = QColor(255, 0, 255));
  virtual ~CSimpleMemDC();
  CSimpleMemDC(const CSimpleMemDC&) = delete;
  CSimpleMemDC& operator=(const CSimpleMemDC&) = delete;
  QPainter& Painter() { return *painter_; }

 private:
  QPainter& target_;
  QRect area_;
  int mode_;
  QColor transparent_;
  CMemBitmap bitmap_;
  std::unique_ptr<QPainter> painter_;
};

// What DrawItem paints: one entry of an owner-drawn list.
struct ListItemDraw {
  int index = -1;
  QRect rect;
  bool selected = false;
  bool focused = false;
};

// An owner-drawn list box of uniform entries: the entry under the pointer is tracked as the hot
// entry, and DrawItem paints each entry (the selected one in the highlight colours, entries whose
// text holds "3DNR" in grey, the focused one framed).
class CCustomDrawListBox : public QListWidget {
 public:
  explicit CCustomDrawListBox(QWidget* parent = nullptr);

  virtual bool IsHotTrackEnabled() const { return true; }
  virtual QString GetItemText(int index) const;
  virtual int ListQuery(int) const { return -1; }
  virtual void DrawItem(QPainter& p, const ListItemDraw& item);
  // The text colour of entries when nothing else decides: invalid when enabled, grey when not.
  virtual QColor GetItemTextColor() const;
  // A combo box's list (focus changes do not repaint it).
  virtual bool IsComboList() const { return combo_list_; }
  void SetComboList(bool on) { combo_list_ = on; }

  int HotItem() const { return hot_; }
  int ItemHeight() const { return item_height_; }
  void SetItemHeight(int height);
  // The entry at a point of the viewport, or -1 (LB_ITEMFROMPOINT).
  int ItemFromPoint(const QPoint& viewport_point) const;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  class Delegate;
  int hot_ = -1;
  int item_height_ = 18;
  bool combo_list_ = false;
};
