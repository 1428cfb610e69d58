#include "Com/Layout/kelGuiLayoutBasic/camapi/CgiReplies.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraCapabilities.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraSetting.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/GmParsers.h"
#include "platform/gui/text.h"

namespace camapi {
namespace {
std::u16string W(std::string_view s) { return text::Utf8ToUtf16(s); }

int32_t NumberValue(std::string_view text, std::string_view key) {
  std::string v;
  if (!FindCgiValue(text, key, &v)) return 0;
  return static_cast<int32_t>(std::strtol(v.c_str(), nullptr, 10));
}

void CopyOptions(const OptionMap& from, OptionList* to) {
  to->clear();
  for (const auto& [code, name] : from) {
    std::u16string s = W(name);
    s.resize(text::U16CutPoint(s, kOptionTextMax));
    to->push_back(std::move(s));
  }
}

void PickOption(const OptionList& list, int32_t index, StreamOption* option) {
  if (list.empty()) return;
  if (index >= 0 && static_cast<size_t>(index) < list.size()) text::CopyToField(option->current, list[index]);
}
}  // namespace

bool FindCgiValue(std::string_view text, std::string_view key, std::string* out) {
  size_t pos = 0;
  while ((pos = text.find(key, pos)) != std::string_view::npos) {
    if (pos == 0 || text[pos - 1] == '\n' || text[pos - 1] == ' ' || text[pos - 1] == '\t' || text[pos - 1] == '\r') {
      size_t start = pos + key.size();
      size_t end = text.find('\n', start);
      *out = std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      return true;
    }
    pos += key.size();
  }
  return false;
}

std::string CgiLines(std::string_view reply) {
  // One pass: replacing in place would move the rest of the text once per "<br>".
  constexpr std::string_view kBreak = "<br>";
  std::string out;
  out.reserve(reply.size());
  for (size_t pos = 0;;) {
    size_t at = reply.find(kBreak, pos);
    if (at == std::string_view::npos) {
      out.append(reply.substr(pos));
      return out;
    }
    out.append(reply.substr(pos, at - pos));
    out.push_back('\n');
    pos = at + kBreak.size();
  }
}

HRESULT ReadCapabilityStreams(std::string_view reply, GmStreamSettingsRecord streams[2]) {
  if (reply.find("<HTML>") != std::string_view::npos || reply.find("<html>") != std::string_view::npos)
    return kErrBadReply;
  CameraCapabilities caps;
  caps.Parse(std::string(reply));
  size_t count = std::min<size_t>(caps.streamCount, 2);
  if (count == 0) return kErrBadReply;
  for (int32_t i = 0; i < 2; ++i) {
    StreamCapabilities sc;
    if (!caps.GetStream(i, &sc)) continue;
    GmStreamSettingsRecord& s = streams[i];
    const std::pair<const OptionMap*, OptionList*> lists[] = {{&sc.codec, &s.codec.options},
                                                               {&sc.res, &s.resolution.options},
                                                               {&sc.fps, &s.frameRate.options},
                                                               {&sc.rc_vbr, &s.quality.options},
                                                               {&sc.rc_cbr, &s.bitRate.options}};
    for (auto& [from, to] : lists) {
      if (from->empty()) return TYPE_E_UNSUPFORMAT;
      CopyOptions(*from, to);
    }
    s.rateControl.options = {u"CBR", u"VBR"};
  }
  return 0;
}

void ReadStreamValues(std::string_view reply, GmStreamSettingsRecord streams[2]) {
  std::string values = CgiLines(reply);
  for (int n = 1; n <= 2; ++n) {
    GmStreamSettingsRecord& s = streams[n - 1];
    std::string k = std::to_string(n);
    text::CopyToField(s.rateControl.current, NumberValue(values, "ratecontrol" + k + "=") == 2 ? u"CBR" : u"VBR");
    PickOption(s.codec.options, NumberValue(values, "streamcodec" + k + "="), &s.codec);
    PickOption(s.resolution.options, NumberValue(values, "videores" + k + "="), &s.resolution);
    PickOption(s.frameRate.options, NumberValue(values, "framerate" + k + "="), &s.frameRate);
    PickOption(s.quality.options, NumberValue(values, "vbrquality" + k + "="), &s.quality);
    text::CopyToField(s.bitRate.current, FormatBitrateText(NumberValue(values, "bitrate" + k + "=")));
    std::string name;
    if (FindCgiValue(values, "streamname" + k + "=", &name)) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t at = lower.find("rtsp");
      if (at != std::string::npos && name.size() - at <= 259) text::CopyToField(s.streamUrl, W(name.substr(at)));
    }
  }
}
}  // namespace camapi
