// The camera details window without a camera: which pages the menu offers for what a camera
// reported, what the pages are told when the operator moves between them, how the window
// closes, and the background it paints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/devices/CameraDetails.h"
#include "platform/gui/string_table.h"

namespace {

// Each page writes what it was told into one log shared by all pages.
struct Call {
  int page, mode, argument;
  bool operator==(const Call&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Call& c) {
  return o << "{" << c.page << "," << c.mode << "," << c.argument << "}";
}

class LogPage : public CameraDetailsPage {
 public:
  LogPage(int id, std::vector<Call>* log, int* closing) : id_(id), log_(log), closing_(closing) {}
  void Show(int mode, int argument) override {
    log_->push_back({id_, mode, argument});
    setVisible(mode != kHide);
  }
  void OnWindowClosing() override { *closing_ = id_; }

 private:
  int id_;
  std::vector<Call>* log_;
  int* closing_;
};

const std::vector<int> kAllPages = {141, 583, 136, 137, 138, 151, 144, 556, 139, 140, 142, 143, 145, 146, 147};

class CameraDetailsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As in the client: the window belongs to the main window and is opened by a dialog.
    mainWindow = std::make_unique<QWidget>();
    mainWindow->show();
    owner = std::make_unique<QWidget>();
    owner->resize(400, 300);
    owner->show();
    CameraDetailsContext c;
    c.makePage = [this](CdCameraDetails*, int id) -> CameraDetailsPage* {
      if (std::find(missing.begin(), missing.end(), id) != missing.end()) return nullptr;
      return new LogPage(id, &log, &closing);
    };
    c.startSearch = [this] { ++searches; };
    details = std::make_unique<CdCameraDetails>(c);
    ASSERT_TRUE(details->Initialize(mainWindow.get()));
    record.iIndHttpApiType = 2;
  }
  void TearDown() override {
    details.reset();
    owner.reset();
    mainWindow.reset();
  }
  bool Shown(uint32_t item) const {
    QWidget* w = details->MenuHeading(item);
    return w && !w->isHidden();
  }

  std::vector<int> missing;
  std::vector<Call> log;
  int closing = 0;
  int searches = 0;
  std::unique_ptr<QWidget> mainWindow, owner;
  std::unique_ptr<CdCameraDetails> details;
  CCameraSetting_GM settings;
  DeviceRow record;
};

