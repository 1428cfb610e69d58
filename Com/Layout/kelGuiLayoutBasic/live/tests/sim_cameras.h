// Cameras of the camera simulator as rows of the settings database, their stream
// address pointing at an RTSP test peer: the live view's end-to-end test and its
// benchmark set them up alike.
#pragma once
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "platform/gui/text.h"

namespace live_test {

// A JSON-family camera at the simulator's address (admin/admin) on `channel`; its new iInd or -1.
inline int32_t AddSimCamera(const std::string& name, camtest::CamSim& sim, int32_t channel) {
  CDbSqlite_Device table;
  DeviceRow d;
  text::CopyToField(d.sName, text::Utf8ToUtf16(name));
  text::CopyToField(d.sIp, sim.whost());
  text::CopyToField(d.sPort, std::u16string(u"80"));
  text::CopyToField(d.sLoginAcct, std::u16string(u"admin"));
  text::CopyToField(d.sLoginPwd, std::u16string(u"admin"));
  d.iIndHttpApiType = 2;
  d.iChlId = channel;
  d.iIndDeviceGroup = 1;
  return table.Insert(d);
}

// The simulator's first stream answers with `url` as its address.
inline void PointSimAt(camtest::CamSim& sim, const std::string& url) {
  sim.Docs(R"({"GetVideoStreamsCapability": {"GetVideoStreamsCapabilityResult": "OK", "StreamInfos": {"StreamInfo": [
    {"StreamID": 1, "MaxFPS": 30, "MaxGOP": 120, "URL": ")" + url + R"(", "SupportCodec": ["H264"],
     "SupportResolution": ["640x480"], "SupportRateControl": ["CBR"], "SupportVbrQuality": ["Good"],
     "SupportCbrBitrate": ["1 Mbps"]}]}}})");
}

}  // namespace live_test
