/*
 * Packs event values into fixed-size buffers and posts them to the hub through one client. Connect
 * has to succeed first, since the client holds the connection and listener id that posting depends
 * on. Each public post builds its payload on the stack and ends in PostPayload, which checks both
 * and turns the outcome into one return value.
 */
#include "Com/Layout/kelGuiLayoutBasic/base/HubEvents.h"

#include <cstring>
#include <string_view>

#include "common/spine/MsgIds.h"
#include "platform/gui/text.h"

namespace layout {

void HubEvents::Connect(const char16_t* listenerName) {
  if (!client_.IsConnected() && client_.ConnectHub() == S_OK) client_.Register(0, listenerName, &client_);
}

int64_t HubEvents::PostPayload(uint64_t type, const void* payload, uint64_t completion) {
  if (!client_.IsConnected()) return kHubMissing;
  if (client_.ListenerId() == 0) return CO_E_OBJNOTREG;
  // Carries the caller's completion in and the hub's value out. Only S_OK passes it on; another
  // success code such as S_FALSE also gives 0.
  uint64_t inout = completion;
  const HRESULT hr = client_.PostEvent(type, payload, &inout);
  return hr == S_OK ? static_cast<int64_t>(inout) : 0;
}

int64_t HubEvents::PostWebServerPortChanged(int32_t port, const char16_t* textValue, uint64_t completion) {
  uint8_t payload[kEventPayloadSize] = {};
  auto* e = reinterpret_cast<WebServerPortEvent*>(payload);
  e->port = port;
  if (textValue) text::CopyToField(e->text, std::u16string_view(textValue));
  return PostPayload(kXEvtWebServerPortChanged, payload, completion);
}

int64_t HubEvents::PostDeviceInfo(int32_t key, const char16_t* address, int32_t port, const char16_t* friendlyName,
                                  const char16_t* modelName, const char16_t* manufacturer, uint64_t completion) {
  // Zeroed first, so a null text leaves its field empty and no stack bytes reach listeners.
  uint8_t payload[kEventPayloadSize] = {};
  auto* e = reinterpret_cast<DeviceInfoEvent*>(payload);
  e->key = key;
  e->port = port;
  if (address) text::CopyToField(e->address, std::u16string_view(address));
  if (friendlyName) text::CopyToField(e->friendlyName, std::u16string_view(friendlyName));
  if (modelName) text::CopyToField(e->modelName, std::u16string_view(modelName));
  if (manufacturer) text::CopyToField(e->manufacturer, std::u16string_view(manufacturer));
  return PostPayload(kXEvtDeviceInfo, payload, completion);
}

int64_t HubEvents::SendEventRecord(uint64_t type, const UserEventBody& body, uint64_t completion) {
  uint8_t payload[kEventPayloadSize] = {};
  // The body must be plain data no larger than kEventPayloadSize; bytes after it stay zero.
  std::memcpy(payload, &body, sizeof body);
  return PostPayload(type, payload, completion);
}

}  // namespace layout