TEST_F(CameraDetailsTest, TheMenuOffersOnlyWhatTheCameraReported) {
  using D = CdCameraDetails;
  struct Case {
    const char* what;
    int events, md, ad, td, mic, speaker, fishEye;
    std::vector<uint32_t> shown, hidden;
  } cases[] = {
      {"a plain camera", 0, 1, 1, 1, 0, 0, 0, {D::kSystem, D::kVideo, D::kImage, D::kPrivacy},
       {D::kDisplay, D::kAudio, D::kEventManagement, D::kEventControl, D::kMotion, D::kTampering,
        D::kAudioDetection, D::kEventAction, D::kEventServer, D::kEMail, D::kNetworkStorage, D::kFtp}},
      {"events, motion only", 1, 1, 0, 0, 0, 0, 0,
       {D::kEventManagement, D::kEventControl, D::kMotion, D::kEventAction, D::kEventServer, D::kEMail,
        D::kNetworkStorage, D::kFtp},
       {D::kTampering, D::kAudioDetection, D::kAudio, D::kDisplay}},
      {"events, audio and tampering detectors", 1, 0, 1, 1, 0, 0, 0, {D::kAudioDetection, D::kTampering},
       {D::kMotion}},
      {"a microphone", 0, 0, 0, 0, 1, 0, 0, {D::kAudio}, {D::kEventControl}},
      {"a speaker", 0, 0, 0, 0, 0, 1, 0, {D::kAudio}, {}},
      {"a fish-eye lens", 0, 0, 0, 0, 0, 0, 1, {D::kDisplay}, {D::kAudio}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings.rec.info.eventControl = c.events;
    settings.rec.eventCaps.md = c.md;
    settings.rec.eventCaps.ad = c.ad;
    settings.rec.eventCaps.td = c.td;
    settings.rec.info.mic = c.mic;
    settings.rec.info.speaker = c.speaker;
    settings.rec.info.fishEye = c.fishEye;
    details->ShowForCamera(owner.get(), true, &settings, &record, 0);
    for (uint32_t id : c.shown) EXPECT_TRUE(Shown(id)) << id;
    for (uint32_t id : c.hidden) EXPECT_FALSE(Shown(id)) << id;
    // Shown entries stack without overlapping, whatever was hidden above them.
    std::vector<QRect> places;
    for (uint32_t id : c.shown) places.push_back(details->MenuHeading(id)->geometry());
    std::sort(places.begin(), places.end(), [](const QRect& x, const QRect& y) { return x.top() < y.top(); });
    for (size_t i = 1; i < places.size(); ++i) EXPECT_GT(places[i].top(), places[i - 1].bottom());
    details->CloseWindow();
  }
}

TEST_F(CameraDetailsTest, ChoosingAPageTellsTheOthersThenHidesThemThenShowsIt) {
  // Built on System; showing again with item 0 keeps the page chosen last.
  EXPECT_EQ(details->CurrentItem(), CdCameraDetails::kSystem);
  details->ShowForCamera(owner.get(), true, &settings, &record, 0);
  EXPECT_EQ(details->CurrentItem(), CdCameraDetails::kSystem);
  EXPECT_EQ(searches, 1);

  log.clear();
  details->SelectPage(CdCameraDetails::kVideo, 9, true);
  std::vector<Call> expected;
  for (int id : {583, 137, 138, 151, 139}) expected.push_back({id, CameraDetailsPage::kOtherChosen, 0});
  for (int id : kAllPages)
    if (id != 136) expected.push_back({id, CameraDetailsPage::kHide, 0});
  expected.push_back({136, CameraDetailsPage::kShow, 0});  // only the rule editor takes the argument
  EXPECT_EQ(log, expected);
  EXPECT_TRUE(details->MenuEntry(CdCameraDetails::kVideo)->isChecked());
  EXPECT_FALSE(details->MenuEntry(CdCameraDetails::kSystem)->isChecked());

  log.clear();
  details->OpenRuleEditor(CdCameraDetails::kRuleEditor, 4);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), (Call{556, CameraDetailsPage::kShow, 4}));

  // The page chosen last comes back with the window.
  details->CloseWindow();
  details->SelectPage(CdCameraDetails::kImage, 0, false);
  log.clear();
  details->ShowForCamera(owner.get(), true, &settings, &record, 0);
  EXPECT_EQ(details->CurrentItem(), CdCameraDetails::kImage);
}

TEST_F(CameraDetailsTest, AnItemWithoutAPageSaysSo) {
  struct Case {
    std::vector<int> missing;
    uint32_t item;
  } cases[] = {{{}, CdCameraDetails::kFirstItem}, {{}, CdCameraDetails::kLastItem}, {{145}, CdCameraDetails::kEMail}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    missing = c.missing;
    CameraDetailsContext context;
    context.makePage = [this](CdCameraDetails*, int id) -> CameraDetailsPage* {
      if (std::find(missing.begin(), missing.end(), id) != missing.end()) return nullptr;
      return new LogPage(id, &log, &closing);
    };
    CdCameraDetails w(context);
    ASSERT_TRUE(w.Initialize(mainWindow.get()));
    log.clear();
    w.SelectPage(c.item, 0, false);
    EXPECT_EQ(w.Strip()->Text(), gui::LoadStringU16(11012, "kelGuiLayoutBasic"));
    EXPECT_TRUE(log.empty());
  }
}

TEST_F(CameraDetailsTest, EscClosesLikeTheCloseButtonAndGivesTheOwnerBack) {
  for (bool esc : {true, false}) {
    SCOPED_TRACE(esc ? "Esc" : "close button");
    int stops = 0;
    details->ShowForCamera(owner.get(), true, &settings, &record, CdCameraDetails::kPrivacy);
    details->RegisterLivePreview([&] { ++stops; });
    EXPECT_FALSE(owner->isEnabled());
    EXPECT_TRUE(details->isVisible());
    closing = 0;
    if (esc) {
      QTest::keyClick(details.get(), Qt::Key_Escape);
    } else {
      auto* close = details->findChild<QPushButton*>("ctl103");
      ASSERT_NE(close, nullptr);
      close->click();
    }
    EXPECT_FALSE(details->isVisible());
    EXPECT_TRUE(owner->isEnabled());
    EXPECT_EQ(details->GetCameraRecord(), nullptr);
    EXPECT_NE(details->GetDeviceRecord(), nullptr);  // kept until the next camera
    EXPECT_EQ(closing, 138);  // the page shown puts back what it only tried
    EXPECT_EQ(stops, 1);
    for (int id : kAllPages) EXPECT_FALSE(details->Page(id)->isVisible()) << id;
  }
}

