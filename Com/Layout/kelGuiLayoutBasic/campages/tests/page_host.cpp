/*
 * Runs camera page models and the details window against a simulated camera, with a preview that
 * logs commands instead of drawing. Model requests wait in the host's request line and preview
 * answers are posted to the GUI thread, so neither arrives until events are pumped. Settle pumps
 * until both counts are zero, and the preview count is shared by all recording previews in the
 * process. Read the camera before using a model, since that read fills the settings record and the
 * device address.
 */
#include "Com/Layout/kelGuiLayoutBasic/campages/tests/page_host.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/CameraDetailsPages.h"
#include "platform/gui/text.h"
#include "platform/win/gui_thread.h"
#include "tests/support/test_support.h"

namespace pagetest {

TestHost::TestHost() {
  text::CopyToField(row.sName, u"Gate 1");
  text::CopyToField(row.sPort, u"80");
  text::CopyToField(row.sLoginAcct, u"admin");
  text::CopyToField(row.sLoginPwd, u"admin");
  row.iIndHttpApiType = 2;
  row.iInd = 7;
}

// Members are destroyed only after this body, so waiting callbacks are forgotten while the records
// and lists still exist.
TestHost::~TestHost() { requests_.Forget(); }

// The device row is left alone, including the address put there by the last ReadCamera.
void TestHost::Reset() {
  requests_.Forget();
  settings.rec = CameraSettingsRecord{};
  haveCamera = true;
  notices.clear(), dialogs.clear(), busyTexts.clear(), texts.clear(), boxes.clear();
  asksOffGui = 0;
  previewStop = nullptr;
}

bool TestHost::ReadCamera(camtest::CamSim& sim) {
  text::CopyToField(row.sIp, sim.whost());
  // Cleared first so that the settings reflect the simulator's present state and not an earlier
  // read.
  CHttpApi_GM::ClearReadCache();
  CameraHttpApiFacade facade;
  return facade.ReadCameraSettings(CameraLogin{row.sIp, u"admin", u"admin", 80, kFamilyJson}, &settings) == 0;
}

bool TestHost::Settle(int ms) {
  QElapsedTimer t;
  t.start();
  // Unanswered covers every recording preview, so one left over from elsewhere also keeps this
  // host busy.
  auto busy = [&] { return requests_.Pending() > 0 || RecordingPreview::Unanswered() > 0; };
  while (busy() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  // One more pass runs even if nothing was pending. It may start new requests, so busy() is
  // evaluated again for the result.
  QApplication::processEvents();
  return !busy();
}

// A busyText of 0 means no text and is not recorded. Without a camera, DeviceRecord() passes null
// on to AskCamera.
bool TestHost::Ask(CameraJob job, std::function<void(HRESULT)> done, uint32_t busyText) {
  if (!win::IsGuiThread()) ++asksOffGui;
  if (busyText) busyTexts.push_back(busyText);
  return AskCamera(requests_, DeviceRecord(), std::move(job), std::move(done));
}

namespace {
std::string Narrow(const std::u16string& s) { return text::Utf16ToUtf8(s); }

// "masks 2:1@10,20,110,70 ...": number, enable and rectangle of each entry.
std::string Line(const char* what, const PreviewMaskEntry* entries, int count) {
  std::string line = what;
  // The clamp bounds the read to five entries: a count of 7 prints five, and a count of -1 leaves
  // just the leading word.
  for (int i = 0; i < std::clamp(count, 0, 5); ++i) {
    const PreviewMaskEntry& e = entries[i];
    line += " " + std::to_string(e.number) + ":" + std::to_string(e.enable) + "@" + std::to_string(e.left) + "," +
            std::to_string(e.top) + "," + std::to_string(e.right) + "," + std::to_string(e.bottom);
  }
  return line;
}
}  // namespace

namespace {
std::atomic<int> unanswered{0};
}  // namespace

RecordingPreview::~RecordingPreview() = default;

int RecordingPreview::Unanswered() { return unanswered.load(); }

// A shared_ptr runs its deleter even for a null pointer, so the count drops when the last copy of
// `once` goes, after the answer has run. A command issued inside an answer is therefore counted
// before this one is released, and Settle sees no false zero between them.
void RecordingPreview::Answer(std::function<void()> answer) {
  ++unanswered;
  // Counted down also when the preview goes first and the answer is dropped.
  auto once = std::shared_ptr<void>(nullptr, [](void*) { --unanswered; });
  win::RunOnGui(&context_, [answer = std::move(answer), once] { answer(); });
}

void RecordingPreview::Took(Done done) {
  Answer([done = std::move(done)] {
    if (done) done(0);
  });
}

void RecordingPreview::StartLiveVideo(int32_t a, int32_t b, const std::u16string& stream, Done done) {
  log.push_back("start " + std::to_string(a) + " " + std::to_string(b) + " " + Narrow(stream));
  // The running flag changes at once, while the result arrives later. startResult is copied here,
  // so changing it afterwards doesn't alter this answer.
  running = startResult == 0;
  Answer([done, hr = startResult] {
    if (done) done(hr);
  });
}

void RecordingPreview::StopLiveVideo(Done done) {
  log.push_back("stop");
  running = false;
  Took(std::move(done));
}

void RecordingPreview::ShowPanel(int32_t panel, bool show, const std::u16string&, Done done) {
  log.push_back("panel " + std::to_string(panel) + (show ? " show" : " remove"));
  Took(std::move(done));
}

// The size is logged only when showing, as in "mask 2 show 100x50" against "mask 2 remove"; value
// and text are not logged.
void RecordingPreview::ShowMaskWindow(int32_t number, bool show, int32_t, const std::u16string&, int32_t w, int32_t h,
                                      Done done) {
  log.push_back("mask " + std::to_string(number) +
                (show ? " show " + std::to_string(w) + "x" + std::to_string(h) : " remove"));
  Took(std::move(done));
}

// The log line is written immediately but `masks` changes only with the answer, so settle before
// inspecting it. The list is captured by value because the caller's may be gone by then.
void RecordingPreview::SetMaskWindows(const PreviewMaskList& list, Done done) {
  log.push_back(Line("masks", list.entries, list.count));
  // The masks it holds from when the command reaches it, as with the real one.
  Answer([this, list, done = std::move(done)] {
    masks = list;
    if (done) done(0);
  });
}

void RecordingPreview::SetMotionWindows(const PreviewMotionList& list, Done done) {
  log.push_back(Line("motion", list.entries, list.count));
  // The windows it holds from when the command reaches it, as with the real one.
  Answer([this, list, done = std::move(done)] {
    motion = list;
    if (done) done(0);
  });
}

void RecordingPreview::ReadMotionWindows(MotionRead done) {
  log.push_back("read motion");
  // What the preview holds when the command reaches it, as with the real one.
  Answer([this, done] {
    // readResult is looked up when the answer runs, unlike startResult. A nonzero value hands over
    // an empty list and leaves the held one unchanged.
    if (done) done(readResult, readResult == 0 ? motion : PreviewMotionList{});
  });
}

void RecordingPreview::ReadMaskWindows(MasksRead done) {
  log.push_back("read masks");
  Answer([this, done] {
    if (done) done(readResult, readResult == 0 ? masks : PreviewMaskList{});
  });
}

void RecordingPreview::SelectPanel(int32_t panel, Done done) {
  log.push_back("select " + std::to_string(panel));
  Took(std::move(done));
}

void RecordingPreview::SetPanels(const PreviewPanelList& list, Done done) {
  // Stored at once, unlike the mask and motion lists, so it can be checked without settling.
  panels = list;
  log.push_back("panels " + std::to_string(list.count));
  Took(std::move(done));
}

void RecordingPreview::SetDisplayMode(int32_t mode, Done done) {
  log.push_back("mode " + std::to_string(mode));
  Took(std::move(done));
}

// Also returns null, destroying the window, if it is still busy after 30 seconds. The window
// receives `settings` and `row` as pointers to the caller's objects, so keep both alive while it
// is in use.
std::unique_ptr<CdCameraDetails> OpenDetailsWindow(camtest::CamSim& sim, QWidget* parent, QWidget* owner,
                                                   CCameraSetting_GM* settings, DeviceRow* row, uint32_t item) {
  CHttpApi_GM::ClearReadCache();
  text::CopyToField(row->sIp, sim.whost());
  text::CopyToField(row->sName, u"Gate 1");
  text::CopyToField(row->sPort, u"80");
  text::CopyToField(row->sLoginAcct, u"admin");
  text::CopyToField(row->sLoginPwd, u"admin");
  row->iIndHttpApiType = 2;
  CameraHttpApiFacade facade;
  if (facade.ReadCameraSettings(CameraLogin{row->sIp, u"admin", u"admin", 80, kFamilyJson}, settings) != 0) return nullptr;
  auto details = std::make_unique<CdCameraDetails>(CameraDetailsPagesContext(1.0, 1.0));
  if (!details->Initialize(parent)) return nullptr;
  details->ShowForCamera(owner, true, settings, row, CdCameraDetails::kSystem);
  // The window already opens on kSystem, so only other pages need the click.
  if (item != CdCameraDetails::kSystem) QTest::mouseClick(details->MenuEntry(item), Qt::LeftButton);
  QElapsedTimer t;
  t.start();
  while (details->Busy() && t.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  if (details->Busy()) return nullptr;
  return details;
}

void ModelTest::SetUp() {
  camtest::UseTestPassPhrase();
  sim = std::make_unique<camtest::CamSim>();
  // A fatal failure in SetUp makes the test framework skip the test body, so tests can use `sim`
  // unchecked.
  ASSERT_TRUE(sim->ok());
}

// The simulator is reset before the patches so that they apply to its starting state, and the host
// is reset before the read that fills it.
bool ModelTest::Camera(const std::string& docs, const std::string& knobs) {
  sim->Control("POST", "/__sim/reset");
  if (!docs.empty()) sim->Docs(docs);
  if (!knobs.empty()) sim->Knobs(knobs);
  host.Reset();
  const bool read = host.ReadCamera(*sim);
  // Marking after the read puts the read's own requests at or below the mark: if they end at seq
  // 12, the test's begin at 13.
  Mark();
  return read;
}

void ModelTest::Mark() {
  // Starting from 0 lets the mark go down again after a simulator reset, and leaves 0 when there
  // are no requests.
  mark = 0;
  for (const Json::Value& r : sim->Requests()) mark = std::max<int64_t>(mark, r["seq"].asInt64());
}

// Returns whole request records, including those from before `mark`; compare each "seq" to leave
// those out.
std::vector<Json::Value> Bodies(camtest::CamSim& sim, const std::string& name) {
  std::vector<Json::Value> out;
  for (const Json::Value& r : sim.Requests("/json/" + name)) out.push_back(r);
  return out;
}

// With -e, jq exits nonzero when the last result is false or null, or when there is none. A filter
// yielding 0 still passes, so write a comparison such as ".x == 0".
bool Jq(const std::string& json, const std::string& filter) {
  testsupport::ProcessOptions o;
  o.input = json;
  return testsupport::RunProcess({"jq", "-e", filter}, o).exit_code == 0;
}

// The same point is used in the area's coordinates to find the child and in the child's own to
// press it, so the child must start at the area's origin. Each move adds (32, 18): 150 to 182 to
// 214 across, 150 to 168 to 186 down.
bool DragFirstPreviewWindow(QWidget* area) {
  QWidget* overlay = nullptr;
  if (!PumpUntil([&] { return (overlay = area->childAt(150, 150)) != nullptr; }, 20000)) return false;
  QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(150, 150));
  QTest::mouseMove(overlay, QPoint(182, 168));
  QTest::mouseMove(overlay, QPoint(214, 186));
  QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(214, 186));
  return true;
}

}  // namespace pagetest
