// The live preview of the camera pages: the control on a page, the component found by its
// category, the RTSP test peer's picture, masks set, dragged and read back, and commands
// answered later, in order, behind a slow one.
#include "Com/Layout/kelGuiLayoutBasic/campages/LumoraCtrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/render/qt_surface.h"
#include "platform/rtsp/tests/peer_support.hh"
#include "platform/win/testing/pump.h"
#include "tests/support/component_servers.h"

namespace {

using Lumora1::CLumoraCtrl;

// The components the preview needs, registered into a registry of the test's own (the
// build's registry waits for every component of the tree).
class PreviewComponents : public ::testing::Environment {
 public:
  void SetUp() override {
    registry_ = std::make_unique<testsupport::OwnRegistry>();
    registry_->RegisterList(TRELO_PREVIEW_COMPONENTS);
  }
  void TearDown() override { registry_.reset(); }

 private:
  std::unique_ptr<testsupport::OwnRegistry> registry_;
};
::testing::Environment* const registry = ::testing::AddGlobalTestEnvironment(new PreviewComponents);

using testing_pump::PumpUntil;

// Runs one command of the control and waits for its answer (1 when none came).
template <class Op>
HRESULT Answer(Op op, int ms = 20000) {
  auto got = std::make_shared<HRESULT>(1);
  bool done = false;
  op([got, &done](HRESULT hr) {
    *got = hr;
    done = true;
  });
  PumpUntil([&] { return done; }, ms);
  return *got;
}

HRESULT ReadMasks(CLumoraCtrl& preview, PreviewMaskList* out) {
  return Answer([&](PreviewPort::Done done) {
    preview.ReadMaskWindows([out, done](HRESULT hr, const PreviewMaskList& m) {
      *out = m;
      done(hr);
    });
  });
}

// A page with the placeholder 1301.
struct Page {
  QWidget page;
  QWidget* placeholder;
  Page() : placeholder(new QWidget(&page)) {
    placeholder->setObjectName(DlgItemName(1301));
    placeholder->setGeometry(10, 20, 100, 100);
    page.resize(700, 420);
    page.show();
  }
};

// The peer sends a white ball moving over black: where the ball is (the centre of the bright
// pixels), or (-1, -1) when there is none.
QPoint Ball(const QImage& img) {
  long sx = 0, sy = 0, n = 0;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2)
      if (qGray(img.pixel(x, y)) > 200) sx += x, sy += y, ++n;
  return n > 20 ? QPoint(int(sx / n), int(sy / n)) : QPoint(-1, -1);
}

TEST(LivePreview, ShowsThePeersPictureAndMasksFollowTheMouse) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  rtsptest::Peer peer({"--preset", "h264-pcmu"});
  ASSERT_TRUE(peer.ready());
  Page p;
  CLumoraCtrl preview(&p.page);
  ASSERT_EQ(preview.Create(&p.page, 1301, CATID_LivePreviews, IID_ILivePreview, kLivePreviewClassText, 640, 360), 0);
  EXPECT_EQ(p.placeholder->geometry(), QRect(10, 20, 640, 360)) << "the corner stays, the size is the one asked";

  const std::string url = peer.url();
  ASSERT_EQ(Answer([&](auto done) { preview.StartLiveVideo(6, 1, std::u16string(url.begin(), url.end()), done); }), 0);
  // The ball shows, and moves: live pictures, not one frame.
  QPoint first(-1, -1), later(-1, -1);
  EXPECT_TRUE(PumpUntil([&] { return (first = Ball(p.placeholder->grab().toImage())).x() >= 0; }, 20000))
      << "no picture from the peer";
  EXPECT_TRUE(PumpUntil(
      [&] {
        later = Ball(p.placeholder->grab().toImage());
        return later.x() >= 0 && (later - first).manhattanLength() > 10;
      },
      10000))
      << "the picture does not move";

  // The peer's 4:3 picture keeps its shape in the 16:9 window, black beside it, as in live view.
  render::VideoSurfaceWidget* video = nullptr;
  for (QWidget* w : p.placeholder->findChildren<QWidget*>())
    if (auto* v = dynamic_cast<render::VideoSurfaceWidget*>(w)) video = v;
  ASSERT_NE(video, nullptr);
  const QRect picture = video->ShownPicture();
  EXPECT_NEAR(static_cast<double>(picture.width()) / picture.height(), 4.0 / 3.0, 0.02)
      << picture.width() << "x" << picture.height();
  {
    const QImage shot = p.placeholder->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto black = [&](int x, int y) { return (shot.pixel(x, y) & 0xFFFFFF) == 0; };
    const int mid = picture.center().y();
    EXPECT_TRUE(black(picture.left() / 2, mid) && black((picture.right() + 640) / 2, mid)) << "stretched across";
  }

  // One mask in a 640 x 360 space, which lies over the picture.
  PreviewMaskList masks;
  masks.count = 1;
  masks.entries[0].number = 1;
  masks.entries[0].enable = 1;
  masks.entries[0].left = 100, masks.entries[0].top = 100, masks.entries[0].right = 300, masks.entries[0].bottom = 200;
  masks.largestWidth = 640, masks.largestHeight = 360;
  ASSERT_EQ(Answer([&](auto done) { preview.SetMaskWindows(masks, done); }), 0);
  ASSERT_EQ(Answer([&](auto done) { preview.ShowMaskWindow(1, true, 0, u"Door", 640, 360, done); }), 0);
  PumpUntil([] { return false; }, 100);

  // The topmost child of the preview window takes the mouse: drag the mask by (64, 36), then
  // its lower right corner by (40, 20), in the masks' space over the picture.
  const auto at = [&](int x, int y) {
    return QPoint(picture.left() + x * picture.width() / 640, picture.top() + y * picture.height() / 360);
  };
  QWidget* overlay = p.placeholder->childAt(at(150, 150));
  ASSERT_NE(overlay, nullptr);
  QTest::mousePress(overlay, Qt::LeftButton, {}, at(150, 150));
  QTest::mouseMove(overlay, at(214, 186));
  QTest::mouseRelease(overlay, Qt::LeftButton, {}, at(214, 186));
  QTest::mousePress(overlay, Qt::LeftButton, {}, at(362, 234));
  QTest::mouseMove(overlay, at(402, 254));
  QTest::mouseRelease(overlay, Qt::LeftButton, {}, at(402, 254));

  // A look at the preview with its mask, for a person: TRELO_SHOT_DIR=/some/folder.
  if (const char* dir = std::getenv("TRELO_SHOT_DIR")) p.placeholder->grab().save(QString(dir) + "/preview-mask.png");

  PreviewMaskList read;
  ASSERT_EQ(ReadMasks(preview, &read), 0);
  ASSERT_EQ(read.count, 1);
  const PreviewMaskEntry& e = read.entries[0];
  EXPECT_EQ(std::vector<int>({e.left, e.top, e.right, e.bottom}), std::vector<int>({164, 136, 404, 256}));
  EXPECT_EQ(read.largestWidth, 640);

  // A mask cannot be dragged out of the picture.
  QTest::mousePress(overlay, Qt::LeftButton, {}, at(200, 200));
  QTest::mouseMove(overlay, QPoint(900, 900));
  QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(900, 900));
  ASSERT_EQ(ReadMasks(preview, &read), 0);
  EXPECT_EQ(read.entries[0].right, 640);
  EXPECT_EQ(read.entries[0].bottom, 360);

  EXPECT_EQ(Answer([&](auto done) { preview.StopLiveVideo(done); }), 0);
}