// The main window is a widget inside the host's window, and the configuration window switches
// it off while it is open: a window that belonged to it would be switched off with it at the
// configuration window's second opening, and then neither its Esc nor its close button could
// give the camera dialog back.
TEST(CameraDetailsOwner, OpensUsableEachTimeTheMainWindowWasSwitchedOffMeanwhile) {
  QWidget host;
  auto* mainWidget = new QWidget(&host);
  host.show();
  CameraDetailsContext c;
  c.makePage = [](CdCameraDetails*, int) -> CameraDetailsPage* { return nullptr; };
  CdCameraDetails details(c);
  ASSERT_TRUE(details.Initialize(mainWidget));
  CCameraSetting_GM settings;
  DeviceRow record;
  record.iIndHttpApiType = 2;
  for (int opening = 1; opening <= 3; ++opening) {
    SCOPED_TRACE(opening);
    mainWidget->setEnabled(false);  // the configuration window opens
    QDialog editCamera(&host);
    editCamera.show();
    details.ShowForCamera(&editCamera, true, &settings, &record, CdCameraDetails::kSystem);
    EXPECT_TRUE(details.isEnabled());
    EXPECT_FALSE(editCamera.isEnabled());
    auto* close = details.findChild<QPushButton*>("ctl103");
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(close->isEnabled());
    if (opening % 2) QTest::keyClick(&details, Qt::Key_Escape);
    else QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(details.isVisible());
    EXPECT_TRUE(editCamera.isEnabled());
    mainWidget->setEnabled(true);  // and closes
  }
}

TEST(CameraDetailsLook, TheWindowIsCentredAndATallOneStartsAtTheTop) {
  QWidget parent;
  parent.show();
  const QRect work = parent.screen()->availableGeometry();
  struct Case {
    double scale;
    bool tall;
  } cases[] = {{0.5, false}, {work.height() / 712.0 + 0.5, true}};
  for (const Case& c : cases) {
    CameraDetailsContext context;
    context.dpiX = context.dpiY = c.scale;
    CdCameraDetails w(context);
    ASSERT_TRUE(w.Initialize(&parent));
    EXPECT_EQ(w.height(), static_cast<int>(c.scale * 100 * 712 / 100));
    EXPECT_EQ(w.x(), work.left() + (work.width() - w.width()) / 2);
    EXPECT_EQ(w.y(), c.tall ? work.top() : work.top() + (work.height() - w.height()) / 2);
  }
}

TEST(CameraDetailsLook, GradientRowsBlendAndTheRestTakesTheLastColour) {
  const QColor a(0, 0, 0), b(200, 100, 50), white(Qt::white);
  struct Row {
    int y;
    QColor colour;
  };
  struct Case {
    std::vector<QColor> colours;
    int height;
    std::vector<Row> rows;  // the one-pixel edge around the rows stays as it was
  } cases[] = {
      {{a}, 10, {{1, white}, {8, white}}},                              // one colour draws nothing
      {{a, b}, 11, {{0, white}, {1, a}, {6, QColor(100, 50, 25)}, {9, b}, {10, white}}},
      {{a, b, a}, 12, {{1, a}, {6, b}, {10, a}, {11, a}}},              // two steps of 5, one row left over
      {{a, b, b}, 2, {{0, white}, {1, b}}},                              // too low to blend: the last colour
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    QImage img(8, c.height, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      QPainter p(&img);
      FillVerticalGradient(p, img.rect(), c.colours);
    }
    for (const Row& r : c.rows) {
      EXPECT_EQ(img.pixelColor(3, r.y), r.colour) << "row " << r.y;
      EXPECT_EQ(img.pixelColor(0, r.y), white) << "row " << r.y;
    }
  }
}

}  // namespace
