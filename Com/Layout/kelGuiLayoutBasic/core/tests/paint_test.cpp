// The painting primitives pixel by pixel, the painting helper's faces by state, the off-screen
// surfaces and the owner-drawn list's entries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <set>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/CustomDraw.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/theme.h"

namespace {

// Black fills every canvas before drawing, so a pixel that still equals this colour was not
// painted.
const QColor kGround(0, 0, 0);
const QColor kInk(255, 255, 255);

// The 24 x 16 default leaves a margin around the shapes, so a stray pixel outside them shows up in
// the exact set comparisons. RGB32 carries no alpha, so colours read back opaque and compare equal
// to plain QColor values.
QImage Canvas(int w = 24, int h = 16) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(kGround);
  return img;
}

// The pixels of a colour, as (x, y) pairs.
std::set<std::pair<int, int>> PixelsOf(const QImage& img, const QColor& c) {
  // Matches are exact. A blended or anti-aliased pixel belongs to no expected colour and makes the
  // comparison fail.
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y) == c) out.insert({x, y});
  return out;
}

std::set<std::pair<int, int>> Row(int x0, int x1, int y) {  // x0..x1 inclusive
  std::set<std::pair<int, int>> s;
  for (int x = x0; x <= x1; ++x) s.insert({x, y});
  return s;
}
std::set<std::pair<int, int>> Column(int x, int y0, int y1) {
  std::set<std::pair<int, int>> s;
  for (int y = y0; y <= y1; ++y) s.insert({x, y});
  return s;
}
// Shared pixels collapse in the set, so a frame's corner may be named by both its row and its
// column.
std::set<std::pair<int, int>> Union(std::initializer_list<std::set<std::pair<int, int>>> parts) {
  std::set<std::pair<int, int>> s;
  for (const auto& p : parts) s.insert(p.begin(), p.end());
  return s;
}

TEST(Primitives, LineArrow) {
  // Rectangle (2, 2)-(19, 13): centre x 10, first row y = (2 + 13 - 1) / 2 - 1 = 6.
  QImage img = Canvas();
  {
    // The inner block destroys the painter before the image is read, so drawing has ended by then.
    // The other tests use the same pattern.
    QPainter p(&img);
    DrawLineArrow(p, RECT{2, 2, 19, 13}, kInk);
  }
  // The arrow points down in four solid rows of 7, 5, 3 and 1 pixels, all centred on x 10, with
  // the tip at y 9.
  EXPECT_EQ(PixelsOf(img, kInk), Union({Row(7, 13, 6), Row(8, 12, 7), Row(9, 11, 8), Row(10, 10, 9)}));
}

TEST(Primitives, PixelArrow) {
  const QColor body(255, 0, 0), edge(0, 255, 0), side(0, 0, 255);
  QImage img = Canvas();
  {
    QPainter p(&img);
    DrawPixelArrow(p, RECT{2, 2, 20, 13}, body, edge, side);
  }
  // Centre x = (2 + 20) / 2 - 1 = 10, first row y = 6; rows of 7, 5, 3 and 1.
  using P = std::set<std::pair<int, int>>;
  // The body is two diagonals that close on the pair x 10 and 11 at y 9. The edge colour repeats
  // that shape one row higher, and the side colour repeats it one pixel further out: body (7, 6)
  // gives edge (7, 5) and side (6, 6).
  EXPECT_EQ(PixelsOf(img, body), (P{{7, 6}, {14, 6}, {8, 7}, {13, 7}, {9, 8}, {12, 8}, {10, 9}, {11, 9}}));
  EXPECT_EQ(PixelsOf(img, edge), (P{{7, 5}, {14, 5}, {8, 6}, {13, 6}, {9, 7}, {12, 7}, {10, 8}, {11, 8}}));
  EXPECT_EQ(PixelsOf(img, side), (P{{6, 6}, {15, 6}, {7, 7}, {14, 7}, {8, 8}, {13, 8}, {9, 9}, {12, 9}}));
}

