/*
 * Draws the parts of owner-drawn controls and lists with a QPainter. The arrows, frames and
 * gradients all come down to Pixel, Row and Column, and the state colours are picked by an index
 * that CCustomDrawHelper derives from its flags. PaintPart joins these into a combo box's face or
 * drop button. CSimpleMemDC collects drawing in a CMemBitmap and copies it out when destroyed, so
 * the target painter must outlive it. CCustomDrawListBox passes each row through its delegate to
 * the virtual DrawItem, while its mouse handlers keep the hot row and request repaints.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/CustomDraw.h"

#include <QMouseEvent>
#include <cstdlib>

#include "platform/gui/color_qt.h"
#include "platform/gui/plain_text.h"
#include "platform/gui/theme.h"

namespace {
void Pixel(QPainter& p, int x, int y, const QColor& c) { p.fillRect(x, y, 1, 1, c); }
// A one-pixel row from x0 up to (not including) x1.
void Row(QPainter& p, int x0, int x1, int y, const QColor& c) {
  // An empty or reversed span draws nothing, so a frame narrower than its two cuts simply loses
  // that line.
  if (x1 > x0) p.fillRect(x0, y, x1 - x0, 1, c);
}
// The vertical counterpart of Row: y1 is likewise left out.
void Column(QPainter& p, int x, int y0, int y1, const QColor& c) {
  if (y1 > y0) p.fillRect(x, y0, 1, y1 - y0, c);
}
}  // namespace

// For a rectangle from (0, 0) to (20, 20), cx is 10 and y starts at 8: the rows cover x 7-13,
// 8-12, 9-11 and 10, on y 8 to 11.
void DrawLineArrow(QPainter& p, const RECT& r, const QColor& colour) {
  const int cx = (r.left + r.right) / 2;
  int y = (r.top + r.bottom - 1) / 2 - 1;
  for (int n : {7, 5, 3, 1}) {
    const int x = cx - n / 2;
    Row(p, x, x + n, y++, colour);
  }
}

// Each step places a mirrored pair n pixels apart, so the arms close in by one pixel per row. For
// (0, 0) to (20, 20) the body starts at x 6 and 13 on y 8 and ends at x 9 and 10 on y 11, a tip
// two pixels wide. That even width is why cx sits one pixel further left than in DrawLineArrow.
void DrawPixelArrow(QPainter& p, const RECT& r, const QColor& body, const QColor& edge, const QColor& side) {
  const int cx = (r.left + r.right) / 2 - 1;
  int y = (r.top + r.bottom - 1) / 2 - 1;
  for (int n : {7, 5, 3, 1}) {
    const int a = cx - n / 2;
    Pixel(p, a, y, body);
    Pixel(p, a + n, y, body);
    Pixel(p, a, y - 1, edge);
    Pixel(p, a + n, y - 1, edge);
    Pixel(p, a - 1, y, side);
    Pixel(p, a + n + 1, y, side);
    ++y;
  }
}

// The + 1 turns the inclusive right and bottom into the exclusive ends Row and Column expect. With
// left 0, right 9 and cut 1 the top line covers x 1 to 8; with cut 0 the lines meet in the
// corners.
void DrawCutFrame(QPainter& p, const QColor& colour, int cut, int left, int top, int right, int bottom) {
  Row(p, left + cut, right - cut + 1, top, colour);
  Row(p, left + cut, right - cut + 1, bottom, colour);
  Column(p, left, top + cut, bottom - cut + 1, colour);
  Column(p, right, top + cut, bottom - cut + 1, colour);
}

// The table is static, so the returned reference stays valid. An index outside 0 to 3 gets the
// normal colours.
const StateColours& ColoursOfState(int state_index) {
  using namespace gui::theme;
  static const StateColours table[4] = {
      {kFaceDisabled, kFrameDisabled, 0xFF2C3036},  // 0 disabled
      {kFaceHot, kFrameHot, 0xFF3E6E9F},            // 1 pressed or hot
      {kFace, kFrame, 0xFF363C44},                  // 2 normal
      {kFacePressed, kFramePressed, 0xFF285788},    // 3 dropped
  };
  return table[state_index < 0 || state_index > 3 ? 2 : state_index];
}

// The corner pixels go on after the frame because they overwrite parts of it. The outermost pixel
// of a corner is not among the five, so outer_cut alone decides whether it takes the frame colour.
void DrawBevelFrame(QPainter& p, int state_index, bool rounded, int outer_cut, const RECT& r) {
  const StateColours& s = ColoursOfState(state_index);
  DrawCutFrame(p, gui::ToQColorArgb(s.frame), outer_cut, r.left, r.top, r.right, r.bottom);
  if (!rounded) return;
  const QColor c = gui::ToQColorArgb(s.corner);
  const int l = r.left, t = r.top, rr = r.right, b = r.bottom;
  const int corners[][2] = {{l + 1, t},     {l + 2, t},     {l, t + 1},     {l + 1, t + 1}, {l, t + 2},
                            {rr - 2, t},    {rr - 1, t},    {rr - 1, t + 1}, {rr, t + 1},   {rr, t + 2},
                            {l, b - 2},     {l, b - 1},     {l + 1, b - 1}, {l + 1, b},     {l + 2, b},
                            {rr, b - 2},    {rr - 1, b - 1}, {rr, b - 1},   {rr - 2, b},    {rr - 1, b}};
  for (const auto& xy : corners) Pixel(p, xy[0], xy[1], c);
}

// Paints one row at a time, mixing by f = i / (h - 1): a height of 5 gives 0, 0.25, 0.5, 0.75 and
// 1. A height of 1 is handled apart, as it would divide by zero, and takes the top colour. Alpha
// is not mixed: the rows are opaque.
void GradientRect(QPainter& p, const RECT& r, const QColor& top, const QColor& bottom) {
  const int h = r.bottom - r.top;
  if (h <= 0 || r.right <= r.left) return;
  for (int i = 0; i < h; ++i) {
    // Row i takes the colour at its place between the two edges (the last row reaches the bottom colour).
    const double f = h == 1 ? 0.0 : static_cast<double>(i) / (h - 1);
    QColor c = QColor::fromRgbF(top.redF() + (bottom.redF() - top.redF()) * f,
                                top.greenF() + (bottom.greenF() - top.greenF()) * f,
                                top.blueF() + (bottom.blueF() - top.blueF()) * f);
    Row(p, r.left, r.right, r.top + i, c);
  }
}

void TwoBandGradient(QPainter& p, const RECT& r, const QColor& c1, const QColor& c2, const QColor& c3,
                     const QColor& c4, int percent) {
  // Integer division rounds the split: top 10, bottom 30 and 40 percent give 18. At 0 or 100
  // percent one band is empty and GradientRect skips it.
  const int split = r.top + (r.bottom - r.top) * percent / 100;
  GradientRect(p, RECT{r.left, r.top, r.right, split}, c1, c2);
  GradientRect(p, RECT{r.left, split, r.right, r.bottom}, c3, c4);
}

// ---------------------------------------------------------------- CCustomDrawHelper

int CCustomDrawHelper::StateIndex() const {
  // The order is the priority: a disabled control stays 0 even when dropped, and one both dropped
  // and pressed is 3. The hot flag is not read, so a caller wanting the hot look sets pressed.
  if (!enabled) return 0;
  if (dropped) return 3;
  if (pressed) return 1;
  return 2;
}

// Paints in layers: fill, then arrow, then frame. The face part is filled and framed in every
// state, the button part only when pressed or dropped; the button's arrow is drawn regardless.
void CCustomDrawHelper::PaintPart(QPainter& p, const RECT& r, int part) const {
  const int i = StateIndex();
  // The button has no face of its own when idle: the control's face shows through.
  const bool has_face = part == kPartFace ? i != 0 : (i == 1 || i == 3);
  if (has_face) p.fillRect(ToQRect(r), gui::ToQColorArgb(ColoursOfState(i).face));
  if (part == kPartFace && i == 0) p.fillRect(ToQRect(r), gui::ToQColorArgb(ColoursOfState(0).face));
  if (part == kPartButton) {
    // The arrow follows the window's live enabled state when there is a window, so it can differ
    // from the state index, which uses the flag.
    const bool on = window ? window->isEnabled() : enabled;
    const RECT d{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    DrawLineArrow(p, d, gui::ToQColorArgb(on ? gui::theme::kText : gui::theme::kTextDisabled));
  }
  // The frame is drawn on its right and bottom, so both shrink by one to stay inside the RECT.
  if (part == kPartFace || has_face) DrawBevelFrame(p, i, false, 0, RECT{r.left, r.top, r.right - 1, r.bottom - 1});
}

// ---------------------------------------------------------------- surfaces

bool CMemBitmap::Create(int width, int height, bool recreate) {
  width = std::abs(width);
  height = std::abs(height);
  if (!recreate && !image_.isNull()) return true;
  image_ = QImage(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
  if (image_.isNull()) return false;
  image_.fill(Qt::transparent);
  return true;
}

// The copy mode is only acted on in the destructor. With an area at (100, 50), drawing at (100,
// 50) lands on the bitmap's pixel (0, 0).
CSimpleMemDC::CSimpleMemDC(QPainter& target, const QRect& area, int copy_mode, QColor transparent)
    : target_(target), area_(area), mode_(copy_mode), transparent_(transparent) {
  bitmap_.Create(area.width(), area.height(), true);
  painter_ = std::make_unique<QPainter>(&bitmap_.Image());
  painter_->translate(-area.topLeft());  // drawing uses the target's coordinates
}

CSimpleMemDC::~CSimpleMemDC() {
  // The painter must end before the pixels are edited and the image is drawn.
  painter_.reset();
  QImage& img = bitmap_.Image();
  if (mode_ == kCopyTransparent) {
    // The key carries full alpha, so only opaque pixels of exactly this colour are dropped; edges
    // blended with it by antialiasing remain.
    const QRgb key = transparent_.rgb();
    for (int y = 0; y < img.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x)
        if (line[x] == key) line[x] = 0;  // fully transparent
    }
  }
  if (mode_ == kCopyPlain || mode_ == kCopyTransparent) target_.drawImage(area_.topLeft(), img);
}

// ---------------------------------------------------------------- CCustomDrawListBox

class CCustomDrawListBox::Delegate final : public QStyledItemDelegate {
 public:
  // The list is also the delegate's parent and deletes it, so the plain pointer stays valid as
  // long as the delegate is in use.
  explicit Delegate(CCustomDrawListBox* list) : QStyledItemDelegate(list), list_(list) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    ListItemDraw item;
    item.index = index.row();
    item.rect = option.rect;
    item.selected = option.state & QStyle::State_Selected;
    // The current row counts as focused only while the list itself has the keyboard focus.
    item.focused = (option.state & QStyle::State_HasFocus) && list_->hasFocus();
    list_->DrawItem(*p, item);
  }
  // Read from the list at each request, so a new item height takes effect at the next layout.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(list_->viewport()->width(), list_->ItemHeight());
  }

 private:
  CCustomDrawListBox* list_;
};

CCustomDrawListBox::CCustomDrawListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new Delegate(this));
  setUniformItemSizes(true);
  // Without tracking, moves would arrive only while a button is held and the hot row would not
  // follow the pointer.
  setMouseTracking(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, gui::ToQColorArgb(gui::theme::kPanel));
  setPalette(pal);
}

// A row outside the list gives an empty text.
QString CCustomDrawListBox::GetItemText(int index) const {
  const QListWidgetItem* it = item(index);
  return it ? it->text() : QString();
}

QColor CCustomDrawListBox::GetItemTextColor() const {
  return isEnabled() ? QColor() : gui::ToQColorArgb(gui::theme::kTextDisabled);
}

// Selection decides the colours first, then the "3DNR" mark, then GetItemTextColor, with the
// theme's text colour last. A selected "3DNR" row is therefore highlighted, not grey.
void CCustomDrawListBox::DrawItem(QPainter& p, const ListItemDraw& item) {
  using namespace gui::theme;
  const QString text = GetItemText(item.index);
  const bool grey = text.contains(QLatin1String("3DNR"));
  QColor fg, bg;
  if (item.selected) {
    fg = gui::ToQColorArgb(kHighlightText);
    bg = gui::ToQColorArgb(kHighlight);
  } else {
    const QColor own = GetItemTextColor();
    fg = grey ? gui::ToQColorArgb(kTextGrey) : own.isValid() ? own : gui::ToQColorArgb(kText);
    bg = gui::ToQColorArgb(kPanel);
  }
  p.fillRect(item.rect, bg);
  if (item.focused) {
    // QRect's right() and bottom() are already the last pixels inside, as DrawCutFrame expects, so
    // nothing is subtracted here.
    const QRect& r = item.rect;
    DrawCutFrame(p, gui::ToQColorArgb(kAccent), 0, r.left(), r.top(), r.right(), r.bottom());
  }
  p.save();
  p.setPen(fg);
  p.setFont(font());
  p.drawText(item.rect.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  p.restore();
}

void CCustomDrawListBox::SetItemHeight(int height) {
  item_height_ = std::max(1, height);
  // Uniform rows let the view reuse one size, so the layout must be redone for it to ask for the
  // new height.
  doItemsLayout();
}

int CCustomDrawListBox::ItemFromPoint(const QPoint& viewport_point) const {
  // A row partly scrolled out reaches beyond the viewport; points out there must not count as
  // hits.
  if (!viewport()->rect().contains(viewport_point)) return -1;
  const QModelIndex index = indexAt(viewport_point);
  return index.isValid() ? index.row() : -1;
}

void CCustomDrawListBox::mouseMoveEvent(QMouseEvent* event) {
  QListWidget::mouseMoveEvent(event);
  if (!IsHotTrackEnabled()) return;
  const int now = ItemFromPoint(event->position().toPoint());  // viewport coordinates
  // Moves within one row stop here and cause no repaint. Otherwise the rows left and entered are
  // both updated; a position of -1 has no item and is skipped.
  if (now == hot_) return;
  const int before = hot_;
  hot_ = now;
  for (int i : {before, now})
    if (QListWidgetItem* it = item(i)) viewport()->update(visualItemRect(it));
}

void CCustomDrawListBox::leaveEvent(QEvent* event) {
  QListWidget::leaveEvent(event);
  if (hot_ >= 0) {
    // The update only schedules a paint, so the row is drawn after hot_ is reset. The item is
    // checked because the row may have been removed since.
    if (QListWidgetItem* it = item(hot_)) viewport()->update(visualItemRect(it));
    hot_ = -1;
  }
}

void CCustomDrawListBox::focusInEvent(QFocusEvent* event) {
  QListWidget::focusInEvent(event);
  // The focus frame depends on the list's focus, so it has to be redrawn here and on focus loss.
  if (!IsComboList()) viewport()->update();
}

void CCustomDrawListBox::focusOutEvent(QFocusEvent* event) {
  QListWidget::focusOutEvent(event);
  if (!IsComboList()) viewport()->update();
}

// The first arg call fills %1 to %7 together and the second fills %8, the lowest marker left.
// Adding a colour means renumbering with that in mind.
void ApplyReportListLook(QTreeWidget* list) {
  if (!list) return;
  // Its cells show names from outside: one with a direction control turns nothing around.
  gui::IsolateItemTexts(list);
  using namespace gui::theme;
  // Gives "#rrggbb" for the style sheet; the alpha part is dropped.
  auto name = [](gui::ARGB c) { return QColor::fromRgba(c).name(); };
  // With the grid drawn by the style sheet the style no longer fills a selected row: the sheet
  // fills it too.
  list->setStyleSheet(
      QStringLiteral("QTreeView { background: %1; alternate-background-color: %1; color: %2; border: 1px solid %3; }"
                     " QTreeView::item { border-right: 1px solid %4; border-bottom: 1px solid %4;"
                     " min-height: %8px; }"
                     " QTreeView::item:selected { background: %5; color: %6; }"
                     " QHeaderView::section { background: %7; color: %2; border: none; border-right: 1px solid %3;"
                     " border-bottom: 1px solid %3; padding: 3px 6px; }")
          .arg(name(kPanel), name(kText), name(kFrame), name(kFrameDisabled), name(kHighlight), name(kHighlightText),
               name(kFace))
          .arg(kReportRowHeight));
}
