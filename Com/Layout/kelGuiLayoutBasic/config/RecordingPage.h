// The recording page of the configuration window: the operator picks a camera, paints its
// weekly schedule in the grid, ticks which camera events count for event recording, and saves.
// Saving replaces the schedules of the camera's recorder control, stores the schedule text in
// table ScheduleRecord, and tells the camera where to push its events and which ones.
//
//   RecordingPageContext c{services.live->ChannelManager(), services.settings, services.devices};
//   auto* page = new CpConfigRecording(window, c);     // the window shows it as page 115
//
// The camera requests (what it can detect, where it pushes) and the save run on workers while the
// page says it is busy, so a camera that does not answer holds nothing; a push that fails is
// reported, never shown as saved. RecordingPageModel holds what the page decides without widgets.
#pragma once
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraLogin.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraRecords.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ScheduleCells.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ComboBoxSP.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraWorker.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "common/media/stream_control.h"

namespace layout {
class IDevices;
class IEventListenerPort;
}  // namespace layout

class CameraHttpApiFacade;
class CScheduleRecordCtrl;
class ScheduleLegend;

// A camera of the page's list, from its Device row.
struct RecordingCamera {
  int32_t device = 0;   // iInd
  int32_t channel = 0;  // iChlId
  int32_t port = 0;
  int32_t family = kFamilyJson;  // iIndHttpApiType; the JSON family when unset
  std::u16string address, user, password, name;
  static RecordingCamera FromRow(const DeviceRow& row);
  CameraLogin Login() const { return CameraLogin{address, user, password, port, family}; }
};

// The four event check boxes, in the order of their bits in a recording state and in the
// cameras' capability mask.
enum RecordingDetector : int { kDetectMotion = 0, kDetectAudio, kDetectTampering, kDetectDigitalInput, kDetectors };

// What Save does, on a worker thread: the schedules are written into a recorder control of its
// own and handed whole to the camera's when its stream is open (a week unchanged touches nothing,
// a changed one leaves a running recording in its clip unless the new week does not want it;
// without a stream the stored text is applied when it opens), the schedule text goes to table
// ScheduleRecord, then the push.
struct RecordingSave {
  RecordingCamera camera;
  schedule::ScheduleCells cells;
  uint32_t eventFlags = 0;
  bool push = false;        // the camera supports a detector: it is told
  EventPushTarget target;   // enable: a box is ticked (the schedules' result is added here)
};
struct RecordingSaveResult {
  bool stored = false;      // the schedule text is in the database
  std::string text;         // the schedule text stored
  bool pushed = false;      // the camera was asked
  HRESULT push = S_OK;      // its answer (S_OK when not asked); E_FAIL without an address to give
  bool streamOpen = false;  // the camera's own recorder control has the schedules
  // The notice: 10008 saved, 30005 the camera was not told, 33202 nothing stored.
  uint32_t Notice() const;
};
// localAddresses: this computer's IPv4 addresses (camapi::LocalIPv4Addresses).
RecordingSaveResult RunRecordingSave(const RecordingSave& save, IChannelManager* channels, CameraHttpApiFacade& facade,
                                     const std::vector<uint32_t>& localAddresses);

// Shows a schedule text on the cells through a recorder control that only parses it (its
// schedules are replaced). The control's failure, the cells cleared.
HRESULT LoadScheduleText(ILiveRecorderControl* parser, const std::string& text, schedule::ScheduleCells& cells);

// What the recording page reads and keeps of the settings database (tables Device,
// ScheduleRecord and EventCaps). The page's own store reads on the GUI thread, as the other
// pages do, and writes what a camera said on the settings writer (SettingsWriter), off the GUI
// thread: a write waits for the disk's sync. Tests give a table of their own.
class RecordingStore {
 public:
  virtual ~RecordingStore() = default;
  // The cameras of table Device, in the order of their rows.
  virtual std::vector<RecordingCamera> Cameras() = 0;
  // The schedule text stored for a device; empty when none.
  virtual std::string ScheduleText(int32_t device) = 0;
  // The capability mask stored for a channel; false when the channel has no row.
  virtual bool StoredCaps(int32_t channel, int32_t* mask) = 0;
  // The mask a camera gave (0: it could not say); known: the channel's row is updated, else one
  // is added. Handed to a writer: `done` runs later on the GUI thread with whether it was
  // stored, unless the store is gone by then; until then StoredCaps may answer what was there.
  virtual void StoreCaps(int32_t channel, int32_t mask, bool known, std::function<void(bool)> done) = 0;
};

