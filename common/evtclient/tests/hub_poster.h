// Posts events on the event hub as the components do (the camera-event listener, stream
// control), for the tests of their listeners. Registered with mask 0: it hears nothing.
//
//   evt_test::HubPoster hub;
//   ASSERT_TRUE(hub.IsConnected()) << "the registry names the event hub";
//   hub.PostLeading(kXEvtTurnOn, 4);         // a payload that begins with the channel
#pragma once
#include <cstdint>
#include <cstring>

#include "common/evtclient/EvtClient.h"

namespace evt_test {

class HubPoster : public XEvt::CkaEvtMgr {
 public:
  HubPoster() {
    if (ConnectHub() == S_OK) Register(0, u"test poster", this);
  }
  ~HubPoster() override { Disconnect(); }
  // The payload's first 32 bits are `value`, the rest zero.
  HRESULT PostLeading(uint64_t type, int32_t value) {
    uint8_t payload[kEventPayloadSize] = {};
    std::memcpy(payload, &value, sizeof value);
    return PostEvent(type, payload, nullptr);
  }
};

}  // namespace evt_test