TEST(Primitives, CutFrames) {
  struct Case {
    int cut;
  } cases[] = {{0}, {1}, {3}};
  for (const auto& c : cases) {
    QImage img = Canvas();
    {
      QPainter p(&img);
      DrawCutFrame(p, kInk, c.cut, 2, 3, 17, 12);
    }
    // The four numbers are the first and last pixels of the frame, both included. Cut 3 shortens
    // the top row to x 5..14 and the left column to y 6..9, and leaves the corners open; cut 0
    // gives the closed rectangle.
    EXPECT_EQ(PixelsOf(img, kInk), Union({Row(2 + c.cut, 17 - c.cut, 3), Row(2 + c.cut, 17 - c.cut, 12),
                                          Column(2, 3 + c.cut, 12 - c.cut), Column(17, 3 + c.cut, 12 - c.cut)}))
        << "cut " << c.cut;
  }
}

// The right and bottom of the rectangle are drawn on here: {1, 1, 20, 14} puts frame pixels at x
// 20 and y 14. The gradient and the helper's face treat those two values as one past the end.
TEST(Primitives, BevelFrameByStateWithRoundedCorners) {
  for (int state = 0; state < 4; ++state) {
    const QColor frame = gui::ToQColorArgb(ColoursOfState(state).frame);
    const QColor corner = gui::ToQColorArgb(ColoursOfState(state).corner);
    QImage plain = Canvas(), rounded = Canvas();
    {
      QPainter p(&plain);
      DrawBevelFrame(p, state, false, 0, RECT{1, 1, 20, 14});
      QPainter q(&rounded);
      DrawBevelFrame(q, state, true, 3, RECT{1, 1, 20, 14});
    }
    EXPECT_EQ(PixelsOf(plain, frame), Union({Row(1, 20, 1), Row(1, 20, 14), Column(1, 1, 14), Column(20, 1, 14)}));
    // Five pixels per corner form the rounding, and the outermost one, such as (1, 1), is not
    // among them. Because the set is exact, the corner colour must also differ from the frame and
    // the ground in every state.
    EXPECT_EQ(PixelsOf(rounded, corner),
              (std::set<std::pair<int, int>>{{2, 1},  {3, 1},  {1, 2},  {2, 2},  {1, 3},  {18, 1}, {19, 1},
                                             {19, 2}, {20, 2}, {20, 3}, {1, 12}, {1, 13}, {2, 13}, {2, 14},
                                             {3, 14}, {20, 12}, {19, 13}, {20, 13}, {18, 14}, {19, 14}}))
        << "state " << state;
    EXPECT_EQ(PixelsOf(rounded, frame).count({4, 1}), 1u);  // the cut frame starts after the cut
    EXPECT_EQ(PixelsOf(rounded, frame).count({1, 4}), 1u);
  }
  // Each state has its own frame colour; the hot one is the accent.
  std::set<gui::ARGB> frames;
  for (int s = 0; s < 4; ++s) frames.insert(ColoursOfState(s).frame);
  EXPECT_EQ(frames.size(), 4u);
  EXPECT_EQ(ColoursOfState(1).frame, gui::theme::kAccent);
}

TEST(Primitives, Gradients) {
  QImage img = Canvas(10, 20);
  const QColor top(0, 0, 0), bottom(200, 100, 50);
  {
    QPainter p(&img);
    // Bottom 11 is excluded, so the blend covers rows 0..10 and reaches its end colour at row 10.
    // Row 5 is halfway, 200 / 2 = 100, with one step allowed for rounding, and row 11 stays
    // untouched.
    GradientRect(p, RECT{0, 0, 10, 11}, top, bottom);
  }
  EXPECT_EQ(img.pixelColor(3, 0), top);
  EXPECT_EQ(img.pixelColor(3, 10), bottom);
  EXPECT_NEAR(img.pixelColor(3, 5).red(), 100, 1);
  EXPECT_EQ(img.pixelColor(3, 11), kGround);

  // Two bands split at 47 %: rows 0..8 and 9..19 of a 20-row rectangle.
  QImage two = Canvas(4, 20);
  const QColor c1(10, 10, 10), c2(90, 90, 90), c3(100, 0, 0), c4(200, 0, 0);
  {
    QPainter p(&two);
    TwoBandGradient(p, RECT{0, 0, 4, 20}, c1, c2, c3, c4, 47);
  }
  // 20 * 47 / 100 is 9 in whole numbers, so the second band starts at row 9. Each band runs
  // through its own pair of colours, which makes rows 8 and 9 jump from c2 to c3 without a blend.
  EXPECT_EQ(two.pixelColor(0, 0), c1);
  EXPECT_EQ(two.pixelColor(0, 8), c2);
  EXPECT_EQ(two.pixelColor(0, 9), c3);
  EXPECT_EQ(two.pixelColor(0, 19), c4);
}

