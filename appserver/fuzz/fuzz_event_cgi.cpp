// What a sender on the network puts into a push: the request path (decoded by the
// server, refused with a control character) and the query, taken into the request
// record as the server does and parsed as the listener does.
#include <cstdint>
#include <string>
#include <string_view>

#include "appserver/AppServerApi.h"
#include "appserver/AppServerManager.h"
#include "appserver/CameraHttpListener.h"
#include "platform/gui/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // "path?query", as a request line carries them.
  const size_t mark = input.find('?');
  const std::string raw(input.substr(0, mark));
  std::string path;
  if (DecodeRequestPath(raw.c_str(), &path)) {
    for (char c : path)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
    if (path.size() > raw.size()) __builtin_trap();
  }
  if (mark == std::string_view::npos) return 0;
  static HttpRequestRecord rec;
  rec = HttpRequestRecord{};
  text::CopyToField(rec.content, kRequestContentChars, input.substr(mark + 1));
  rec.contentLength = static_cast<int32_t>(text::U16Length(rec.content, kRequestContentChars));
  const CameraEventQuery q = ParseCameraEventQuery(rec.content, rec.contentLength);
  for (int32_t state : {q.md, q.ad, q.td, q.di})
    if (state < 0 || state > 2) __builtin_trap();
  if (q.detectorKeys < 0 || (q.detectorKeys == 0 && (q.md || q.ad || q.td || q.di))) __builtin_trap();
  return 0;
}
