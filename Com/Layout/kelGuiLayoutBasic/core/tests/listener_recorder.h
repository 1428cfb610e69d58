// A device-list listener that keeps every notification it hears, for tests to read back.
#pragma once
#include <cstdint>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"

namespace layout_test {

struct ListenerRecorder : __kaslIMsgListener {
  struct Call {
    int32_t type;
    uint64_t v1, v2, v3;
  };
  int32_t OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t v3) override {
    calls.push_back({type, v1, v2, v3});
    return 0;
  }
  int Count(int32_t type) const {
    int n = 0;
    for (const Call& c : calls) n += c.type == type;
    return n;
  }
  std::vector<Call> calls;
};

}  // namespace layout_test
