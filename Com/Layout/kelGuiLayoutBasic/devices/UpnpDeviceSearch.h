// The cameras of our make on the local network, found by UPnP and kept in a list
// that the camera dialogs show and the layout component compares with its devices.
//
//   CkaUpnpDeviceSearch search(&knownCheck);
//   search.Start(&listener, parent);          // passes back to back until Stop
//   for (auto* r = search.Next(true); r; r = search.Next(false)) ...
//   search.Restart();                         // the dialog's "search again"
//
// Everything runs on the GUI thread: the SSDP client delivers its answers there, and so does
// the discovery component's feed (ScoutnetFeed.h), so the list needs no lock.
#pragma once
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceSearch.h"
#include "platform/com/com.h"
#include "platform/gui/text.h"
#include "platform/net/ssdp.h"

class CScoutnetFeed;

// Tells the search whether the device list knows a camera (same key or same address)
// and where that camera's last re-check result lies.
struct IFoundDeviceCheck {
  virtual ~IFoundDeviceCheck() = default;
  // true when known; *slot: the camera's re-check result (non-zero: no stream), or null.
  virtual bool FindKnown(int32_t key, const char16_t* host, const int32_t** slot) = 0;
};

// The found-device list and its look-ups.
class CkaDevSearchBase {
 public:
  static constexpr HRESULT kErrFiltered = 13;
  static constexpr HRESULT kErrSeenAlready = 52;

  virtual ~CkaDevSearchBase() = default;
  virtual HRESULT Start(__kaiListnerDevSearch* listener, HWND parent);
  virtual HRESULT Stop();
  virtual HRESULT Restart();
  // The next record in list order; restart begins again at the first and fixes the end
  // at the current count. Null at the end.
  const FoundDeviceRecord* Next(bool restart);
  const FoundDeviceRecord* FindByKey(int32_t key) const;
  const FoundDeviceRecord* FindByUdn(const char16_t* udn) const;
  const FoundDeviceRecord* FindById(int32_t id) const;
  const FoundDeviceRecord* FindByHost(const char16_t* host) const;
  int32_t IndexOfUdn(const char16_t* udn) const;
  virtual HRESULT AddOrUpdate(const FoundDeviceRecord& record);
  // Whether a finding of the discovery component may join a list of `bound` entries at most.
  // Anyone on the network may announce devices, from many addresses, or answer a probe with
  // thousands: a host holds kMaxPerHost places at most, and when its places or the list are
  // full a finding takes the place of the one that stands lowest, if it stands higher
  // (Standing; then the one that answered longest ago, then the oldest), which is removed.
  // A camera on the network that answers thus finds its place however much came before it.
  // UPnP cameras and those of the device list never give up their places.
  bool MakeRoomFor(const FoundDeviceRecord& record, size_t bound, int64_t nowMs);
  static constexpr int64_t kAnsweredLatelyMs = 5 * 60 * 1000;
  static constexpr size_t kMaxPerHost = 8;
  // 1: it answered our probe or its follow-up within kAnsweredLatelyMs; -1: it did not answer
  // its follow-up (made up, most likely); 0: neither yet (it announced itself).
  static int Standing(const FoundDeviceRecord& record, int64_t nowMs);
  // The discovery component's finding did not answer its follow-up.
  void MarkUnanswered(const char16_t* udn);
  // TYPE_E_ELEMENTNOTFOUND when absent; otherwise OnDeviceRemoved, then erased.
  HRESULT Remove(const char16_t* udn);
  void Clear();

  int32_t Count() const { return static_cast<int32_t>(list_.size()); }
  // Goes up with every change of the list (a window showing it refills when it moved).
  uint64_t Generation() const { return generation_; }
  // The camera filter: our make, a basic or gateway device, "camera" in the description.
  static bool IsCamera(const FoundDeviceRecord& record);
  // A search runs and has not finished a whole pass since it started or was restarted: an empty
  // list means nothing yet, not nothing there.
  virtual bool Searching() const { return false; }

 protected:
  std::vector<std::unique_ptr<FoundDeviceRecord>> list_;
  __kaiListnerDevSearch* listener_ = nullptr;
  HWND parent_ = nullptr;
  int32_t nextId_ = 1;
  size_t cursor_ = 0, end_ = 0;
  int32_t filterFlags_ = 2;
  int32_t filterMode_ = 1;
  uint64_t generation_ = 0;
};

