// "key=value<br>" replies of the CGI camera family (qvini.htm), read into the two
// stream records as the settings read does, and written back as the set request.
#include <cstdint>
#include <string>
#include <string_view>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraSetting.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CgiReplies.h"
#include "platform/win/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (trace::SetLevel(trace::kOff), true);
  (void)quiet;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CCameraSetting_Ti setting;
  setting.valid = 1;
  for (GmStreamSettingsRecord& s : setting.streams) {
    s.codec.options = {u"MJPEG", u"H.264"};
    s.resolution.options = {u"1920x1080", u"1280x720"};
    s.frameRate.options = {u"30", u"15"};
    s.quality.options = {u"Standard", u"Good"};
    s.bitRate.options = {u"512 Kbps", u"4 Mbps"};
    s.rateControl.options = {u"CBR", u"VBR"};
  }
  camapi::ReadStreamValues(text, setting.streams);
  std::string value;
  camapi::FindCgiValue(camapi::CgiLines(text), "regusrname=", &value);
  for (int32_t stream = 0; stream < 2; ++stream) {
    std::u16string query;
    setting.BuildStreamQuery(0, &query, stream);
    for (int32_t type = kSetCodec; type <= kSetStreamUrl; ++type) setting.GetValue(type, stream);
  }
  return 0;
}
