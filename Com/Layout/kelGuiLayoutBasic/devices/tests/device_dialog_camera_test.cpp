// The camera dialog against the camera simulator: what it accepts, what it reads from the
// camera, what it sends back, and that a slow camera never holds the window. The test runs
// in a network namespace of its own (this computer 10.99.0.1, the camera 10.99.0.2), since
// an operator's camera is never on the loopback network the dialog refuses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "Com/Layout/discovery/tests/discovery_peers.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraDetails.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DeviceDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DeviceListDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/UpnpDeviceSearch.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/win/testing/pump.h"
#include "tests/support/component_servers.h"
#include "tests/support/processor_wait.h"
#include "tests/support/timer_ticks.h"

namespace {

std::u16string Str(int id) { return gui::LoadStringU16(id, "kelGuiLayoutBasic"); }
std::u16string Formatted(int id, const std::u16string& field) {
  return FormatCatalogueText(Str(id), {field});
}

constexpr char kCameraHost[] = "10.99.0.2";

class CameraDialogTest : public storage_test::StorageTest {
 protected:
  static void SetUpTestSuite() { camtest::SuiteNetwork::Start({kCameraHost}); }
  static void TearDownTestSuite() { camtest::SuiteNetwork::Stop(); }
  // A simulated camera at kCameraHost.
  static std::unique_ptr<camtest::CamSim> Camera(bool json = true) {
    return camtest::SuiteNetwork::Camera(kCameraHost, json);
  }
  void SetUp() override {
    if (!camtest::SuiteNetwork::Why().empty()) GTEST_SKIP() << camtest::SuiteNetwork::Why();
    StorageTest::SetUp();
    camtest::UseTestPassPhrase();
    CHttpApi_GM::ClearReadCache();
    codecs.Load();
    rates.Load();
    context.groups = &groups;
    context.codecs = &codecs;
    context.rateControls = &rates;
    context.waitScale = 0.02;
    owner.duplicate = [this](const QString& n, int skip) {
      for (size_t i = 0; i < existing.size(); ++i)
        if (static_cast<int>(i) != skip && existing[i].compare(n, Qt::CaseInsensitive) == 0) return true;
      return false;
    };
    owner.notice = [this](int32_t id) { notices.push_back(id); };
  }