// A record from a device's description: texts cut to their fields, host and port from
// the presentation address, the key from the unique name.
FoundDeviceRecord MakeFoundRecord(const ssdp::DeviceDescription& device);
// Host and port of an address: after the first "//" up to the next "/"; a ":" splits off
// the port (0 when it is not one), else the port is 80. Nothing without "//".
void SetHostAndPort(FoundDeviceRecord* record, const QString& url);
// A text from the network into a record's field: keep characters at most (cut at a
// character boundary), always terminated.
template <size_t N>
void PutFoundText(char16_t (&field)[N], const QString& value, size_t keep = 63) {
  const std::u16string_view v(reinterpret_cast<const char16_t*>(value.utf16()), static_cast<size_t>(value.size()));
  text::CopyToField(field, std::min(N, keep + 1), v);
}

class CkaUpnpDeviceSearch final : public QObject, public CkaDevSearchBase {
 public:
  static constexpr int kTickMs = 70000;          // the watch over a pass that never ends
  static constexpr int kRestartDelayMs = 1000;
  static constexpr int kMinRestartSweepMs = 7000;
  // The most cameras the list holds before the discovery component's new findings are dropped.
  static constexpr int32_t kMaxDiscovered = 1024;

  // discovery: the discovery component's findings (WS-Discovery, the maker's probe) join
  // the list too, each probed with every restart and every watch tick.
  explicit CkaUpnpDeviceSearch(IFoundDeviceCheck* known, ssdp::Options options = {}, bool discovery = false);
  ~CkaUpnpDeviceSearch() override;

  HRESULT Start(__kaiListnerDevSearch* listener, HWND parent) override;
  HRESULT Stop() override;
  HRESULT Restart() override;
  HRESULT AddOrUpdate(const FoundDeviceRecord& record) override;

  bool Running() const { return started_; }
  bool Searching() const override { return started_ && !passDone_; }
  bool Discovering() const;
  // Tests: shorter watch ticks.
  void SetTickMs(int ms) { tick_.setInterval(ms); }

 private:
  void BeginProbe();
  void OnPassDone();
  void OnTick();
  // The records of one kind of search: the UPnP passes' own, or the discovery component's.
  void SweepStale(bool upnp = true);
  void MarkAllStale(bool upnp = true);
  // The filter's camera, or the discovery component's finding: the device list's mark, then listed.
  HRESULT AddChecked(const FoundDeviceRecord& record);
  void ProbeDiscovery();

  IFoundDeviceCheck* known_;
  bool discovery_ = false;
  std::unique_ptr<CScoutnetFeed> feed_;
  qint64 lastFeedProbeMs_ = 0;
  ssdp::Client client_;
  QTimer tick_;
  QTimer restart_;
  int tickCount_ = 0;
  qint64 lastStartMs_ = 0;
  bool started_ = false;
  bool passDone_ = false;  // a whole pass ended since the last start or restart
};

// The device list as the search sees it: a camera is known by its unique key or its
// address; its slot is its result in the device list's last re-check.
class CDeviceListFoundCheck final : public IFoundDeviceCheck {
 public:
  explicit CDeviceListFoundCheck(CDeviceDataMgr& devices) : devices_(devices) {}
  bool FindKnown(int32_t key, const char16_t* host, const int32_t** slot) override;

 private:
  CDeviceDataMgr& devices_;
};

// The search as the layout core holds it (layout::DeviceServices::SetDeviceSearch).
class CCoreUpnpSearch final : public IDeviceSearch {
 public:
  explicit CCoreUpnpSearch(IFoundDeviceCheck* known, ssdp::Options options = {}) : search_(known, options) {}
  // The search over the device list, which it asks through a check of its own.
  explicit CCoreUpnpSearch(CDeviceDataMgr& devices, ssdp::Options options = {}, bool discovery = false)
      : owned_(std::make_unique<CDeviceListFoundCheck>(devices)), search_(owned_.get(), options, discovery) {}
  int32_t Init(__kaiListnerDevSearch* listener, HWND parent, int32_t, int32_t) override {
    return search_.Start(listener, parent);
  }
  void Stop() override { search_.Stop(); }
  const FoundDeviceRecord* Walk(bool first) override { return search_.Next(first); }
  // Before Init it has no listener to tell: nothing to do.
  void StartPass() override { search_.Restart(); }
  CkaDevSearchBase* FoundList() override { return &search_; }
  CkaUpnpDeviceSearch& Search() { return search_; }

 private:
  std::unique_ptr<IFoundDeviceCheck> owned_;  // before the search, which uses it
  CkaUpnpDeviceSearch search_;
};

// The factory the component's module installs (SetDeviceSearchFactory).
std::unique_ptr<IDeviceSearch> MakeUpnpDeviceSearch(CDeviceDataMgr& devices);