// What showing a camera leaves to ask of it: its detectors, when none are stored (or it could
// not say last time).
struct CapsRequest {
  bool ask = false;
  bool known = false;  // the channel has a row of capabilities
  RecordingCamera camera;
};

// What the page decides without widgets. The page loads it (Load, ShowSelected), hands it each
// action of the operator and each answer of a camera, and asks it what Save sends (Apply).
class RecordingPageModel {
 public:
  // The cameras from the store, the first one shown. `parser` reads stored schedule texts.
  CapsRequest Load(RecordingStore& store, ILiveRecorderControl* parser);
  // The selected camera shown from the store: no box ticked, no capability, the stored
  // schedule on the cells and the boxes its events ask for, the stored capabilities (or what
  // to ask the camera when there are none).
  CapsRequest ShowSelected(RecordingStore& store, ILiveRecorderControl* parser);
  // A camera's answer to a request: handed to the store (0 when it failed), and shown at once
  // when the camera is the one shown still. True when it is shown. Until the store says it is
  // written, showing that camera again (ShowSelected, DeviceInfo) takes the answer, not the store.
  bool CapsAnswered(RecordingStore& store, const CapsRequest& request, HRESULT result,
                    const EventDetectorsCapability& caps);
  // Answers handed to the store whose write has not come back.
  bool Writing() const { return !unwritten_.empty(); }
  // The device-information event of a channel: the stored capabilities shown again when it is
  // the camera shown. True when they were.
  bool DeviceInfo(RecordingStore& store, int32_t channel);
  // The cells or the boxes differ from what was loaded or last stored.
  bool IsDirty() const;
  // What Save runs for the camera shown; false without a camera.
  bool Apply(int32_t webServerPort, RecordingSave* save) const;
  // A save's result: what was stored is shown (event cells saved without a box ticked are gone)
  // and is what the page holds from now on.
  void Applied(const RecordingSaveResult& result, ILiveRecorderControl* parser);


  void SetCameras(std::vector<RecordingCamera> cameras);
  const std::vector<RecordingCamera>& Cameras() const { return cameras_; }
  // "CH%02d - %s" of the camera at position i.
  static std::u16string ItemText(const RecordingCamera& camera);
  // Selects a camera; false (nothing changes) when it is the selected one or out of range.
  bool Select(int position);
  int Selected() const { return selected_; }
  const RecordingCamera* SelectedCamera() const;

  // The camera's capability mask (bit 0 motion .. bit 3 digital input) enables the boxes.
  void SetCaps(int32_t mask) { caps_ = mask; }
  int32_t Caps() const { return caps_; }
  static int32_t CapsMask(const EventDetectorsCapability& caps);
  bool Enabled(int detector) const { return (caps_ >> detector) & 1; }
  bool AnyEnabled() const { return (caps_ & 0xF) != 0; }
  bool Checked(int detector) const { return checked_[static_cast<size_t>(detector)]; }
  void SetChecked(int detector, bool on) { checked_[static_cast<size_t>(detector)] = on; }
  void ClearChecks() { checked_.fill(false); }
  // A loaded schedule's event bits tick their boxes; the other boxes keep their state.
  void CheckFromKindMask(uint32_t mask);
  // rsMD | rsAD | rsTD | rsDI of the ticked boxes.
  uint32_t EventFlags() const;

  // What Save tells the camera, the address it should push to chosen when it is sent: nothing
  // (false) when the camera supports no detector; enable only when the schedules were added
  // (`saved`) and a box is ticked.
  bool PushTarget(bool saved, int32_t webServerPort, EventPushTarget* out) const;

  schedule::ScheduleCells& Cells() { return cells_; }
  const schedule::ScheduleCells& Cells() const { return cells_; }

