// Splitting an http address a camera names into host, port and path.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace camapi {
struct UrlParts {
  std::string host;
  int32_t port = 80;
  std::string path = "/";
};
// Only "http://host[:port][/path]" is taken; the query part is dropped. False for
// anything else (other schemes, user information, a bad port, an empty host, a host
// with blanks, control characters or brackets other than around an IPv6 address).
bool CrackHttpUrl(std::string_view url, UrlParts* out);
// Whether a host a camera names is that camera's own: the same name as the camera's
// host (without regard to case), or, for an address, the same address as the
// camera's host or as the address its connection reached (IPv4 or IPv6, compared as
// addresses, IPv6 in brackets or not). A name that differs is refused even when it
// would resolve to the camera: which it resolves to is not the client's to know.
bool IsCameraOwnAddress(std::string_view named, std::string_view cameraHost, std::string_view connectedAddress = {});
}  // namespace camapi
