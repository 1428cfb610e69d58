// The capability document of the CGI camera family (YAML, the reply of
// "capabilities.do?method=query"), read into lists and option maps.
#pragma once
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Option text by its numeric code, in ascending code order.
using OptionMap = std::map<int32_t, std::string>;

struct StreamCapabilities {
  OptionMap codec, res, fps, ipratio, rc_vbr, rc_cbr;
};

class CameraCapabilities {
 public:
  // Clears every member, then reads the sections present. Always 0: whether the
  // document is usable is the caller's to judge (streams, empty maps).
  int Parse(const std::string& text);
  bool GetStream(int32_t index, StreamCapabilities* out) const;

  std::string imageEngineType;
  std::vector<std::string> ioPorts, video, alarm, ptz, storage, network;
  OptionMap mjpegQuality;
  std::map<int32_t, StreamCapabilities> streams;
  size_t streamCount = 0;
  std::map<std::string, std::vector<std::string>> traits;
  std::string reserved1, reserved2;
  YAML::Node root;
};