  // Runs the event loop until the dialog's camera has answered.
  static bool Settle(CdDevice& d, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while ((d.Busy() || d.Waiting()) && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return !d.Busy() && !d.Waiting();
  }

  void Fill(CdDevice& d, const QString& ip, int port, const QString& user = "admin", const QString& pw = "admin") {
    d.Edit(CdDevice::kName)->setText("Gate");
    d.Edit(CdDevice::kIp)->setText(ip);
    d.Edit(CdDevice::kPort)->setText(QString::number(port));
    d.Edit(CdDevice::kUser)->setText(user);
    d.Edit(CdDevice::kPassword)->setText(pw);
  }

  // The stored JSON-family camera "Yard" (id 7) at host, as the edit mode gets it.
  static DeviceRow StoredCamera(const std::string& host) {
    DeviceRow row;
    row.iInd = 7;
    text::CopyToField(row.sName, u"Yard");
    text::CopyToField(row.sIp, text::Utf8ToUtf16(host));
    text::CopyToField(row.sPort, u"80");
    text::CopyToField(row.sLoginAcct, u"admin");
    text::CopyToField(row.sLoginPwd, u"admin");
    row.iIndHttpApiType = 2;
    return row;
  }

  // Types the camera's address and login and asks it for its settings.
  bool Read(CdDevice& d, camtest::CamSim& sim) {
    Fill(d, QString::fromStdString(sim.host()), 80);
    d.GetCameraSettings();
    return Settle(d);
  }

  // A left click through the window's event path, at a point of the widget.
  static void ClickAt(QWidget* w, QPoint at) {
    QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, w->mapTo(w->window(), at));
  }
  // The pointer moved over an entry of an open own-combo list; its point in the list.
  static QPoint Over(CComboListBox* list, int entry) {
    list->scrollToItem(list->item(entry));
    const QPoint at = list->visualItemRect(list->item(entry)).center();
    QMouseEvent move(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    return at;
  }
  // Picks an entry of the client's own combo as the operator does: a click on its face opens
  // the list, a click on the entry picks it and closes the list.
  static void PickWithMouse(CComboBoxSP* combo, const QString& text) {
    ClickAt(combo, QPoint(20, combo->height() / 2));
    ASSERT_TRUE(testing_pump::PumpUntil([&] { return combo->GetDroppedState(); }));
    testing_pump::PumpFor(250);  // the slide
    const int entry = combo->FindString(-1, text);
    ASSERT_GE(entry, 0) << text.toStdString();
    ClickAt(combo->GetListBox()->viewport(), Over(combo->GetListBox(), entry));
    ASSERT_TRUE(testing_pump::PumpUntil([&] { return !combo->GetDroppedState(); }));
  }

  CDbSqliteTable groups{u"DevGroup"};
  CDbSqlite_VideoCodec codecs;
  CDbSqlite_RateCtrlType rates;
  CameraDialogContext context;
  CameraDialogOwner owner;
  std::vector<QString> existing = {"Lobby", "Yard"};
  std::vector<int32_t> notices;
};

TEST_F(CameraDialogTest, FieldChecksNameTheFieldAndTheCharacter) {
  struct Case {
    const char *name, *ip, *port, *user, *password;
    std::u16string notice;   // on the strip; empty when a box tells
    const char* boxChar;     // the character the box names
  } cases[] = {
      {"", "10.0.0.2", "80", "admin", "pw", Formatted(10009, Str(5034)), nullptr},
      {"yard", "10.0.0.2", "80", "admin", "pw", Str(10006), nullptr},
      {"Gate", "", "80", "admin", "pw", Formatted(10009, Str(5067)), nullptr},
      {"Gate", "300.1.1.1", "80", "admin", "pw", Formatted(10024, Str(5067)), nullptr},
      {"Gate", "127.0.0.1", "80", "admin", "pw", Formatted(10024, Str(5067)), nullptr},
      {"Gate", "10.0.0.2", "", "admin", "pw", Formatted(10009, Str(5068)), nullptr},
      {"Gate", "10.0.0.2", "0", "admin", "pw",
       FormatCatalogueText(Str(10023), {Str(5068), u"1", u"65535"}), nullptr},
      {"Gate", "10.0.0.2", "70000", "admin", "pw",
       FormatCatalogueText(Str(10023), {Str(5068), u"1", u"65535"}), nullptr},
      {"Gate", "10.0.0.2", "80", "", "pw", Formatted(10009, Str(5049)), nullptr},
      {"Gate", "10.0.0.2", "80", "admin", "", Formatted(10009, Str(5050)), nullptr},
      {"Ga.te", "10.0.0.2", "80", "admin", "pw", u"", "."},
      {"Gate \u2067x", "10.0.0.2", "80", "admin", "pw", u"", "U+2067"},  // a right-to-left isolate
      {"Gate", "10.0-0.2", "80", "admin", "pw", Formatted(10024, Str(5067)), nullptr},
      {"Gate", "10.0.0.2", "80", "ad'min", "pw", u"", "'"},
      {"Gate", "10.0.0.2", "80", "admin", "p_w", u"", "_"},
      // Everything right but nothing read from the camera yet.
      {"Gate_1", "10.0.0.2", "80", "admin", "p!w", Formatted(10020, Str(5077)), nullptr},
  };
  for (const Case& c : cases) {
    DeviceRow row;
    CdDevice d(nullptr, context, owner, &row, -1);
    d.Edit(CdDevice::kName)->setText(c.name);
    d.Edit(CdDevice::kIp)->setText(c.ip);
    d.Edit(CdDevice::kPort)->setText(c.port);
    d.Edit(CdDevice::kUser)->setText(c.user);
    d.Edit(CdDevice::kPassword)->setText(c.password);
    std::vector<QString> boxes;
    gui::ScopedMessageBoxAnswerer answer([&](const gui::MessageBoxRequest& q) {
      boxes.push_back(q.text);
      return IDOK;
    });
    d.Save();
    EXPECT_FALSE(d.Busy()) << c.name << " " << c.ip << " " << c.port;
    EXPECT_EQ(d.Strip()->Text(), c.notice) << c.name << " " << c.ip << " " << c.port << " " << c.password;
    if (c.boxChar) {
      ASSERT_EQ(boxes.size(), 1u) << c.name;
      EXPECT_EQ(boxes[0], gui::LoadString(13004, "kelGuiLayoutBasic") + c.boxChar);
    } else {
      EXPECT_TRUE(boxes.empty()) << c.name;
    }
  }
  // The port cannot even hold more than five digits or anything else.
  DeviceRow row;
  CdDevice d(nullptr, context, owner, &row, -1);
  EXPECT_EQ(d.Edit(CdDevice::kPort)->text(), "80");
  EXPECT_EQ(d.Edit(CdDevice::kPort)->maxLength(), 5);
  EXPECT_EQ(d.Edit(CdDevice::kPassword)->echoMode(), QLineEdit::Password);
}

TEST_F(CameraDialogTest, ReadsTheCameraThenSendsOnlyTheChangedFrameRate) {
  auto camera = Camera();
  camtest::CamSim& sim = *camera;
  ASSERT_TRUE(sim.ok());
  DeviceRow row;
  row.iIndDeviceGroup = 1;
  CdDevice d(nullptr, context, owner, &row, -1);
  EXPECT_EQ(d.Combo(CdDevice::kGroup)->currentData().toInt(), 1);
  Fill(d, QString::fromStdString(sim.host()), 80);
  d.GetCameraSettings();
  EXPECT_TRUE(d.Busy());
  EXPECT_FALSE(d.Combo(CdDevice::kCodec)->isEnabled());
  ASSERT_TRUE(Settle(d));
  EXPECT_EQ(d.Family(), 2);
  EXPECT_EQ(d.Strip()->Text(), u"");

  // The combos hold what the camera offers for its first stream.
  QComboBox* resolution = d.Combo(CdDevice::kResolution);
  ASSERT_EQ(resolution->count(), 2);
  EXPECT_EQ(resolution->itemText(0), "1920x1080");
  EXPECT_EQ(resolution->itemText(1), "1280x720");
  EXPECT_EQ(resolution->currentText(), "1920x1080");
  EXPECT_TRUE(resolution->isEnabled());
  EXPECT_EQ(d.Combo(CdDevice::kCodec)->currentText(), "H264");
  EXPECT_EQ(d.Combo(CdDevice::kRateControl)->currentText(), "CBR");
  QComboBox* fps = d.Combo(CdDevice::kFps);
  ASSERT_GT(fps->count(), 20);
  // 3DNR is on: rates above 25 are marked and the camera's 30 shows as the highest allowed.
  EXPECT_EQ(fps->currentText(), "25 fps");
  EXPECT_TRUE(d.Combo(CdDevice::kThreeDnr)->isEnabled());

  // Saving what was read sends nothing but the frame rate the 3DNR limit changed: set it back
  // to what the camera streams with 3DNR off is not possible, so pick another rate.
  fps->setCurrentIndex(fps->findText("20 fps"));
  d.Save();
  ASSERT_TRUE(Settle(d));
  EXPECT_EQ(d.result(), IDOK);
  auto sets = sim.Requests("/json/SetVideoStreamSettingsByID");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]["body_json"]["FPS"].asInt(), 20);
  EXPECT_EQ(sets[0]["body_json"]["Resolution"].asString(), "1920x1080");
  EXPECT_EQ(sim.Requests("/json/Set3DNRSettings").size(), 0u);
  EXPECT_EQ(sim.Requests("/json/SetCameraSettings").size(), 0u);
  EXPECT_EQ(notices, std::vector<int32_t>{10018});
  EXPECT_EQ(sim.State()["docs"]["GetVideoStreamSettings"]["StreamSettings"]["StreamSetting"][0]["FPS"].asInt(), 20);

  // The record holds what the page stores.
  EXPECT_EQ(std::u16string(row.sName), u"Gate");
  EXPECT_EQ(text::Utf16ToUtf8(row.sIp), sim.host());
  EXPECT_EQ(std::u16string(row.sPort), u"80");
  EXPECT_EQ(std::u16string(row.sLoginPwd), u"admin");
  EXPECT_EQ(row.iFps, 20);
  EXPECT_EQ(row.iIndHttpApiType, 2);
  EXPECT_EQ(std::u16string(row.sResolution), u"1920x1080");
  EXPECT_EQ(row.iIndVideoCodec, codecs.FindIdByName(u"H264"));
  EXPECT_GE(row.iIndVideoCodec, 0);
  EXPECT_EQ(row.iIndRateCtrlType, rates.FindIdByName(u"CBR"));
  EXPECT_EQ(row.iIndDeviceGroup, 1);
}

