#include "Com/Layout/kelGuiLayoutBasic/camapi/CgiReplies.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>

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

using Stream = GmStreamSettingsRecord;
using Caps = StreamCapabilities;
using Under = CgiWrittenUnder;
// In the order qvini.htm is asked; the cameras take the write query in their own order.
const CgiStreamField kCgiStream[] = {
    {"ratecontrol", CgiKind::RateControl, &Stream::rateControl, nullptr, 3, Under::AnyRate},
    {"streamcodec", CgiKind::Choice, &Stream::codec, &Caps::codec, 0, Under::AnyRate},
    {"videores", CgiKind::Choice, &Stream::resolution, &Caps::res, 1, Under::AnyRate},
    {"framerate", CgiKind::Choice, &Stream::frameRate, &Caps::fps, 2, Under::AnyRate},
    {"vbrquality", CgiKind::Choice, &Stream::quality, &Caps::rc_vbr, 4, Under::Vbr},
    {"bitrate", CgiKind::Bitrate, &Stream::bitRate, &Caps::rc_cbr, 4, Under::Cbr},
    {"streamname", CgiKind::StreamAddress, nullptr, nullptr, -1, Under::AnyRate},
};

// Whether a stream's rate control is CBR: its current value is the first of its options, or
// is none of them.
bool IsCbr(const Stream& s) { return IndexNoCase(s.rateControl.options, s.rateControl.current) == 0; }

// The number a member is written as.
int32_t WrittenValue(const CgiStreamField& f, const Stream& s) {
  switch (f.kind) {
    case CgiKind::RateControl: return IsCbr(s) ? 2 : 1;
    case CgiKind::Choice: return IndexNoCase((s.*f.option).options, (s.*f.option).current);
    case CgiKind::Bitrate: return BitrateTextToKbps((s.*f.option).current);
    case CgiKind::StreamAddress: break;
  }
  return 0;
}

// One member's value of stream n from the answer's lines.
void ReadStreamValue(const CgiStreamField& f, std::string_view values, int n, Stream& s) {
  const std::string key = f.stem + std::to_string(n) + "=";
  switch (f.kind) {
    case CgiKind::RateControl:
      text::CopyToField((s.*f.option).current, NumberValue(values, key) == 2 ? u"CBR" : u"VBR");
      return;
    case CgiKind::Choice: {
      StreamOption& option = s.*f.option;
      PickOption(option.options, NumberValue(values, key), &option);
      return;
    }
    case CgiKind::Bitrate:
      text::CopyToField((s.*f.option).current, FormatBitrateText(NumberValue(values, key)));
      return;
    case CgiKind::StreamAddress: {
      std::string name;
      if (!FindCgiValue(values, key, &name)) return;
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t at = lower.find("rtsp");
      if (at != std::string::npos && name.size() - at <= 259) text::CopyToField(s.streamUrl, W(name.substr(at)));
      return;
    }
  }
}
}  // namespace

std::span<const CgiStreamField> CgiStreamFields() { return kCgiStream; }

std::string CgiStreamQuery() {
  std::string query;
  for (int n = 1; n <= 2; ++n)
    for (const CgiStreamField& f : kCgiStream) query += (query.empty() ? "" : "&") + (f.stem + std::to_string(n));
  return query;
}

std::string CgiStreamWriteQuery(const GmStreamSettingsRecord& stream, int n) {
  const Under rate = IsCbr(stream) ? Under::Cbr : Under::Vbr;
  std::string query;
  for (int8_t place = 0; place < static_cast<int8_t>(std::size(kCgiStream)); ++place)
    for (const CgiStreamField& f : kCgiStream) {
      if (f.writtenAt != place || (f.under != Under::AnyRate && f.under != rate)) continue;
      query += (query.empty() ? "" : "&") + (f.stem + std::to_string(n));
      query += "=" + std::to_string(WrittenValue(f, stream));
    }
  return query;
}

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
    for (const CgiStreamField& f : kCgiStream) {
      if (!f.choices) continue;
      const OptionMap& from = sc.*f.choices;
      if (from.empty()) return TYPE_E_UNSUPFORMAT;
      CopyOptions(from, &(s.*f.option).options);
    }
    s.rateControl.options = {u"CBR", u"VBR"};
  }
  return 0;
}

void ReadStreamValues(std::string_view reply, GmStreamSettingsRecord streams[2]) {
  const std::string values = CgiLines(reply);
  for (int n = 1; n <= 2; ++n)
    for (const CgiStreamField& f : kCgiStream) ReadStreamValue(f, values, n, streams[n - 1]);
}
}  // namespace camapi
