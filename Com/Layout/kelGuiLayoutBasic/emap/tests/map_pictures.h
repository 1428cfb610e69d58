// Pictures an operator might pick as a floor plan that a reader must not take whole: one
// declaring more pixels than memory holds, one taking minutes of processor to draw.
#pragma once
#include <cstdint>
#include <string>

namespace emaptest {

// A PNG whose header declares width x height pixels (its data never comes): what a reader
// learns before it decodes anything.
inline std::string DeclaredPng(uint32_t width, uint32_t height) {
  auto crc = [](const std::string& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(uint32_t(data.size())) + type + data + be32(crc(type + data));
  };
  // The first rows' data would follow in IDAT: a zlib stream of nothing stands in for it.
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x02\0\0\0", 5)) +
         chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", "");
}

// A drawing of `bytes` bytes that takes minutes of processor to draw: large, half-transparent
// circles over each other.
inline std::string SlowDrawing(size_t bytes) {
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='8000' height='8000'>";
  for (int i = 0; svg.size() < bytes; ++i)
    svg += "<circle cx='" + std::to_string(i % 8000) + "' cy='4000' r='3990' fill='#" +
           (i % 2 ? std::string("3366aa") : std::string("aa6633")) + "' fill-opacity='0.5'/>\n";
  return svg + "</svg>\n";
}

}  // namespace emaptest
