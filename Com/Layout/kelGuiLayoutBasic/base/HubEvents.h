// The layout component's place at the event hub: its registration under one listener
// name and the events it posts (the web-server port, a found camera's information,
// the user events of the live view such as the audible channel).
//
//   layout::HubEvents events;
//   events.Connect(u"kelGuiLayoutBasic::CBase");       // once; nothing posts before
//   events.PostDeviceInfo(key, u"10.0.0.7", 80, u"Gate", u"M1", u"Corvane", 0);
//
// Contract. Every operation may be called from any thread (the hub queues posts; the
// registration is the hub's). A post never waits for a listener: the hub copies the
// payload into its queue and answers at once. Connect and Disconnect take the hub's
// listener lock and wait for a delivery in progress; call them on the GUI thread, at
// start and at the end.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/evtclient/EvtClient.h"

// The payload of kXEvtDeviceInfo, at the start of the event's 904 bytes.
struct DeviceInfoEvent {
  int32_t key;
  char16_t address[128];
  int32_t port;
  char16_t friendlyName[128];
  char16_t modelName[128];
  char16_t manufacturer[64];
};
static_assert(offsetof(DeviceInfoEvent, address) == 4);
static_assert(offsetof(DeviceInfoEvent, port) == 260);
static_assert(offsetof(DeviceInfoEvent, friendlyName) == 264);
static_assert(offsetof(DeviceInfoEvent, modelName) == 520);
static_assert(offsetof(DeviceInfoEvent, manufacturer) == 776);
static_assert(sizeof(DeviceInfoEvent) == 904);

// The payload of kXEvtWebServerPortChanged.
struct WebServerPortEvent {
  int32_t port;
  char16_t text[450];
};
static_assert(offsetof(WebServerPortEvent, text) == 4);
static_assert(sizeof(WebServerPortEvent) == 904);

namespace layout {

class HubEvents {
 public:
  HubEvents() = default;
  ~HubEvents() { client_.Disconnect(); }
  HubEvents(const HubEvents&) = delete;
  HubEvents& operator=(const HubEvents&) = delete;

  // Finds the hub and registers under the name (mask 0: this side only posts). Nothing
  // when connected already.
  void Connect(const char16_t* listenerName);
  void Disconnect() { client_.Disconnect(); }
  bool IsConnected() const { return client_.IsConnected(); }
  bool IsRegistered() const { return client_.ListenerId() != 0; }

  // Each answers kHubMissing without a hub, CO_E_OBJNOTREG when not registered, 0 when
  // the post failed, else the completion value (the event's serial).
  int64_t PostWebServerPortChanged(int32_t port, const char16_t* text, uint64_t completion);
  int64_t PostDeviceInfo(int32_t key, const char16_t* address, int32_t port, const char16_t* friendlyName,
                         const char16_t* modelName, const char16_t* manufacturer, uint64_t completion);
  int64_t SendEventRecord(uint64_t type, const UserEventBody& body, uint64_t completion);

 private:
  class Client : public XEvt::CkaEvtMgr {
   public:
    Client() = default;
    ~Client() override { Disconnect(); }
  };
  int64_t PostPayload(uint64_t type, const void* payload, uint64_t completion);

  Client client_;
};

}  // namespace layout
