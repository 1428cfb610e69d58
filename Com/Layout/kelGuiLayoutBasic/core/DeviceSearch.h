// What the layout core needs of the camera search on the local network: the record
// of a found camera, the listener the search calls, and the search's three
// operations. The UPnP search implements IDeviceSearch; until a search is set,
// the core's default finds nothing.
#pragma once
#include <cstdint>

#include "platform/com/wintypes.h"

// A camera a search found. Texts are NUL-terminated within their fields; they come
// from the network and are treated as untrusted.
struct FoundDeviceRecord {
  char16_t uniqueName[64] = {};   // the unique device name
  int32_t key = 0;                // HashUniqueId of the unique name
  char16_t address[64] = {};      // dotted IPv4 text
  int32_t port = 0;
  char16_t friendlyName[128] = {};
  char16_t modelName[128] = {};
  char16_t manufacturer[64] = {};
};

// Called by the search on the GUI thread.
struct __kaiListnerDevSearch {
  virtual ~__kaiListnerDevSearch() = default;
  virtual void OnDeviceFound(const FoundDeviceRecord* record) = 0;
  virtual void OnDeviceRemoved(const FoundDeviceRecord*) {}
  virtual void OnDeviceUpdated(const FoundDeviceRecord* record) = 0;
  virtual void OnSearchEnded() {}
};

struct IDeviceSearch {
  virtual ~IDeviceSearch() = default;
  // Operation 1: starts searching for the listener (hidden window under parent, the
  // periodic probe). 0 when started.
  virtual int32_t Init(__kaiListnerDevSearch* listener, HWND parent, int32_t a, int32_t b) = 0;
  // Operation 2: stops it.
  virtual void Stop() = 0;
  // Operation 4: the found cameras one by one (first = true restarts), null at the end.
  virtual const FoundDeviceRecord* Walk(bool first) = 0;
};

// The search that finds nothing.
class CNoDeviceSearch final : public IDeviceSearch {
 public:
  int32_t Init(__kaiListnerDevSearch*, HWND, int32_t, int32_t) override { return 0; }
  void Stop() override {}
  const FoundDeviceRecord* Walk(bool) override { return nullptr; }
};
