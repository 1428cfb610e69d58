// What the archive tells the rest of the client: the storage sweep on the event
// hub and an export's progress to the window it was given.
#include <cstring>

#include "common/evtclient/EvtClient.h"
#include "platform/gui/text.h"
#include "Com/Media/avmedia/export.h"
#include "platform/win/trace.h"
#include "platform/win/window.h"
#include "Com/Media/avmedia/stream_toolkit.h"

// Only posts: registered with class mask 0, so no event is delivered to it.
class ArchiveEventPoster::Client final : public XEvt::CkaEvtMgrBase {};

HRESULT ArchiveEventPoster::Post(uint32_t type, const uint8_t* payload) {
  std::lock_guard<std::mutex> g(lock_);
  HRESULT hr = S_OK;
  if (!client_) {
    client_ = new Client();
    hr = client_->ConnectHub();
    if (hr == S_OK) hr = client_->Register(0, u"StreamToolkit", client_);
    if (hr != S_OK) {
      client_->Release();
      client_ = nullptr;
    }
  }
  if (client_) hr = client_->PostEvent(type, payload, nullptr);
  return hr;
}

HRESULT ArchiveEventPoster::PostSweep(uint64_t bytes) {
  // Byte 8: the sweeper is active; byte 144: how much it swept.
  uint8_t payload[kEventPayloadSize] = {};
  const int32_t active = 1;
  std::memcpy(payload + 8, &active, sizeof active);
  std::memcpy(payload + 144, &bytes, sizeof bytes);
  const HRESULT hr = Post(kXEvtStorageSweep, payload);
  if (hr != S_OK)
    TRELO_TRACE(trace::kWarn, "swept %llu bytes of recordings; the sweep event was not posted (0x%08x)",
                static_cast<unsigned long long>(bytes), static_cast<unsigned>(hr));
  else
    TRELO_TRACE(trace::kInfo, "swept %llu bytes of recordings", static_cast<unsigned long long>(bytes));
  return hr;
}

HRESULT ArchiveEventPoster::PostRecordingFault(uint16_t channel, int32_t error, const std::string& storage) {
  RecordingFaultBody body{};
  body.kind = kUserEventRecordingFault;
  body.channel = channel;
  body.failing = error ? 1 : 0;
  body.error = error;
  text::CopyToField(body.storage, 120, std::u16string_view(text::Utf8ToUtf16(storage)));
  uint8_t payload[kEventPayloadSize] = {};
  std::memcpy(payload, &body, sizeof body);
  const HRESULT hr = Post(kXEvtRecordingFault, payload);
  if (hr != S_OK)
    TRELO_TRACE(trace::kWarn, "channel %u: the recording-fault event was not posted (0x%08x)", unsigned(channel),
                static_cast<unsigned>(hr));
  return hr;
}

void ArchiveEventPoster::Close() {
  Client* c;
  {
    std::lock_guard<std::mutex> g(lock_);
    c = client_;
    client_ = nullptr;
  }
  if (!c) return;
  c->Disconnect();
  c->Release();
}

// The progress bar's "set position" message (wParam: the position, 0 to 100).
constexpr UINT kProgressSetPos = 0x0402;

void PostExportProgress(HWND window, int percent) {
  // A window that is gone fails softly: the export goes on without progress.
  PostMessageW(window, kProgressSetPos, static_cast<WPARAM>(percent), 0);
}