// A new camera saved as the dialog read it sends the camera nothing and ends at once, also when
// the combos cannot show what the camera streams with: one whose resolution is not among those
// it offers, and whose 30 fps its 3DNR limit shows as 25.
TEST_F(CameraDialogTest, AnUntouchedNewCameraIsSavedWithoutSendingItsStream) {
  struct Case {
    const char* what;
    std::string docs;
  } cases[] = {
      {"the camera as it comes", ""},
      {"its resolution not offered",
       R"({"GetVideoStreamsCapability":{"StreamInfos":{"StreamInfo":[)"
       R"({"StreamID":1,"MaxFPS":30,"MaxGOP":120,"SupportCodec":["H264"],"SupportResolution":["640x480"],)"
       R"("SupportRateControl":["CBR"],"SupportVbrQuality":["Good"],"SupportCbrBitrate":["1 Mbps"]}]}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto camera = Camera();
    camtest::CamSim& sim = *camera;
    ASSERT_TRUE(sim.ok());
    if (!c.docs.empty()) sim.Docs(c.docs);
    notices.clear();
    DeviceRow row;
    CdDevice d(nullptr, context, owner, &row, -1);
    ASSERT_TRUE(Read(d, sim));
    ASSERT_GT(d.Combo(CdDevice::kResolution)->count(), 0);
    QElapsedTimer t;
    t.start();
    d.Save();
    bool waited = false;
    while ((d.Busy() || d.Waiting()) && t.elapsed() < 20000) {
      waited = waited || d.Waiting();
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_FALSE(waited) << "no camera restart is waited for";
    EXPECT_EQ(d.result(), IDOK);
    EXPECT_EQ(notices, std::vector<int32_t>{10019});
    for (const Json::Value& r : sim.Requests())
      EXPECT_EQ(r["path"].asString().rfind("/json/Set", 0), std::string::npos) << r["path"].asString();
    RecordProperty(std::string("save_ms ") + c.what, static_cast<int>(t.elapsed()));
  }
}

// Frame rate and bit rate are picked in the client's own combo: the rates 3DNR forbids are greyed
// and the pointer passes over them, a pick by mouse or key is what Save sends, and the box
// follows every refill of its entries.
TEST_F(CameraDialogTest, FrameRateIsPickedInTheOwnComboWhichSkipsThe3DnrRates) {
  auto camera = Camera();
  camtest::CamSim& sim = *camera;
  ASSERT_TRUE(sim.ok());
  DeviceRow row;
  CdDevice d(nullptr, context, owner, &row, -1);
  CComboBoxSP* fps = d.OwnCombo(CdDevice::kFps);
  CComboBoxSP* bitRate = d.OwnCombo(CdDevice::kBitRate);
  ASSERT_NE(fps, nullptr);
  ASSERT_NE(bitRate, nullptr);
  EXPECT_FALSE(fps->isEnabled()) << "nothing to pick before the camera is read";
  EXPECT_EQ(fps->GetCount(), 0);
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  ASSERT_TRUE(Read(d, sim));
  ASSERT_TRUE(fps->isVisible());
  EXPECT_TRUE(fps->isEnabled());
  EXPECT_EQ(fps->GetCount(), d.Combo(CdDevice::kFps)->count());
  EXPECT_EQ(fps->GetText(), "25 fps");
  const int marked = fps->FindString(-1, "26 fps(3DNR off)");
  ASSERT_GT(marked, 0);
  EXPECT_EQ(bitRate->GetCount(), d.Combo(CdDevice::kBitRate)->count());
  EXPECT_EQ(bitRate->GetText(), d.Combo(CdDevice::kBitRate)->currentText());

  // A refill (the rate control turned to VBR lists qualities) shows at once.
  QComboBox* rate = d.Combo(CdDevice::kRateControl);
  auto shown = [&] {
    QStringList l;
    for (int i = 0; i < bitRate->GetCount(); ++i) l << bitRate->GetLBText(i);
    return l;
  };
  auto kept = [&] {
    QStringList l;
    for (int i = 0; i < d.Combo(CdDevice::kBitRate)->count(); ++i) l << d.Combo(CdDevice::kBitRate)->itemText(i);
    return l;
  };
  const QStringList bitRates = shown();
  rate->setCurrentIndex(rate->findText("VBR"));
  EXPECT_EQ(shown(), kept());
  EXPECT_NE(shown(), bitRates);
  EXPECT_EQ(bitRate->GetText(), d.Combo(CdDevice::kBitRate)->currentText());
  rate->setCurrentIndex(rate->findText("CBR"));
  EXPECT_EQ(shown(), bitRates);

  // A click on the face opens the list; the pointer highlights 20 fps but not a greyed rate.
  ClickAt(fps, QPoint(20, fps->height() / 2));
  ASSERT_TRUE(testing_pump::PumpUntil([&] { return fps->GetDroppedState(); }));
  testing_pump::PumpFor(250);  // the slide
  CComboListBox* list = fps->GetListBox();
  const int twenty = fps->FindString(-1, "20 fps");
  Over(list, twenty);
  EXPECT_EQ(list->ActualSelection(), twenty);
  Over(list, marked + 2);
  EXPECT_EQ(list->ActualSelection(), twenty) << "a 3DNR-limited rate is not highlighted";
  ClickAt(list->viewport(), Over(list, twenty));
  ASSERT_TRUE(testing_pump::PumpUntil([&] { return !fps->GetDroppedState(); }));
  EXPECT_EQ(d.Combo(CdDevice::kFps)->currentText(), "20 fps");
  // Up from the keyboard: one rate lower.
  fps->setFocus();
  QTest::keyClick(fps, Qt::Key_Up);
  EXPECT_EQ(d.Combo(CdDevice::kFps)->currentText(), "19 fps");
  EXPECT_EQ(fps->GetText(), "19 fps");

  d.Save();
  ASSERT_TRUE(Settle(d));
  EXPECT_EQ(d.result(), IDOK);
  auto sets = sim.Requests("/json/SetVideoStreamSettingsByID");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]["body_json"]["FPS"].asInt(), 19);
}