TEST(Helper, StateIndexAndFaces) {
  struct Case {
    bool enabled, pressed, dropped;
    // Disabled gives 0 even when pressed and dropped are set, and dropped wins over pressed with
    // 3. Pressed alone is 1 and an idle enabled control is 2.
    int index;
  } cases[] = {{false, true, true, 0}, {true, true, true, 3}, {true, true, false, 1}, {true, false, false, 2}};
  for (const auto& c : cases) {
    CCustomDrawHelper h;
    h.enabled = c.enabled;
    h.pressed = c.pressed;
    h.dropped = c.dropped;
    EXPECT_EQ(h.StateIndex(), c.index);

    // The drop-list face: flat, in the state's face colour, with the state's frame.
    QImage face = Canvas(60, 20);
    {
      QPainter p(&face);
      h.PaintPart(p, RECT{0, 0, 60, 20}, CCustomDrawHelper::kPartFace);
    }
    const StateColours& s = ColoursOfState(c.index);
    EXPECT_EQ(face.pixelColor(30, 10), gui::ToQColorArgb(s.face)) << c.index;
    for (auto [x, y] : {std::pair{0, 0}, {59, 0}, {0, 19}, {59, 19}, {30, 0}, {30, 19}})
      EXPECT_EQ(face.pixelColor(x, y), gui::ToQColorArgb(s.frame)) << c.index << " at " << x << "," << y;
    // One pixel in from the corner is already face colour, so the frame is one pixel thick.
    EXPECT_EQ(face.pixelColor(1, 1), gui::ToQColorArgb(s.face));

    // The drop button: face and frame only when pressed or dropped; the arrow always.
    QImage button = Canvas(17, 20);
    {
      QPainter p(&button);
      h.PaintPart(p, RECT{0, 0, 17, 20}, CCustomDrawHelper::kPartButton);
    }
    const bool framed = c.index == 1 || c.index == 3;
    // This point lies inside the frame and left of the arrow, so it shows the bare fill, or the
    // untouched ground in states 0 and 2.
    EXPECT_EQ(button.pixelColor(1, 10), framed ? gui::ToQColorArgb(s.face) : kGround) << c.index;
    const QColor arrow = gui::ToQColorArgb(c.enabled ? gui::theme::kText : gui::theme::kTextDisabled);
    // The arrow's box is the button shrunk by 2 on each side. Centre x is 17 / 2 = 8, the first
    // row is 19 / 2 - 1 = 8, and the tip three rows lower is (8, 11).
    EXPECT_EQ(button.pixelColor((2 + 15) / 2, (2 + 18 - 1) / 2 - 1 + 3), arrow) << c.index;
  }
}

