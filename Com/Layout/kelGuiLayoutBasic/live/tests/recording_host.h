// A live host that answers at once and writes down every call: the tiles', the view's and
// the pop-up's tests see what they asked of the layout component.
#pragma once
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/services/ChannelStateMap.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveHost.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "tests/support/test_support.h"

namespace live_test {

// The stream side, answered at once: every call is recorded; the cameras in `dead` open nothing.
class RecordingHost : public live::ILiveHost {
 public:
  explicit RecordingHost(CDeviceDataMgr* devices) : devices_(devices), states_(&settings_) {}
  const std::deque<DeviceRecord>& Devices() const override { return devices_->GetDeviceList(); }
  const DeviceRecord* FindDevice(int32_t device) const override { return devices_->FindDevice(device); }
  HRESULT AddLiveStream(int32_t channel, int32_t, int32_t) override {
    streams.insert(channel);
    streamCalls += "+" + std::to_string(channel) + " ";
    return S_OK;
  }
  HRESULT RemoveLiveStream(int32_t channel) override {
    streams.erase(channel);
    streamCalls += "-" + std::to_string(channel) + " ";
    return S_OK;
  }
  HRESULT OpenLiveView(int32_t show, int32_t channel, int32_t device, HWND, RECT* rect, int32_t kind) override {
    openings.push_back({show, channel, device, kind});
    if (show) shown[channel] = rect == nullptr;
    return show && dead.count(device) ? CDeviceDataMgr::kErrNotFound : S_OK;
  }
  HRESULT AttachVideoWindow(HWND, int32_t) override { return S_OK; }
  HRESULT DetachVideoWindow(HWND, int32_t) override { return S_OK; }
  int32_t SelectAudioChannel(int32_t channel) override {
    audible = channel;
    return 1;
  }
  int32_t ReleaseAudioChannel() override {
    const int32_t was = audible;
    audible = 0;
    return was;
  }
  ChannelStateMap* SoundStates() override { return &states_; }
  void SetDeviceCells(int32_t device, int32_t cells) override { devices_->SetDeviceCells(device, cells); }
  void SetPopupShown(bool shown) override { popupShown = shown; }
  int32_t LayoutPage(int32_t layout) const override {
    auto it = pages.find(layout);
    return it == pages.end() ? 0 : it->second;
  }
  void KeepLayoutPage(int32_t layout, int32_t page) override { pages[layout] = page; }
  void KeepFocus(int32_t cell) override { keptFocus = cell; }
  int32_t KeptFocus() const override { return keptFocus; }
  void QueueCameraQuery(int32_t channel) override { queried.push_back(channel); }
  void ListenCameraAudio(__lsCamAudioStateListener* listener) override { audioListener = listener; }
  HRESULT ExecDeviceDataCommand(__kaslIMsgListener* sender, int32_t command, uint64_t a, uint64_t b,
                                uint64_t c = 0) override {
    commands.push_back({command, static_cast<int64_t>(a), static_cast<int64_t>(b), static_cast<int64_t>(c)});
    return devices_->HandleDeviceEvent(sender, command, a, b, c);
  }
  CameraHttpApiFacade* Facade() override { return facade; }
  int64_t ShowFloatingMessage(const char16_t*, uint32_t stringId, int32_t, int64_t key) override {
    messages.push_back({stringId, key});
    return key;
  }

  std::set<int32_t> streams;
  std::string streamCalls;  // "+5 -5 ": every add and removal, in order
  std::map<int32_t, bool> shown;  // channel: on the current page
  std::set<int32_t> dead;
  int32_t audible = 0;
  bool popupShown = false;
  std::vector<int32_t> queried;  // channels whose camera was asked about its sound
  __lsCamAudioStateListener* audioListener = nullptr;
  struct Opening {
    int32_t show, channel, device, kind;
  };
  std::vector<Opening> openings;
  struct Command {
    int32_t command;
    int64_t a, b, c;
  };
  std::vector<Command> commands;
  std::map<int32_t, int32_t> pages;  // layout -> page kept
  int32_t keptFocus = -1;
  CameraHttpApiFacade* facade = nullptr;  // the firmware check asks cameras through it
  std::vector<std::pair<uint32_t, int64_t>> messages;  // text id, key

 private:
  CDeviceDataMgr* devices_;
  CDbSqlite_SysEnv settings_;
  ChannelStateMap states_;
};

// A camera row of the settings database at 10.1.0.<channel>; its iInd.
inline int32_t AddCamera(const std::string& db, const std::string& name, int32_t channel,
                         const std::string& model = "") {
  testsupport::Sqlite3(db, "insert into Device (sName, sIp, sPort, sModalName, iIndHttpApiType, iChlId) values ('" +
                                name + "', '10.1.0." + std::to_string(channel) + "', '80', '" + model + "', 2, " +
                                std::to_string(channel) + ");");
  return std::stoi(testsupport::Sqlite3(db, "select max(iInd) from Device;"));
}

// The camera stored in a live cell.
inline void BindCell(const std::string& db, int32_t cell, int32_t device) {
  testsupport::Sqlite3(db, "insert or replace into LiveChl (iInd, iIndDevice) values (" + std::to_string(cell) +
                                ", " + std::to_string(device) + ");");
}

}  // namespace live_test
