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
// anything else (other schemes, user information, a bad port, an empty host).
bool CrackHttpUrl(std::string_view url, UrlParts* out);
}  // namespace camapi