 private:
  std::vector<RecordingCamera> cameras_;
  int selected_ = 0;
  int32_t caps_ = 0;
  std::array<bool, kDetectors> checked_{};
  schedule::ScheduleCells cells_;
  // What was loaded or last stored, for IsDirty.
  std::array<bool, kDetectors> keptChecked_{};
  schedule::ScheduleCells keptCells_;
  // A camera's answer handed to the store and not written yet, by channel: the last mask and
  // how many of its writes are under way.
  struct Unwritten {
    int32_t mask = 0;
    int writes = 0;
  };
  std::map<int32_t, Unwritten> unwritten_;
  // The stored mask of a channel, or its unwritten answer; false when it has neither.
  bool KnownCaps(RecordingStore& store, int32_t channel, int32_t* mask);
};

struct RecordingPageContext {
  IChannelManager* channels = nullptr;  // held by the page; null: no stream control
  // Where cameras push their events, read at each save (the port can move while the page
  // lives); null: 8888.
  layout::IEventListenerPort* listener = nullptr;
  // The device list: a device-information event names its device by unique key, and the
  // capabilities of the camera shown are read again when it is that camera's. Null: not heard.
  layout::IDevices* devices = nullptr;
};

class CpConfigRecording : public ConfigPage {
 public:
  enum : int {
    kCameraLabel = 276, kCameraList = 246, kScheduleBox = 277, kGrid = 248, kToolContinuous = 204,
    kToolEvent = 205, kToolDelete = 208, kToolBoth = 207, kLabelContinuous = 267, kLabelEvent = 268,
    kLabelDelete = 271, kDeleteTarget = 319, kMotion = 320, kAudio = 273, kTampering = 321,
    kDigitalInput = 322, kSave = 203, kBusy = 330,
  };
  static constexpr int kPageId = kPageRecording;
  using PageModel = RecordingPageModel;

  CpConfigRecording(CdConfig* window, RecordingPageContext context);
  ~CpConfigRecording() override;

  RecordingPageModel& Model() { return model_; }
  CScheduleRecordCtrl* Grid() const { return grid_; }
  // A camera request, a save or a write of what a camera said under way.
  bool Busy() const { return asking_.Pending() || saving_.Pending() || model_.Writing(); }
  // The device-information event of a device (the unique key), on the GUI thread.
  void OnDeviceInfo(int32_t key);

 protected:
  void LoadPageData() override;
  void resizeEvent(QResizeEvent*) override;

 private:
  class HubClient;

  void ShowCamera();
  void AskCapabilities(const CapsRequest& request);
  void PickTool(int32_t tool);
  void PickDeleteTarget();
  void Save();
  void SaveDone(const RecordingSaveResult& result);
  void ShowBusy();
  void SyncChecks();
  void Notice(uint32_t id);
  // Where cameras push their events now.
  int32_t WebServerPort() const;

  RecordingPageContext context_;
  ComPtr<IChannelManager> channels_;
  ComPtr<ILiveRecorderControl> parser_;  // reads stored schedule texts for the grid
  RecordingPageModel model_;
  std::unique_ptr<RecordingStore> store_;  // the settings database

  QLabel* cameraLabel_ = nullptr;
  CComboBoxSP* cameraList_ = nullptr;
  QGroupBox* box_ = nullptr;
  CScheduleRecordCtrl* grid_ = nullptr;
  ScheduleLegend* legend_ = nullptr;
  QPushButton* tools_[3] = {};
  CWTLAdvButton toolPictures_[4];
  QLabel* toolLabels_[3] = {};
  CComboBoxSP* deleteTarget_ = nullptr;
  QCheckBox* boxes_[kDetectors] = {};
  QPushButton* save_ = nullptr;
  CWTLAdvButton savePicture_;
  QLabel* busy_ = nullptr;
  int32_t tool_ = schedule::kToolContinuous;

  std::unique_ptr<HubClient> hub_;
  // Last: they go first, so no answer reaches a page half torn down.
  CameraWorker asking_{this};
  CameraWorker saving_{this};
};
