#include "appserver/CameraHttpListener.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/appdata/camera_addresses.h"
#include "common/appdata/data_folder.h"
#include "appserver/AppServerComponent.h"
#include "common/evtclient/EvtClient.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"

namespace {

class CListener;

// Registered with mask 0: it receives nothing and only posts.
class CHubClient final : public XEvt::CkaEvtMgr {
 public:
  CHubClient() {
    if (ConnectHub() == S_OK) Register(0, nullptr, this);
  }
  ~CHubClient() override { Disconnect(); }
};

// The cameras' addresses kept at hand. A push is answered from memory, never from the
// settings database: a writer holding that database would otherwise hold the push, and
// with it the server's lock and every other request of the server. A thread of its own
// looks for a change of the database four times a second and reads the addresses again
// after one; it also tells the server that only the cameras (and loopback) may connect.
class CCameraBook {
 public:
  explicit CCameraBook(std::string dbPath) : reader_(std::move(dbPath), kReadWaitMs) {}
  ~CCameraBook() { Stop(); }

  // A first read (bounded), then the refreshing thread.
  void Start(__kaiAppServerBridge* bridge) {
    Stop();
    bridge_ = bridge;
    Refresh();
    stop_ = false;
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> l(waitLock_);
      while (!wake_.wait_for(l, std::chrono::milliseconds(kRefreshMs), [this] { return stop_; })) {
        l.unlock();
        Refresh();
        l.lock();
      }
    });
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> l(waitLock_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  std::vector<int32_t> ChannelsAt(std::u16string_view address) {
    std::lock_guard<std::mutex> l(rowsLock_);
    return storage::ChannelsAt(rows_, address);
  }

 private:
  static constexpr int kReadWaitMs = 1000;
  static constexpr int kRefreshMs = 250;

  void Refresh() {
    std::vector<storage::CameraAddress> rows;
    if (reader_.ReadIfChanged(&rows) != storage::CameraAddressReader::kRead) return;
    std::vector<const char16_t*> addresses;
    for (const auto& r : rows) addresses.push_back(r.address.c_str());
    if (bridge_ && !bridge_->SetAdmittedPeers(addresses.data(), int32_t(addresses.size())))
      TRELO_TRACE(trace::kWarn, "camera event listener: the server takes connections from every address");
    std::lock_guard<std::mutex> l(rowsLock_);
    rows_ = std::move(rows);
  }

  storage::CameraAddressReader reader_;  // the refreshing thread's, or the starter's before it runs
  __kaiAppServerBridge* bridge_ = nullptr;
  std::mutex rowsLock_;
  std::vector<storage::CameraAddress> rows_;
  std::mutex waitLock_;
  std::condition_variable wake_;
  bool stop_ = true;
  std::thread thread_;
};

class CAsReqEventCgi final : public AppServer::CkaAsHttpRequestHandler {
 public:
  CListener* owner = nullptr;
  int32_t OnGet(__kaiAppServerBridge* bridge, mg_connection* conn, HttpRequestRecord* rec) override;
};

struct EventCgiRegistration {
  CListener* owner = nullptr;
  __kaiAppServerBridge* bridge = nullptr;
  std::unique_ptr<CAsReqEventCgi> handler;
};

class CListener : public CAppServerComponent<CListener> {
 public:
  CListener() : hub_(new CHubClient), cameras_(storage::SystemDatabasePath()) {
    reg_.owner = this;
    reg_.handler = std::make_unique<CAsReqEventCgi>();
    reg_.handler->owner = this;
  }
  ~CListener() override {
    cameras_.Stop();
    reg_.handler.reset();
    hub_->Disconnect();
    hub_->Release();
  }

  HRESULT OnMsg8xxx(IkaFilter*, uint64_t id, MsgParam, MsgParam, MsgParam p3, MsgParam) override {
    if (id == kMsgStopServer) return S_OK;
    if (id != kMsgStartServer) return E_NOTIMPL;
    if (!p3) return 87;
    reg_.bridge = reinterpret_cast<__kaiAppServerBridge*>(p3);
    cameras_.Start(reg_.bridge);
    reg_.bridge->RegisterHttpHandler(u"/event.cgi", reg_.handler.get());
    return S_OK;
  }

  // 4054 without a hub, CO_E_OBJNOTREG without a registration, 0 when the hub refused, else the serial.
  int64_t Post(const __kasXMsg_CameraEventEx& ev) {
    uint8_t payload[kEventPayloadSize] = {};
    std::memcpy(payload, &ev, sizeof ev);
    if (!hub_->IsConnected()) return kHubMissing;
    if (hub_->ListenerId() == 0) return CO_E_OBJNOTREG;
    uint64_t serial = 0;
    if (hub_->PostEvent(kXEvtCameraEvent, payload, &serial) != S_OK) return 0;
    return static_cast<int64_t>(serial);
  }

  // The channels of the cameras at the sender's address; a camera added, moved or
  // removed counts within a quarter of a second.
  std::vector<int32_t> SenderChannels(__kaiAppServerBridge* bridge, mg_connection* conn, std::u16string* address) {
    char16_t buf[64] = {};
    if (!bridge->GetRemoteAddress(conn, buf, 64)) return {};
    *address = buf;
    return cameras_.ChannelsAt(*address);
  }

 private:
  CHubClient* hub_;
  CCameraBook cameras_;
  EventCgiRegistration reg_;
};

int32_t CAsReqEventCgi::OnGet(__kaiAppServerBridge* bridge, mg_connection* conn, HttpRequestRecord* rec) {
  // Only a camera of the settings database may push, and only for its own channel: an
  // event starts recording, so nobody else on the network may raise one.
  std::u16string address;
  const std::vector<int32_t> channels = owner->SenderChannels(bridge, conn, &address);
  if (channels.empty()) {
    TRELO_TRACE(trace::kWarn, "camera event listener: push from %s refused, not a registered camera",
                text::Utf16ToUtf8(address).c_str());
    bridge->Print(conn, kAnswerForbidden);
    return 1;
  }
  const CameraEventQuery q = ParseCameraEventQuery(rec->content, rec->contentLength);
  if (!q.Valid()) {
    bridge->Print(conn, kAnswerUnsupported);
    return 1;
  }
  if (std::find(channels.begin(), channels.end(), q.channel) == channels.end()) {
    TRELO_TRACE(trace::kWarn, "camera event listener: push for channel %d from %s refused, not that channel's camera",
                q.channel, text::Utf16ToUtf8(address).c_str());
    bridge->Print(conn, kAnswerForbidden);
    return 1;
  }
  __kasXMsg_CameraEventEx ev{};
  ev.channel = q.channel;
  text::CopyToField(ev.requestText, 64, std::u16string_view(rec->head.method, text::U16Length(rec->head.method, 32)));
  ev.md = q.md;
  ev.ad = q.ad;
  ev.td = q.td;
  ev.di = q.di;
  owner->Post(ev);  // the camera gets its 200 whatever the hub did with the event
  bridge->Print(conn, kAnswerOk);
  return 1;
}

}  // namespace

TRELO_COM_MODULE(com::Class<CListener>(CLSID_CameraHttpListener, "Base Class", "Apartment", {}))
