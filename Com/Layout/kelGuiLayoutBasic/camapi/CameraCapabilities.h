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
  // A capability document is a few dozen nodes. Documents of more nodes are not
  // read at all, and the readers stop after as many visits (aliases let a small
  // document name one node any number of times).
  static constexpr size_t kMaxDocumentNodes = 10000;
  static constexpr size_t kMaxItemsRead = 10000;

  // Clears every member, then reads the sections present. Always 0: whether the
  // document is usable is the caller's to judge (streams, empty maps). A document
  // over the limits above leaves every member empty, or filled as far as read.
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
