// Capability documents of the CGI camera family (YAML): the document reader with
// every member it fills, and the stream option lists taken from it.
#include <cstdint>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraCapabilities.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CgiReplies.h"
#include "platform/win/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (trace::SetLevel(trace::kOff), true);
  (void)quiet;
  std::string text(reinterpret_cast<const char*>(data), size);
  CameraCapabilities caps;
  caps.Parse(text);
  size_t read = caps.mjpegQuality.size();
  for (const auto* list : {&caps.ioPorts, &caps.video, &caps.alarm, &caps.ptz, &caps.storage, &caps.network})
    read += list->size();
  for (const auto& [name, values] : caps.traits) read += name.size() + values.size();
  StreamCapabilities stream;
  for (int32_t i = -1; i < 3; ++i) caps.GetStream(i, &stream);
  if (read > 4 * CameraCapabilities::kMaxItemsRead) __builtin_trap();  // the readers' budget does not hold
  GmStreamSettingsRecord streams[2];
  camapi::ReadCapabilityStreams(text, streams);
  return 0;
}
