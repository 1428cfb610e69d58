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
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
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
    details = OpenDetailsWindow(*sim, mainWindow.get(), owner.get(), &settings, &row, item);
    return details && details->CurrentItem() == item;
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