TEST(Surfaces, TransparentCopyLeavesTheTargetWhereNothingWasDrawn) {
  QImage target = Canvas(20, 20);
  target.fill(QColor(10, 20, 30));
  {
    QPainter p(&target);
    // The surface is declared after the painter and so is destroyed first, while the painter can
    // still receive the copy. In this mode the magenta pixels are left out of the copy: (6, 6) and
    // (10, 10) keep the target's colour.
    CSimpleMemDC mem(p, QRect(5, 5, 10, 10), CSimpleMemDC::kCopyTransparent);
    mem.Painter().fillRect(QRect(5, 5, 10, 10), QColor(255, 0, 255));
    mem.Painter().fillRect(QRect(8, 8, 2, 2), QColor(0, 200, 0));  // the target's coordinates
  }
  EXPECT_EQ(target.pixelColor(6, 6), QColor(10, 20, 30));
  EXPECT_EQ(target.pixelColor(8, 8), QColor(0, 200, 0));
  EXPECT_EQ(target.pixelColor(9, 9), QColor(0, 200, 0));
  EXPECT_EQ(target.pixelColor(10, 10), QColor(10, 20, 30));

  // In plain mode the same magenta is an ordinary colour and arrives on the target. With no copy,
  // the drawing is dropped with the surface.
  QImage plain = Canvas(20, 20);
  {
    QPainter p(&plain);
    CSimpleMemDC mem(p, QRect(0, 0, 4, 4), CSimpleMemDC::kCopyPlain);
    mem.Painter().fillRect(QRect(0, 0, 4, 4), QColor(255, 0, 255));
    CSimpleMemDC none(p, QRect(10, 10, 4, 4), CSimpleMemDC::kCopyNone);
    none.Painter().fillRect(QRect(10, 10, 4, 4), kInk);
  }
  EXPECT_EQ(plain.pixelColor(1, 1), QColor(255, 0, 255));
  EXPECT_EQ(plain.pixelColor(11, 11), kGround);

  CMemBitmap bitmap;
  // A negative width counts by its size, so -30 gives 30. The next call asks for 5 x 5 without
  // recreate, succeeds, and keeps the larger bitmap.
  EXPECT_TRUE(bitmap.Create(-30, 12, false));
  EXPECT_EQ(bitmap.Width(), 30);
  EXPECT_TRUE(bitmap.Create(5, 5, false));  // kept without recreate
  EXPECT_EQ(bitmap.Width(), 30);
  EXPECT_TRUE(bitmap.Create(5, 5, true));
  EXPECT_EQ(bitmap.Width(), 5);
}

TEST(ListBox, EntriesGreySelectedAndHot) {
  CCustomDrawListBox list;
  list.resize(160, 100);
  list.SetItemHeight(20);
  list.addItems({"30 fps", "25 fps (3DNR off)", "15 fps"});
  list.show();
  QImage before = list.viewport()->grab().toImage();
  // Collects every colour in a row's text area, two pixels clear of the row's borders. Glyph edges
  // may be blended, so the checks ask whether the pure colour occurs and do not compare whole
  // sets.
  const auto text_colours = [&](const QImage& img, int row) {
    std::set<QRgb> colours;
    for (int y = row * 20 + 2; y < row * 20 + 18; ++y)
      for (int x = 3; x < 150; ++x) colours.insert(img.pixel(x, y));
    return colours;
  };
  const QRgb ground = gui::ToQColorArgb(gui::theme::kPanel).rgb();
  const QRgb grey = gui::ToQColorArgb(gui::theme::kTextGrey).rgb();
  const QRgb text = gui::ToQColorArgb(gui::theme::kText).rgb();
  EXPECT_EQ(before.pixel(150, 10), ground);
  EXPECT_TRUE(text_colours(before, 0).count(text));
  EXPECT_TRUE(text_colours(before, 1).count(grey));   // "3DNR": grey
  EXPECT_FALSE(text_colours(before, 1).count(text));
  list.setCurrentRow(1);
  QImage selected = list.viewport()->grab().toImage();
  // Row 1 covers y 20..39, and x 150 lies beyond the text, so this pixel is pure background.
  // Selection replaces the grey text colour as well as the background.
  EXPECT_EQ(selected.pixel(150, 30), gui::ToQColorArgb(gui::theme::kHighlight).rgb());
  EXPECT_TRUE(text_colours(selected, 1).count(gui::ToQColorArgb(gui::theme::kHighlightText).rgb()));
  EXPECT_FALSE(text_colours(selected, 1).count(grey));

  // 45 / 20 is row 2, the last entry. The three entries end at y 60, so y 75 hits empty space and
  // gives -1.
  EXPECT_EQ(list.ItemFromPoint(QPoint(10, 45)), 2);
  EXPECT_EQ(list.ItemFromPoint(QPoint(10, 75)), -1);
  EXPECT_EQ(list.HotItem(), -1);
  EXPECT_FALSE(list.IsComboList());
  list.setEnabled(false);
  EXPECT_EQ(list.GetItemTextColor(), gui::ToQColorArgb(gui::theme::kTextDisabled));
}

}  // namespace