// A frame rate picked with the mouse stays picked when another choice refills the rate list
// (rate control, 3DNR, codec), and Save sends it: the refill starts from the operator's pick,
// not from what the camera streams with. The simulated camera streams 30 fps, CBR, 3DNR on.
TEST_F(CameraDialogTest, APickedFrameRateSurvivesTheChoicesThatRefillItsList) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, Qt::Key>> keys;   // combo, key pressed on it, in order
    const char* rateControl;                     // what Save sends
  } cases[] = {
      {"rate control to VBR", {{CdDevice::kRateControl, Qt::Key_Down}}, "VBR"},
      {"rate control to VBR and back", {{CdDevice::kRateControl, Qt::Key_Down}, {CdDevice::kRateControl, Qt::Key_Up}},
       "CBR"},
      {"3DNR off", {{CdDevice::kThreeDnr, Qt::Key_Down}}, "CBR"},
      // 3DNR ends as the camera has it: only the frame rate differs, and it must still go out.
      {"3DNR off and on again", {{CdDevice::kThreeDnr, Qt::Key_Down}, {CdDevice::kThreeDnr, Qt::Key_Up}}, "CBR"},
      {"codec to MJPEG and back", {{CdDevice::kCodec, Qt::Key_Down}, {CdDevice::kCodec, Qt::Key_Up}}, "CBR"},
  };
  gui::ScopedDialogAnswerer answer([](QDialog*) { return QDialog::Accepted; });   // the 3DNR notice
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto camera = Camera();
    camtest::CamSim& sim = *camera;
    ASSERT_TRUE(sim.ok());
    DeviceRow row;
    CdDevice d(nullptr, context, owner, &row, -1);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    ASSERT_TRUE(Read(d, sim));
    if (c.keys.front().first == CdDevice::kCodec) {
      ASSERT_EQ(d.Combo(CdDevice::kCodec)->itemText(1), "MJPEG");
    }
    CComboBoxSP* fps = d.OwnCombo(CdDevice::kFps);
    PickWithMouse(fps, "12 fps");
    ASSERT_EQ(d.Combo(CdDevice::kFps)->currentText(), "12 fps");
    const int fillsBefore = fps->GetCount();
    for (const auto& [id, key] : c.keys) {
      QComboBox* combo = d.Combo(id);
      const int was = combo->currentIndex();
      combo->setFocus();
      QTest::keyClick(combo, key);
      ASSERT_NE(combo->currentIndex(), was) << "the key changed nothing on " << combo->objectName().toStdString();
    }
    EXPECT_EQ(fps->GetCount(), fillsBefore);
    EXPECT_EQ(d.Combo(CdDevice::kFps)->currentText(), "12 fps");
    EXPECT_EQ(fps->GetText(), "12 fps");
    EXPECT_EQ(d.Combo(CdDevice::kRateControl)->currentText(), c.rateControl);

    d.Save();
    ASSERT_TRUE(Settle(d));
    EXPECT_EQ(d.result(), IDOK);
    auto sets = sim.Requests("/json/SetVideoStreamSettingsByID");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["body_json"]["FPS"].asInt(), 12);
    EXPECT_EQ(sets[0]["body_json"]["RateControl"].asString(), c.rateControl);
    EXPECT_EQ(row.iFps, 12);
  }
}

TEST_F(CameraDialogTest, CodecAnd3DnrChoicesShapeTheOtherCombosAndReachTheCamera) {
  auto camera = Camera();
  camtest::CamSim& sim = *camera;
  ASSERT_TRUE(sim.ok());
  DeviceRow row;
  CdDevice d(nullptr, context, owner, &row, -1);
  ASSERT_TRUE(Read(d, sim));
  QComboBox* codec = d.Combo(CdDevice::kCodec);
  QComboBox* rate = d.Combo(CdDevice::kRateControl);
  QComboBox* bitRate = d.Combo(CdDevice::kBitRate);
  auto* bitRateLabel = d.findChild<QLabel*>(DlgItemName(CdDevice::kBitRateLabel));
  ASSERT_NE(bitRateLabel, nullptr);
  EXPECT_EQ(rate->count(), 2);
  EXPECT_EQ(bitRateLabel->text(), gui::LoadString(5074, "kelGuiLayoutBasic"));

  // MJPEG streams with VBR only, and VBR is chosen by quality.
  codec->setCurrentIndex(codec->findText("MJPEG"));
  ASSERT_EQ(rate->count(), 1);
  EXPECT_EQ(rate->currentText(), "VBR");
  EXPECT_EQ(bitRateLabel->text(), gui::LoadString(5081, "kelGuiLayoutBasic"));
  EXPECT_EQ(bitRate->count(), 5);
  codec->setCurrentIndex(codec->findText("H264"));
  EXPECT_EQ(rate->count(), 2);

  // 3DNR on marks what the camera cannot stream with it; turned off, nothing is marked.
  QComboBox* fps = d.Combo(CdDevice::kFps);
  EXPECT_NE(fps->findText("30 fps(3DNR off)"), -1);
  int notices3dnr = 0;
  gui::ScopedDialogAnswerer answer([&](QDialog* dialog) {
    // The notice dialog with the 3DNR limits over its picture.
    notices3dnr += dialog->objectName() == "CConvertNotify";
    return QDialog::Accepted;
  });
  d.Combo(CdDevice::kThreeDnr)->setCurrentIndex(1);
  EXPECT_EQ(notices3dnr, 0);
  EXPECT_NE(fps->findText("30 fps"), -1);
  d.Combo(CdDevice::kThreeDnr)->setCurrentIndex(0);
  EXPECT_EQ(notices3dnr, 1);  // the limits are shown before the camera restarts with 3DNR
  d.Combo(CdDevice::kThreeDnr)->setCurrentIndex(1);
  // A rate 3DNR forbade is a plain choice now (the camera's own 30 would need no stream change).
  fps->setCurrentIndex(fps->findText("28 fps"));
  d.Combo(CdDevice::kMirror)->setCurrentIndex(2);
  d.Save();
  ASSERT_TRUE(Settle(d));
  EXPECT_EQ(d.result(), IDOK);
  auto threeDnr = sim.Requests("/json/Set3DNRSettings");
  ASSERT_EQ(threeDnr.size(), 1u);
  EXPECT_EQ(threeDnr[0]["body_json"]["Enable"].asBool(), false);
  auto image = sim.Requests("/json/SetCameraSettings");
  ASSERT_EQ(image.size(), 1u);
  EXPECT_EQ(image[0]["body_json"]["CameraSettings"]["Mirror"].asInt(), 2);
  auto stream = sim.Requests("/json/SetVideoStreamSettingsByID");
  ASSERT_EQ(stream.size(), 1u);
  EXPECT_EQ(stream[0]["body_json"]["FPS"].asInt(), 28);
}

