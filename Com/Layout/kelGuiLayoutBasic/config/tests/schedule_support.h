// Schedule texts for the recording page's tests, made and read by stream control's own recorder
// control.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "common/media/stream_control.h"

namespace scheduletest {

inline ComPtr<ILiveRecorderControl> NewRecorder() {
  ComPtr<ILiveRecorderControl> r;
  EXPECT_EQ(CoCreateInstance(CLSID_LiveRecorderControl, nullptr, CLSCTX_INPROC_SERVER, IID_ILiveRecorderControl,
                             r.put_void()),
            S_OK);
  return r;
}

inline std::string RecordText(ILiveRecorderControl* r) {
  char* text = nullptr;
  EXPECT_EQ(r->GetScheduleRecord(&text, 0), S_OK);
  std::string out = text ? text : "";
  CoTaskMemFree(text);
  return out;
}

}  // namespace scheduletest
