/*
 * Checks a widget-backed video surface inside a real QApplication: what a grab of the widget shows
 * after a picture is rendered, where a picture goes when a strip on top is left out, how a click
 * travels through a surface hook to the parent widget, and what is left once the widget is
 * deleted. The tests call App() before making a widget and let Pump() process events between
 * steps, because shows, paints and posted work need a running event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <thread>

#include "platform/render/qt_surface.h"
#include "platform/render/render_device.h"
#include "platform/render/test_pattern.h"

using namespace render;

namespace {
QApplication* App() {
  // Static because QApplication keeps references to argc and argv, which must stay valid as long
  // as it exists.
  static int argc = 1;
  static char name[] = "qt_surface_tests";
  static char* argv[] = {name, nullptr};
  // Made on the first call and never deleted, so the tests share the single application object
  // that Qt allows in a process.
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// processEvents returns as soon as nothing is pending, so the loop keeps polling until the time is
// up, even with an empty queue.
void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Parent : QWidget {
  std::vector<QPoint> presses;
  void mousePressEvent(QMouseEvent* e) override { presses.push_back(e->position().toPoint()); }
};

struct ForwardingSink : IMsgHookProc {
  void OnMessage(uint32_t m, WPARAM w, LPARAM l, HWND window) override {
    auto s = FindVideoSurface(window);
    int ox = 0, oy = 0;
    if (m == kMsgLButtonDown && s && s->PositionInOwner(&ox, &oy))
      s->ForwardMouseToOwner(m, w, PointX(l) + ox, PointY(l) + oy);
  }
};
}  // namespace

TEST(QtSurface, GrabShowsThePresentedPicture) {
  App();
  VideoSurfaceWidget w;
  w.resize(240, 120);
  w.show();
  Pump(50);
  ASSERT_EQ(w.Surface()->Size(), (SurfaceSize{240, 120}));
  ASSERT_EQ(FindVideoSurface(w.Handle()), w.Surface());
  RenderDevice dev;
  auto pic = MakeBars(320, 240);
  // Presented from another thread, as the render thread does.
  std::thread t([&] { dev.Render(pic.data(), pic.size(), 320, 240, 0, w.Handle(), *w.Surface()); });
  t.join();
  Pump(100);
  QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.width(), 240);
  for (int bar = 0; bar < 8; ++bar) {
    // Samples the middle of each 30-pixel bar (240 / 8), such as x = 75 for bar 2, away from edges
    // where scaling blends neighbours.
    QRgb p = shot.pixel(bar * 30 + 15, 60);
    EXPECT_NEAR(qRed(p), kBars[bar].r, 8) << bar;
    EXPECT_NEAR(qGreen(p), kBars[bar].g, 8) << bar;
    EXPECT_NEAR(qBlue(p), kBars[bar].b, 8) << bar;
  }
}

// A tile's strip covers its top: the whole picture goes below it, its shape kept, black beside.
TEST(QtSurface, APictureAreaBelowTheTopKeepsTheWholePictureInItsShape) {
  App();
  VideoSurfaceWidget w;
  w.resize(240, 150);
  w.SetPictureArea(30, true);
  w.show();
  Pump(50);
  // The surface is the area below the strip: 150 - 30 = 120 rows.
  ASSERT_EQ(w.Surface()->Size(), (SurfaceSize{240, 120}));
  EXPECT_TRUE(w.Surface()->KeepsShape());
  RenderDevice dev;
  auto pic = MakeBars(320, 240);
  ASSERT_EQ(dev.Render(pic.data(), pic.size(), 320, 240, 0, w.Handle(), *w.Surface()), S_OK);
  Pump(100);
  const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // 4:3 in 240 x 120: 160 x 120 from x = 40, starting right under the top 30 rows.
  const auto black = [&](int x, int y) { return (shot.pixel(x, y) & 0xFFFFFF) == 0; };
  EXPECT_TRUE(black(120, 29)) << "the picture reaches under the strip";
  EXPECT_TRUE(black(39, 90) && black(200, 90)) << "the picture is stretched over the bars";
  for (int bar = 0; bar < 8; ++bar)
    for (int y : {31, 148}) {
      // Each bar is 160 / 8 = 20 columns wide, so the middle of bar 3 is 40 + 60 + 10 = 110. Rows
      // 31 and 148 lie one row inside the picture's first and last rows, 30 and 149.
      const QRgb p = shot.pixel(40 + bar * 20 + 10, y);
      EXPECT_NEAR(qRed(p), kBars[bar].r, 12) << bar << " row " << y;
      EXPECT_NEAR(qGreen(p), kBars[bar].g, 12) << bar << " row " << y;
      EXPECT_NEAR(qBlue(p), kBars[bar].b, 12) << bar << " row " << y;
    }
  // Without the strip the picture takes the whole height again.
  w.SetPictureArea(0, true);
  EXPECT_EQ(w.Surface()->Size(), (SurfaceSize{240, 150}));
}

TEST(QtSurface, ClickReachesTheOwnerInItsCoordinatesThroughTheHook) {
  App();
  Parent parent;
  parent.resize(400, 300);
  auto* w = new VideoSurfaceWidget(&parent);
  w->setGeometry(100, 50, 200, 100);
  parent.show();
  Pump(50);
  ForwardingSink sink;
  ASSERT_EQ(RegisterSurfaceHook(w->Handle(), &sink, nullptr, 0), 0u);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 20), w->mapToGlobal(QPointF(10, 20)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
  Pump(50);
  ASSERT_EQ(parent.presses.size(), 1u);
  // The press at (10, 20) plus the widget's place (100, 50) in its parent.
  EXPECT_EQ(parent.presses[0], QPoint(110, 70));
  // The sink is destroyed before the parent and its child widget, so the hook has to go first or
  // it would keep a dangling pointer.
  UnregisterSurfaceHook(w->Handle());
}

TEST(QtSurface, DestroyedWidgetLeavesTheSurfaceSafeToPresent) {
  App();
  auto* w = new VideoSurfaceWidget;
  w->resize(64, 48);
  w->show();
  Pump(20);
  // Handle and surface are fetched now because the widget cannot be asked after the delete.
  HWND h = w->Handle();
  auto surface = w->Surface();
  delete w;
  EXPECT_FALSE(IsVideoSurface(h));
  auto img = std::make_shared<BgraImage>(64, 48);
  surface->Present(img, 0);  // no widget: stored, nothing posted
  Pump(20);
}
