// The camera details window of the program over a camera of the simulator, for the tests that
// drive its pages through real input:
//
//   class MyPageTest : public pagetest::DetailsWindowTest {};
//   TEST_F(MyPageTest, ...) { ASSERT_TRUE(Open(CdCameraDetails::kFtp)); Control<QLineEdit>(147, 408) ... }
#pragma once
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/CameraDetailsPages.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/tests/page_host.h"
#include "Com/Layout/kelGuiLayoutBasic/core/Subclass.h"
#include "platform/gui/text.h"

namespace pagetest {

class DetailsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    camtest::UseTestPassPhrase();
    sim = std::make_unique<camtest::CamSim>();
    ASSERT_TRUE(sim->ok());
    mainWindow = std::make_unique<QWidget>();
    mainWindow->resize(1280, 800);
    mainWindow->show();
    owner = std::make_unique<QWidget>();
    owner->show();
  }
  void TearDown() override {
    details.reset();
    owner.reset();
    mainWindow.reset();
  }
  // Reads the camera as the camera dialog does and opens a new window on `item` (chosen in its
  // side menu with the mouse); true once the page's requests were answered.
  bool Open(uint32_t item, const std::string& docs = "") {
    details.reset();
    if (!docs.empty()) sim->Docs(docs);
    CHttpApi_GM::ClearReadCache();
    text::CopyToField(row.sIp, sim->whost());
    text::CopyToField(row.sName, u"Gate 1");
    text::CopyToField(row.sPort, u"80");
    text::CopyToField(row.sLoginAcct, u"admin");
    text::CopyToField(row.sLoginPwd, u"admin");
    row.iIndHttpApiType = 2;
    CameraHttpApiFacade facade;
    if (facade.ReadCameraSettings(row.sIp, 80, u"admin", u"admin", 2, &settings) != 0) return false;
    details = std::make_unique<CdCameraDetails>(CameraDetailsPagesContext(1.0, 1.0));
    if (!details->Initialize(mainWindow.get())) return false;
    details->ShowForCamera(owner.get(), true, &settings, &row, CdCameraDetails::kSystem);
    if (item != CdCameraDetails::kSystem) QTest::mouseClick(details->MenuEntry(item), Qt::LeftButton);
    return PumpUntil([&] { return !details->Busy(); }, 30000) && details->CurrentItem() == item;
  }
  template <class T>
  T* Control(int pageId, int id) {
    return details->Page(pageId)->findChild<T*>(DlgItemName(id));
  }
  // A look at the window, for a person: TRELO_SHOT_DIR=/some/folder.
  void Shot(const std::string& name) {
    if (const char* dir = std::getenv("TRELO_SHOT_DIR"))
      details->grab().save(QString(dir) + "/" + QString::fromStdString(name) + ".png");
  }

  std::unique_ptr<camtest::CamSim> sim;
  std::unique_ptr<QWidget> mainWindow, owner;
  std::unique_ptr<CdCameraDetails> details;
  CCameraSetting_GM settings;
  DeviceRow row{};
};

}  // namespace pagetest
