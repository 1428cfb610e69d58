// Addresses cameras name for firmware and configuration transfers: the splitting,
// the check that an address is the camera's own, and the address put back together
// (what the client then connects to must split into the same parts).
#include <cstdint>
#include <string>
#include <string_view>

#include "Com/Layout/kelGuiLayoutBasic/camapi/HttpClient.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/UrlParts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  camapi::RedactUrl(text);
  camapi::UrlParts url;
  if (!camapi::CrackHttpUrl(text, &url)) return 0;
  if (url.host.empty() || url.path.empty() || url.path[0] != '/' || url.port < 1 || url.port > 65535)
    __builtin_trap();
  for (char c : url.host)
    if (static_cast<unsigned char>(c) < 0x21 || c == '@' || c == '/' || c == '?' || c == '#') __builtin_trap();
  camapi::IsCameraOwnAddress(url.host, "10.0.0.2", "10.0.0.2");
  camapi::IsCameraOwnAddress(url.host, url.host, "");
  std::string again = camapi::HttpOrigin(false, url.host, url.port) + url.path;
  camapi::UrlParts back;
  if (!camapi::CrackHttpUrl(again, &back) || back.host != url.host || back.port != url.port || back.path != url.path)
    __builtin_trap();
  // A camera's own address stays its own, whichever spelling of it the camera uses.
  if (!camapi::IsCameraOwnAddress(url.host, url.host, "")) __builtin_trap();
  return 0;
}