// A component that takes its time over the start command.
class SlowComponent final : public com::Object<SlowComponent, IkaFilter> {
 public:
  HRESULT Initialize(int64_t, BSTR*, IkaFilterMgr*, int64_t*) override { return 0; }
  HRESULT Send(IkaFilter*, uint64_t id, MsgParam, MsgParam, MsgParam, MsgParam) override {
    if (id == kPreviewStart) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ++sent;
    return 0;
  }
  HRESULT Send3(IkaFilter*, uint64_t, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  HRESULT Reserved6(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  HRESULT Reserved7(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  int delayMs = 800;
  std::atomic<int> sent{0};
};

TEST(LivePreview, CommandsQueueBehindASlowOneAndATimeOut) {
  Page p;
  CLumoraCtrl preview(&p.page);
  ComPtr<SlowComponent> slow = com::MakeObject<SlowComponent>();
  ASSERT_EQ(preview.Attach(&p.page, 1301, slow.get(), -1, -1), 0);
  EXPECT_EQ(p.placeholder->size(), QSize(100, 100)) << "sizes below 0 keep the placeholder's";

  // While the start runs, the page keeps handling events; a command from one of them waits its
  // turn and is answered after the start.
  std::vector<std::string> answers;
  bool ticked = false;
  QTimer::singleShot(100, [&] {
    ticked = true;
    preview.ReadMaskWindows([&](HRESULT hr, const PreviewMaskList&) { answers.push_back("read " + std::to_string(hr)); });
  });
  preview.StartLiveVideo(1, 1, u"rtsp://10.0.0.1/stream",
                         [&](HRESULT hr) { answers.push_back("start " + std::to_string(hr)); });
  EXPECT_TRUE(preview.IsRunning()) << "running from the start asked";
  EXPECT_TRUE(answers.empty()) << "the call returned at once";
  ASSERT_TRUE(PumpUntil([&] { return answers.size() == 2; }, 10000));
  EXPECT_TRUE(ticked) << "the page froze during the command";
  EXPECT_EQ(answers, (std::vector<std::string>{"start 0", "read 0"}));
  EXPECT_EQ(slow->sent.load(), 2);

  // No answer in time: 258; the start may still come, so the preview counts as running (a leave
  // stops it). What comes after reaches the component once it is free.
  preview.SetTimeout(200);
  slow->delayMs = 1000;
  EXPECT_EQ(Answer([&](auto done) { preview.StartLiveVideo(1, 1, u"rtsp://10.0.0.1/stream", done); }), 258);
  EXPECT_TRUE(preview.IsRunning());
  slow->delayMs = 0;
  preview.SetTimeout(20000);
  EXPECT_EQ(Answer([&](auto done) { preview.SetDisplayMode(3, done); }, 5000), 0);
  EXPECT_EQ(slow->sent.load(), 4);
}

TEST(LivePreview, WithoutTheComponentEveryCommandFails) {
  Page p;
  CLumoraCtrl preview(&p.page);
  EXPECT_EQ(preview.Create(&p.page, 1301, CATID_LivePreviews, IID_ILivePreview,
                           u"{00000000-1111-2222-3333-444444444444}", 320, 180),
            E_FAIL);
  EXPECT_EQ(preview.Create(&p.page, 999, CATID_LivePreviews, IID_ILivePreview, kLivePreviewClassText, 320, 180), E_FAIL);
  PreviewMaskList m;
  EXPECT_EQ(Answer([&](auto done) { preview.StartLiveVideo(1, 1, u"rtsp://x/", done); }), E_FAIL);
  EXPECT_FALSE(preview.IsRunning());
  EXPECT_EQ(ReadMasks(preview, &m), E_FAIL);
  EXPECT_EQ(Answer([&](auto done) { preview.SetDisplayMode(1, done); }), E_FAIL);
}

}  // namespace
