// What the camera page tests share: a window for a page's model without any widget (the
// window's request line, the records of a simulated camera, what the page told the operator)
// and a live preview that writes down what it is told.
//
//   camtest::CamSim sim;
//   pagetest::TestHost host;
//   ASSERT_TRUE(host.ReadCamera(sim));
//   VideoModel m(host);  m.Load();  m.SetValue(VideoModel::kBrightness, 70);  m.CommitPicture();
//   ASSERT_TRUE(host.Settle());
//   sim.Requests("/json/SetCameraSettings").back()["body_json"]
#pragma once
#include <QApplication>
#include <QObject>
#include <QSize>
#include <QWidget>

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/PreviewPort.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraDetails.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraPageHost.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraRequests.h"
#include "platform/win/testing/pump.h"
#include "tests/support/component_servers.h"

namespace pagetest {

class TestHost : public CameraPageHost {
 public:
  TestHost();
  ~TestHost() override;

  // The camera's settings as the camera dialog reads them; false when the read failed.
  bool ReadCamera(camtest::CamSim& sim);
  // Runs the GUI thread's events until every request was answered.
  bool Settle(int ms = 30000);

  CCameraSetting_GM* CameraRecord() override { return haveCamera ? &settings : nullptr; }
  const DeviceRow* DeviceRecord() override { return haveCamera ? &row : nullptr; }
  bool Ask(CameraJob job, std::function<void(HRESULT)> done, uint32_t busyText) override;
  void Notice(uint32_t id) override { notices.push_back(id); }
  void NoticeText(const std::u16string& text) override {
    if (!text.empty()) texts.push_back(text);
  }
  void NoticeDialog(uint32_t id) override { dialogs.push_back(id); }
  void MessageBox(uint32_t caption, uint32_t text) override { boxes.push_back({caption, text}); }
  void RegisterLivePreview(std::function<void()> stop) override { previewStop = std::move(stop); }
  void Forget() { requests_.Forget(); }
  // As new: no answer still awaited, nothing told, an empty record.
  void Reset();
  int Pending() const { return requests_.Pending(); }

  CCameraSetting_GM settings;
  DeviceRow row{};
  bool haveCamera = true;
  std::vector<uint32_t> notices, dialogs, busyTexts;
  std::vector<std::u16string> texts;
  std::vector<std::pair<uint32_t, uint32_t>> boxes;
  int asksOffGui = 0;  // requests made from a thread other than the GUI thread
  std::function<void()> previewStop;

 private:
  QObject context_;
  CameraRequests requests_{&context_};
};

// A test of a page's model over a camera of the simulator (the test pass phrase), read into a
// TestHost as the camera dialog reads it:
//   class MyModelTest : public pagetest::ModelTest {};
//   ASSERT_TRUE(Camera(R"({"GetFTPSettings":{...}})"));  ... model steps ...  Requests after `mark`
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { host.Forget(); }
  // The camera as it started, changed by a documents patch and the simulator's knobs, then read;
  // the requests so far marked. False when the read failed.
  bool Camera(const std::string& docs = "", const std::string& knobs = "");
  // Marks the requests the camera got so far: those after `mark` are what the test caused.
  void Mark();

  std::unique_ptr<camtest::CamSim> sim;
  TestHost host;
  int64_t mark = 0;
};

// A live preview that writes each command down ("start 6 1 rtsp://...", "mask 2 show", ...) as it
// is made, and answers it the way the real one does: later, on the GUI thread, in order.
// TestHost::Settle waits for its answers too.
class RecordingPreview : public PreviewPort {
 public:
  ~RecordingPreview() override;
  void StartLiveVideo(int32_t a, int32_t b, const std::u16string& stream, Done done = nullptr) override;
  void StopLiveVideo(Done done = nullptr) override;
  bool IsRunning() const override { return running; }
  void ShowPanel(int32_t panel, bool show, const std::u16string& text, Done done = nullptr) override;
  void ShowMaskWindow(int32_t number, bool show, int32_t value, const std::u16string& text, int32_t w, int32_t h,
                      Done done = nullptr) override;
  void SetMaskWindows(const PreviewMaskList& list, Done done = nullptr) override;
  void ReadMaskWindows(MasksRead done) override;
  void SetMotionWindows(const PreviewMotionList& list, Done done = nullptr) override;
  void ReadMotionWindows(MotionRead done) override;
  void SelectPanel(int32_t panel, Done done = nullptr) override;
  void SetPanels(const PreviewPanelList& list, Done done = nullptr) override;
  void SetDisplayMode(int32_t mode, Done done = nullptr) override;
  QSize ClientSize() const override { return size; }
  void SetInputEnabled(bool enabled) override { log.push_back(enabled ? "input on" : "input off"); }

  // Answers not yet given, of every recording preview.
  static int Unanswered();

  std::vector<std::string> log;
  PreviewMaskList masks{};    // what a read gives back: the last list set, once answered
  PreviewPanelList panels{};  // the last list set
  PreviewMotionList motion{};  // what a motion read gives back: the last list set, once answered
  HRESULT startResult = 0;
  HRESULT readResult = 0;
  bool running = false;
  QSize size{720, 100};

 private:
  void Answer(std::function<void()> answer);
  void Took(Done done);  // answers 0
  QObject context_;
};

using testing_pump::PumpUntil;

// The components of a comma-separated list of server files, registered into a registry of the
// test program's own for its whole run (the window's pages make their live previews):
//   ::testing::Environment* const c = ::testing::AddGlobalTestEnvironment(new pagetest::Components(LIST));
class Components : public ::testing::Environment {
 public:
  explicit Components(const char* list) : list_(list) {}
  void SetUp() override {
    registry_ = std::make_unique<testsupport::OwnRegistry>();
    registry_->RegisterList(list_);
  }
  void TearDown() override { registry_.reset(); }

 private:
  const char* list_;
  std::unique_ptr<testsupport::OwnRegistry> registry_;
};

// The program's camera details window over a camera of the simulator: the camera read as the
// camera dialog reads it into *settings (row: its device record), the window made on `parent`,
// shown for `owner` and switched to `item` by a click on its menu entry, its requests answered.
// Null when the camera could not be read or the window not made.
std::unique_ptr<CdCameraDetails> OpenDetailsWindow(camtest::CamSim& sim, QWidget* parent, QWidget* owner,
                                                   CCameraSetting_GM* settings, DeviceRow* row, uint32_t item);

// The request lines of one request name ("SetCameraSettings"), oldest first.
std::vector<Json::Value> Bodies(camtest::CamSim& sim, const std::string& name);
// jq's answer (exit code 0) for a filter over a JSON text: the text is valid JSON and the filter holds.
bool Jq(const std::string& json, const std::string& filter);

// The preview's first window (the one under (150, 150) of `area`, once the preview draws it)
// dragged by (64, 36) in two mouse moves, as a hand would. False when no window appeared.
bool DragFirstPreviewWindow(QWidget* area);

}  // namespace pagetest