TEST_F(CameraDialogTest, ASaveSendsTheChangeAndEndsAsTheCameraAnswered) {
  struct Case {
    const char* what;
    int combo;
    const char* choice;
    const char* knobs;   // the simulator's answer to the set
    const char* field;   // what the one stream request carries
    bool saved;
    bool waits;          // the camera restarts its stream: the dialog waits the scaled 18 s
    std::vector<int32_t> notices;
  } cases[] = {
      {"a frame rate", CdDevice::kFps, "20 fps", R"({"rules": []})", "FPS", true, false, {10018}},
      {"a refused frame rate", CdDevice::kFps, "10 fps",
       R"({"rules": [{"path": "/json/SetVideoStreamSettingsByID", "status": 500}]})", "FPS", false, false, {}},
      {"a resolution", CdDevice::kResolution, "1280x720", R"({"rules": []})", "Resolution", true, true, {10019}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto camera = Camera();
    camtest::CamSim& sim = *camera;
    ASSERT_TRUE(sim.ok());
    notices.clear();
    DeviceRow row;
    CdDevice d(nullptr, context, owner, &row, -1);
    ASSERT_TRUE(Read(d, sim));
    sim.Knobs(c.knobs);
    QComboBox* combo = d.Combo(c.combo);
    ASSERT_NE(combo->findText(c.choice), -1);
    combo->setCurrentIndex(combo->findText(c.choice));
    d.Save();
    QElapsedTimer t;
    t.start();
    while (d.Busy() && t.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(d.Waiting(), c.waits);
    if (c.waits) {
      // The set went out; the dialog stays disabled until the camera has restarted.
      EXPECT_FALSE(d.isEnabled());
      EXPECT_EQ(d.Strip()->Text(), Str(10017));
      EXPECT_TRUE(notices.empty());
      const qint64 sentAt = t.elapsed();
      ASSERT_TRUE(Settle(d));
      EXPECT_GE(t.elapsed() - sentAt, static_cast<qint64>(CdDevice::kWaitJsonMs * context.waitScale) - 50);
    }
    EXPECT_EQ(d.result() == IDOK, c.saved);
    EXPECT_EQ(notices, c.notices);
    if (!c.saved) {
      // Never "saved" for a refused setting: the dialog says so and stays for another try.
      EXPECT_EQ(d.Strip()->Text(), Str(10015));
      EXPECT_TRUE(combo->isEnabled());
    }
    auto sets = sim.Requests("/json/SetVideoStreamSettingsByID");
    ASSERT_EQ(sets.size(), 1u);
    const Json::Value& sent = sets[0]["body_json"][c.field];
    EXPECT_EQ(sent.isInt() ? std::to_string(sent.asInt()) + " fps" : sent.asString(), c.choice);
  }
}

TEST_F(CameraDialogTest, ACgiFamilyCameraIsEditedInItsOwnFamilyAndWaitedForLonger) {
  auto camera = Camera(/*json=*/false);
  camtest::CamSim& sim = *camera;
  ASSERT_TRUE(sim.ok());
  DeviceRow row;
  row.iInd = 3;
  text::CopyToField(row.sName, u"Dock");
  text::CopyToField(row.sIp, text::Utf8ToUtf16(sim.host()));
  text::CopyToField(row.sPort, text::Utf8ToUtf16(std::to_string(sim.cgiPort())));
  text::CopyToField(row.sLoginAcct, u"admin");
  text::CopyToField(row.sLoginPwd, u"admin");
  row.iIndHttpApiType = 1;
  CdDevice d(nullptr, context, owner, &row, 1);
  ASSERT_TRUE(Settle(d));
  EXPECT_EQ(d.Family(), 1);
  QComboBox* resolution = d.Combo(CdDevice::kResolution);
  ASSERT_GE(resolution->count(), 2);
  const QString was = resolution->currentText();
  resolution->setCurrentIndex(resolution->currentIndex() == 0 ? 1 : 0);
  const QString now = resolution->currentText();
  ASSERT_NE(was, now);
  d.Save();
  QElapsedTimer t;
  t.start();
  while (d.Busy() && t.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_TRUE(d.Waiting());
  const qint64 sentAt = t.elapsed();
  ASSERT_TRUE(Settle(d));
  EXPECT_GE(t.elapsed() - sentAt, static_cast<qint64>(CdDevice::kWaitCgiMs * context.waitScale) - 50);
  EXPECT_EQ(d.result(), IDOK);
  EXPECT_EQ(notices, std::vector<int32_t>{10018});
  EXPECT_EQ(row.iIndHttpApiType, 1);
  EXPECT_EQ(QString::fromStdU16String(row.sResolution), now);
  // The camera was never spoken to in the JSON family, and it got the new resolution.
  for (const Json::Value& q : sim.Requests()) EXPECT_NE(q["path"].asString().rfind("/json/", 0), 0u) << q["path"];
  QElapsedTimer s;
  s.start();
  bool set = false;
  while (!set && s.elapsed() < 5000) {
    for (const Json::Value& q : sim.Requests("/vb.htm"))
      set |= q["query"].asString().find("videores1=") != std::string::npos;
    if (!set) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(set);
}

TEST_F(CameraDialogTest, ARefusedLoginLeavesTheCombosEmpty) {
  auto camera = Camera();
  camtest::CamSim& sim = *camera;
  ASSERT_TRUE(sim.ok());
  sim.Knobs(R"({"password": "other"})");
  DeviceRow row;
  CdDevice d(nullptr, context, owner, &row, -1);
  ASSERT_TRUE(Read(d, sim));
  EXPECT_EQ(d.Strip()->Text(), Str(10011));
  EXPECT_EQ(d.Combo(CdDevice::kCodec)->count(), 0);
  EXPECT_FALSE(d.Combo(CdDevice::kCodec)->isEnabled());
  EXPECT_EQ(sim.Requests("/json/GetVideoStreamSettings").size(), 0u);
}

// Each way a camera's answer can fail is named on the dialog with the address asked, in edit
// mode (the read at once) and when a new camera is asked; the read can be asked again once the
// camera is mended, and "Advanced" comes back with the settings.
TEST_F(CameraDialogTest, AFailedReadSaysWhatWentWrongAndCanBeAskedAgain) {
  auto camera = Camera();
  camtest::CamSim& sim = *camera;
  ASSERT_TRUE(sim.ok());
  context.brand = 2;
  owner.advanced = [](QWidget*, CCameraSetting_GM*, DeviceRow*) {};
  const std::u16string at = text::Utf8ToUtf16(sim.host()) + u":9090";
  const std::u16string nobody = u"10.99.0.1:9090";  // this computer: nothing listens there
  struct Case {
    const char* what;
    const char* host;
    const char* rules;
    std::u16string notice;
  } cases[] = {
      {"nothing at the address", "10.99.0.1", "[]", Formatted(47640, nobody)},
      {"a refused login", kCameraHost, R"([{"path": "/json/Login", "set": {"LoginResult": "ERROR"}}])", Str(10011)},
      {"an answer over the size limit", kCameraHost, R"([{"path": "/json/GetCameraSettings", "flood": 3000000}])",
       Formatted(47641, at)},
      {"a login answer not in Base64", kCameraHost, R"([{"path": "/json/Login", "bad_base64": true}])",
       Formatted(47642, at)},
      {"a document that is no JSON", kCameraHost, R"([{"path": "/json/GetOSDSettings", "not_json": true}])",
       Formatted(47642, at)},
      {"a document not in Base64", kCameraHost, R"([{"path": "/json/GetPrivacyMaskSettings", "bad_base64": true}])",
       Formatted(47642, at)},
      {"an error status", kCameraHost, R"([{"path": "/json/GetProfileList", "status": 500}])", Formatted(47643, at)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim.Knobs(std::string(R"({"rules": )") + c.rules + "}");
    DeviceRow row = StoredCamera(c.host);
    CdDevice d(nullptr, context, owner, &row, 1);
    d.show();
    ASSERT_TRUE(Settle(d));
    auto* advanced = d.findChild<QPushButton*>(DlgItemName(CdDevice::kAdvanced));
    auto* again = d.findChild<QPushButton*>(DlgItemName(CdDevice::kGetSettings));
    EXPECT_EQ(d.Strip()->Text(), c.notice);
    if (const char* dir = std::getenv("TRELO_SHOT_DIR"))  // a look for a person
      d.grab().save(QString("%1/camera-dialog-%2.png").arg(dir).arg(&c - cases));
    EXPECT_FALSE(advanced->isVisible());
    EXPECT_EQ(d.Combo(CdDevice::kCodec)->count(), 0);
    // The notice stays while nothing new is asked: it is all that says why the settings are empty.
    testing_pump::PumpFor(1500);
    EXPECT_EQ(d.Strip()->Text(), c.notice);
    ASSERT_TRUE(again->isVisible()) << "no way to ask the camera again";
    if (std::string(c.host) != kCameraHost) continue;
    sim.Knobs(R"({"rules": []})");
    QTest::mouseClick(again, Qt::LeftButton);
    ASSERT_TRUE(Settle(d));
    EXPECT_EQ(d.Strip()->Text(), u"");
    EXPECT_EQ(d.Combo(CdDevice::kResolution)->count(), 2);
    EXPECT_TRUE(d.Combo(CdDevice::kResolution)->isEnabled());
    EXPECT_TRUE(advanced->isVisible());
    EXPECT_FALSE(again->isVisible());
  }
  // A new camera's login check tells an address where nothing answers from a wrong password.
  sim.Knobs(R"({"rules": []})");
  DeviceRow row;
  CdDevice d(nullptr, context, owner, &row, -1);
  Fill(d, "10.99.0.1", 80);
  d.GetCameraSettings();
  ASSERT_TRUE(Settle(d));
  EXPECT_EQ(d.Strip()->Text(), Formatted(47640, nobody));
  EXPECT_EQ(d.Combo(CdDevice::kCodec)->count(), 0);
}

TEST_F(CameraDialogTest, EditModeReadsAtOnceAndRefusedLoginShowsWhy) {
  auto camera = Camera();
  camtest::CamSim& sim = *camera;
  ASSERT_TRUE(sim.ok());
  DeviceRow row = StoredCamera(sim.host());
  {
    CdDevice d(nullptr, context, owner, &row, 1);
    EXPECT_FALSE(d.Edit(CdDevice::kIp)->isEnabled());
    EXPECT_FALSE(d.Edit(CdDevice::kPassword)->isEnabled());
    EXPECT_TRUE(d.Busy());
    ASSERT_TRUE(Settle(d));
    EXPECT_EQ(d.Combo(CdDevice::kResolution)->count(), 2);
    EXPECT_TRUE(d.Combo(CdDevice::kResolution)->isEnabled());
    // Its own name is no duplicate.
    QComboBox* fps = d.Combo(CdDevice::kFps);
    fps->setCurrentIndex(fps->findText("12 fps"));
    d.Save();
    ASSERT_TRUE(Settle(d));
    EXPECT_EQ(d.result(), IDOK);
    EXPECT_EQ(notices, std::vector<int32_t>{10018});
  }
  sim.Knobs(R"({"password": "other"})");
  CdDevice d(nullptr, context, owner, &row, 1);
  ASSERT_TRUE(Settle(d));
  EXPECT_EQ(d.Strip()->Text(), Str(10011));
  EXPECT_EQ(d.Combo(CdDevice::kCodec)->count(), 0);
}

TEST_F(CameraDialogTest, ACameraThatNeverAnswersLeavesTheWindowResponsiveAndCancelWorks) {
  auto sim = Camera();
  ASSERT_TRUE(sim->ok());
  sim->Knobs(R"({"rules": [{"path": "/json/Login", "hang": true}]})");
  DeviceRow row;
  auto d = std::make_unique<CdDevice>(nullptr, context, owner, &row, -1);
  Fill(*d, QString::fromStdString(sim->host()), 80);
  d->show();
  d->GetCameraSettings();
  EXPECT_TRUE(d->Busy());
  EXPECT_EQ(d->Strip()->Text(), Str(10017));
  // The GUI thread keeps turning: a short timer fires on time while the camera says nothing.
  EXPECT_GE(testsupport::TimerTicksInAWorkedSecond(), 10);
  EXPECT_TRUE(d->Busy());
  // Cancel closes it at once; the answer that comes later finds no dialog.
  auto* cancel = d->findChild<QPushButton*>(DlgItemName(IDCANCEL));
  ASSERT_NE(cancel, nullptr);
  EXPECT_TRUE(cancel->isEnabled());
  cancel->click();
  EXPECT_EQ(d->result(), IDCANCEL);
  testsupport::WorkStopwatch t;  // a loaded machine's wait for a processor not counted
  d.reset();
  EXPECT_LT(t.ElapsedMs(), 500);
  sim.reset();  // the worker's connection drops and it ends
  QApplication::processEvents();
}

// The details window asks the camera for its pages through a worker of its own.
class CameraDetailsRequestTest : public CameraDialogTest {
 protected:
  void SetUp() override {
    CameraDialogTest::SetUp();
    if (IsSkipped()) return;
    mainWindow.show();
    dialog.show();
    ASSERT_TRUE(details.Initialize(&mainWindow));
  }
  void Open(const camtest::CamSim& sim, int32_t family, int port = 80) {
    text::CopyToField(record.sIp, text::Utf8ToUtf16(sim.host()));
    text::CopyToField(record.sPort, text::Utf8ToUtf16(std::to_string(port)));
    text::CopyToField(record.sLoginAcct, u"admin");
    text::CopyToField(record.sLoginPwd, u"admin");
    record.iIndHttpApiType = family;
    details.ShowForCamera(&dialog, true, &settings, &record, CdCameraDetails::kSystem);
  }
  bool Settle(int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (details.Busy() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return !details.Busy();
  }
  // The pages' requests: a JSON body with the camera's verdict, and a read.
  bool Send(std::u16string path, std::string body, std::function<void(HRESULT)> done) {
    return details.Ask([path, body](CameraHttpApiFacade& f, const CameraLogin& c) {
      return SendCameraJson(f, c, path, &body);
    }, std::move(done));
  }
  bool ReadDefaults(std::function<void(HRESULT)> done) {
    return details.Ask([](CameraHttpApiFacade& f, const CameraLogin& c) {
      ImageSettings read{};
      return f.GetCameraDefaultSettings(c, &read);
    }, std::move(done));
  }
  // The waiting notice comes after a moment, so a camera that answers at once does not flicker.
  bool ShowsWaiting() {
    QElapsedTimer t;
    t.start();
    while (details.Strip()->Text() != Str(10017) && t.elapsed() < 2000)
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    return details.Strip()->Text() == Str(10017);
  }

  QWidget mainWindow;
  QWidget dialog;
  CdCameraDetails details{CameraDetailsContext{}};
  CCameraSetting_GM settings;
  DeviceRow record;
};

TEST_F(CameraDetailsRequestTest, TheCameraAnswersThePagesAndAFailureIsShown) {
  auto camera = Camera();
  camtest::CamSim& sim = *camera;
  ASSERT_TRUE(sim.ok());
  Open(sim, 2);
  struct Case {
    const char* knobs;
    bool ok;
  } cases[] = {
      {R"({"rules": []})", true},
      {R"({"rules": [{"path": "/json/SetCameraSettings", "status": 500}]})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.knobs);
    sim.Knobs(c.knobs);
    const size_t before = sim.Requests("/json/SetCameraSettings").size();
    int answers = 0;
    HRESULT answer = E_FAIL;
    ASSERT_TRUE(Send(u"/json/SetCameraSettings", R"({"CameraSettings":{"Mirror":1}})", [&](HRESULT hr) {
      ++answers;
      answer = hr;
    }));
    EXPECT_TRUE(details.Busy());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer == 0, c.ok);
    // The window has no pages here, so its strip may still say so; it no longer says it waits.
    EXPECT_NE(details.Strip()->Text(), Str(10017)) << "the wait is over; what failed is the page's to say";
    auto sent = sim.Requests("/json/SetCameraSettings");
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back()["body_json"]["CameraSettings"]["Mirror"].asInt(), 1);
  }
  // A read.
  sim.Knobs(R"({"rules": []})");
  HRESULT answer = E_FAIL;
  ASSERT_TRUE(ReadDefaults([&](HRESULT hr) { answer = hr; }));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(sim.Requests("/json/GetCameraDefaultSettings").size(), 1u);
}

TEST_F(CameraDetailsRequestTest, ACgiFamilyCameraIsNeverSentJson) {
  auto camera = Camera();  // both families answer: a JSON request would be seen
  camtest::CamSim& sim = *camera;
  ASSERT_TRUE(sim.ok());
  Open(sim, 1, sim.cgiPort());
  HRESULT answer = 0;
  ASSERT_TRUE(ReadDefaults([&](HRESULT hr) { answer = hr; }));
  ASSERT_TRUE(Settle());
  EXPECT_NE(answer, 0);
  for (const Json::Value& r : sim.Requests()) EXPECT_NE(r["path"].asString().rfind("/json/", 0), 0u) << r;
}

TEST_F(CameraDetailsRequestTest, ACameraThatNeverAnswersLeavesTheWindowResponsiveAndEscClosesIt) {
  auto camera = Camera();
  camtest::CamSim& sim = *camera;
  ASSERT_TRUE(sim.ok());
  sim.Knobs(R"({"rules": [{"path": "/json/Login", "hang": true}]})");
  Open(sim, 2);
  EXPECT_FALSE(dialog.isEnabled());
  bool answered = false;
  ASSERT_TRUE(Send(u"/json/SetCameraSettings", "{}", [&](HRESULT) { answered = true; }));
  EXPECT_TRUE(ShowsWaiting());
  EXPECT_GE(testsupport::TimerTicksInAWorkedSecond(), 10);
  EXPECT_TRUE(details.Busy());
  EXPECT_EQ(details.Strip()->Text(), Str(10017));
  // Choosing a page stays possible; Esc gives up on the camera at once.
  EXPECT_TRUE(details.MenuEntry(CdCameraDetails::kVideo)->isEnabled());
  testsupport::WorkStopwatch esc;  // a loaded machine's wait for a processor not counted
  QTest::keyClick(&details, Qt::Key_Escape);
  EXPECT_LT(esc.ElapsedMs(), 200);
  EXPECT_FALSE(details.isVisible());
  EXPECT_FALSE(details.Busy());
  EXPECT_TRUE(dialog.isEnabled());
  camera.reset();  // the worker's connection drops and it ends
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_FALSE(answered);
}

TEST_F(CameraDialogTest, AStoredCameraReachesTheDeviceListWithItsPasswordSealed) {
  auto camera = Camera();
  camtest::CamSim& sim = *camera;
  ASSERT_TRUE(sim.ok());
  CameraHttpApiFacade facade;
  CDeviceDataMgr devices(&facade);
  ASSERT_EQ(devices.LoadAll(), S_OK);
  const int before = devices.GetDeviceCount();
  CDbSqlite_Device table;
  CDbSqlite_ChlId chlTable;
  CChlIdMgr channels(&chlTable);
  DeviceRow row;
  text::CopyToField(row.sName, u"Gate");
  text::CopyToField(row.sIp, text::Utf8ToUtf16(sim.host()));
  text::CopyToField(row.sPort, u"80");
  text::CopyToField(row.sLoginAcct, u"admin");
  text::CopyToField(row.sLoginPwd, u"s3cret pw");
  text::CopyToField(row.sUniqID, u"uuid:it's-a-camera");
  row.iIndHttpApiType = 2;
  ASSERT_EQ(StoreCameraRecord(table, &channels, devices, row, true), S_OK);
  EXPECT_GT(row.iInd, 0);
  EXPECT_GE(row.iChlId, 0);
  ASSERT_EQ(devices.GetDeviceCount(), before + 1);
  const DeviceRecord* r = devices.FindDevice(row.iInd);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::u16string(r->row.sLoginPwd), u"s3cret pw");
  EXPECT_EQ(std::u16string(r->row.sUniqID), u"uuid:it's-a-camera");
  // On disk the password is not the clear text.
  const std::string stored =
      storage_test::Sqlite3(dbPath, "select sLoginPwd from Device where iInd=" + std::to_string(row.iInd) + ";");
  EXPECT_EQ(stored.find("s3cret"), std::string::npos) << stored;
  EXPECT_FALSE(stored.empty());
  // An edit goes the same way.
  text::CopyToField(row.sName, u"Gate 2");
  ASSERT_EQ(StoreCameraRecord(table, &channels, devices, row, false), S_OK);
  EXPECT_EQ(std::u16string(devices.FindDevice(row.iInd)->row.sName), u"Gate 2");
}

// "Discovery": the search with the discovery component finds a WS-Discovery camera that
// answers at the simulator's address. The found-camera list opens on the button's click and
// shows the camera; a click on its row and OK fill the dialog's name, address, port and model;
// with the login typed the camera is read and saved, and its unique name (a quote in it, as the
// network gave it) is stored bound, as it came.
TEST_F(CameraDialogTest, DiscoveryPicksACameraTheSearchFound) {
  testsupport::OwnRegistry registry({SCOUTNET_PATH});
  auto camera = Camera();
  ASSERT_TRUE(camera->ok());
  disctest::Peer yard(camtest::SuiteNetwork::CameraPrefix(), disctest::kWsdCamera,
                      {"--address", kCameraHost, "--endpoint", "urn:uuid:it's-yard", "--scopes",
                       "onvif://www.onvif.org/name/Porch onvif://www.onvif.org/hardware/CV-3000", "--xaddrs",
                       "http://10.99.0.2/onvif/device_service"});
  ASSERT_TRUE(yard.Ready());
  struct : __kaiListnerDevSearch {
    void OnDeviceFound(const FoundDeviceRecord*) override {}
    void OnDeviceUpdated(const FoundDeviceRecord*) override {}
  } listener;
  CkaUpnpDeviceSearch search(nullptr, ssdp::Options{}, true);
  search.Start(&listener, nullptr);
  ASSERT_TRUE(search.Discovering());
  context.search = &search;
  DeviceRow row;
  row.iIndDeviceGroup = 1;
  CdDevice d(nullptr, context, owner, &row, -1);
  d.show();

  int rows = -1;
  gui::ScopedDialogAnswerer pick([&](QDialog* dialog) -> int {
    QTreeWidget* list = static_cast<CdDeviceList*>(dialog)->ListCtrl().List();
    dialog->show();
    // Answers that come while the list is open show in it.
    QElapsedTimer t;
    t.start();
    while (list->topLevelItemCount() == 0 && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    rows = list->topLevelItemCount();
    if (rows != 1) return IDCANCEL;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
    QTest::mouseClick(dialog->findChild<QAbstractButton*>(DlgItemName(IDOK)), Qt::LeftButton);
    return dialog->result();
  });
  QTest::mouseClick(d.findChild<QAbstractButton*>(DlgItemName(CdDevice::kDiscovery)), Qt::LeftButton);
  ASSERT_EQ(rows, 1);
  EXPECT_EQ(d.Edit(CdDevice::kName)->text(), "Porch");
  EXPECT_EQ(d.Edit(CdDevice::kIp)->text(), kCameraHost);
  EXPECT_EQ(d.Edit(CdDevice::kPort)->text(), "80");
  EXPECT_EQ(d.Edit(CdDevice::kModel)->text(), "CV-3000");
  EXPECT_TRUE(d.Edit(CdDevice::kUser)->text().isEmpty());

  d.Edit(CdDevice::kUser)->setText("admin");
  d.Edit(CdDevice::kPassword)->setText("admin");
  d.GetCameraSettings();
  ASSERT_TRUE(Settle(d));
  ASSERT_EQ(d.Family(), 2);
  d.Save();
  ASSERT_TRUE(Settle(d));
  EXPECT_EQ(d.result(), IDOK);
  EXPECT_EQ(std::u16string(row.sUniqID), u"urn:uuid:it's-yard");
  EXPECT_EQ(std::u16string(row.sIp), u"10.99.0.2");

  CDbSqlite_Device table;
  CameraHttpApiFacade facade;
  CDeviceDataMgr devices(&facade);
  ASSERT_EQ(devices.LoadAll(), S_OK);
  CDbSqlite_ChlId chlTable;
  CChlIdMgr channels(&chlTable);
  ASSERT_EQ(StoreCameraRecord(table, &channels, devices, row, true), S_OK);
  EXPECT_EQ(storage_test::Sqlite3(dbPath, "select sUniqID || '|' || sIp || '|' || sPort from Device where iInd = " +
                                              std::to_string(row.iInd) + ";"),
            "urn:uuid:it's-yard|10.99.0.2|80\n");
  search.Stop();
}

// A search answer names a camera by its UDN, which is text from the network: a quote in it
// neither changes what the statement does nor breaks the match with the stored camera.
class FoundCameraMatchTest : public storage_test::StorageTest {};

TEST_F(FoundCameraMatchTest, AUdnWithAQuoteMatchesOnlyItsOwnCamera) {
  CDbSqlite_Device table;
  auto add = [&](const char16_t* udn, const char16_t* ip) {
    DeviceRow r;
    text::CopyToField(r.sName, udn);
    text::CopyToField(r.sUniqID, udn);
    text::CopyToField(r.sIp, ip);
    text::CopyToField(r.sPort, u"80");
    text::CopyToField(r.sLoginAcct, u"admin");
    text::CopyToField(r.sLoginPwd, u"admin");
    r.iIndHttpApiType = 2;
    return table.Insert(r);
  };
  const int quoted = add(u"uuid:cam'1", u"10.0.0.5");
  const int other = add(u"uuid:cam2", u"10.0.0.6");
  ASSERT_GT(quoted, 0);
  ASSERT_GT(other, 0);
  CameraHttpApiFacade facade;
  CDeviceDataMgr devices(&facade);
  ASSERT_EQ(devices.LoadAll(), S_OK);
  CDeviceListFoundCheck check(devices);
  const auto table_now = [&] {
    return storage_test::Sqlite3(dbPath, "select iInd, sUniqID, sIp, sPort from Device order by iInd;");
  };
  const std::string before = table_now();

  const int32_t* slot = reinterpret_cast<const int32_t*>(1);
  EXPECT_TRUE(check.FindKnown(HashUniqueId(u"uuid:cam'1"), u"192.168.9.9", &slot));
  EXPECT_FALSE(check.FindKnown(HashUniqueId(u"uuid:cam' OR '1'='1"), u"192.168.9.9", &slot));
  EXPECT_EQ(slot, nullptr);
  EXPECT_TRUE(check.FindKnown(HashUniqueId(u"uuid:new"), u"10.0.0.6", &slot));  // by address

  for (const char16_t* hostile : {u"x' OR '1'='1", u"x'; delete from Device; --", u"'"}) {
    table.UpdateAddress(u"10.9.9.9", 8081, hostile);
    EXPECT_EQ(table_now(), before) << text::Utf16ToUtf8(hostile);
  }
  ASSERT_EQ(table.UpdateAddress(u"10.0.0.50", 8081, u"uuid:cam'1"), 1);
  const std::string after = table_now();
  EXPECT_NE(after.find(std::to_string(quoted) + "|uuid:cam'1|10.0.0.50|8081"), std::string::npos) << after;
  EXPECT_NE(after.find(std::to_string(other) + "|uuid:cam2|10.0.0.6|80"), std::string::npos) << after;
}

}  // namespace
