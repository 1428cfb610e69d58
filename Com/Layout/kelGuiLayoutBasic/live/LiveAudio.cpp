/*
 * Forwards one camera's sound from its live stream to the audio player as commands. Select retires
 * the old feed, binds a new one to the player and channel, and hands it to the stream's tap; the
 * tap then delivers media events to OnMediaEvent. The encoding event must precede the config
 * event, because the codec is derived from the stored encoding.
 */
#include "Com/Layout/kelGuiLayoutBasic/live/LiveAudio.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/media/media_constants.h"
#include "common/spine/AudioPlayerCommand.h"
#include "platform/win/trace.h"

namespace live {

int32_t PlayerCodecOf(uint32_t encoding) {
  if (encoding == kEncodingUlaw) return kAudioCodecMulaw;
  if (encoding == kEncodingAlaw) return kAudioCodecAlaw;
  if (encoding == kEncodingAac) return kAudioCodecAac;
  return kAudioCodecNone;
}

void CLiveAudioFeed::Bind(IkaFilter* player, int32_t channel) {
  player_ = ComPtr<IkaFilter>(player);
  channel_ = channel;
  active_ = player != nullptr && channel > 0;
}

HRESULT CLiveAudioFeed::Send(int32_t command, const void* filled) {
  // Checked for every command, so a feed silenced halfway through a long packet drops the
  // remaining pieces too.
  if (!active_ || !player_) return S_FALSE;
  AudioPlayerCommand c{};
  if (filled) std::memcpy(&c, filled, sizeof c);
  // Set after the copy, which would otherwise overwrite both fields with the template's zeros.
  c.command = command;
  c.channel = channel_;
  int64_t out = 0;
  return player_->Send(nullptr, kMsgAudioPlayerCommand, 0, 0, reinterpret_cast<MsgParam>(&c),
                       reinterpret_cast<MsgParam>(&out));
}

HRESULT CLiveAudioFeed::OnMediaEvent(stream_type_t type, media_data_type_t kind, media_data_t data) {
  if (type != st_audio || !active_) return S_OK;
  if (kind == mdt_setup && data.setup.action == sa_set_encoding) {
    encoding_ = data.setup._u.encoding.nEncoding;
    return S_OK;
  }
  if (kind == mdt_setup && data.setup.action == sa_set_config) {
    const int32_t codec = PlayerCodecOf(encoding_);
    if (codec == kAudioCodecNone) {
      if (!std::exchange(refusedTraced_, true))
        TRELO_TRACE(trace::kWarn, "channel %d: the camera's sound (encoding 0x%08X) is not played", int(channel_),
                    unsigned(encoding_));
      return S_OK;
    }
    AudioPlayerCommand format{};
    format.u.format.codec = codec;
    // A missing or short block leaves rate and channel count at 0; the format is still sent with
    // its codec.
    if (data.setup._u.config.pData && data.setup._u.config.nDataLength >= sizeof(audio_config_block)) {
      audio_config_block config;
      std::memcpy(&config, data.setup._u.config.pData, sizeof config);
      format.u.format.sampleRate = static_cast<int32_t>(config.sampleRate);
      format.u.format.channels = static_cast<int32_t>(config.channels);
    }
    // The format goes first, so the player knows how to decode the channel before it is selected.
    Send(kAudioCmdSetFormat, &format);
    return Send(kAudioCmdSelectChannel, nullptr);
  }
  if (kind == mdt_write_payload && data.write_payload.pData && data.write_payload.nDataLength > 0 &&
      PlayerCodecOf(encoding_) != kAudioCodecNone) {
    const auto* bytes = static_cast<const uint8_t*>(data.write_payload.pData);
    uint32_t left = data.write_payload.nDataLength;
    // G.711 is one byte a sample: a long packet goes in pieces the player takes. An AAC
    // frame is never that long.
    const bool g711 = encoding_ != kEncodingAac;
    while (left > 0) {
      // With G.711, a payload of two and a half times kAudioMaxPacket becomes three pushes, the
      // last one half full; AAC goes out whole, since a frame cannot be cut at an arbitrary byte.
      const uint32_t n = g711 ? std::min<uint32_t>(left, kAudioMaxPacket) : left;
      AudioPlayerCommand packet{};
      packet.u.packet.data = bytes;
      packet.u.packet.length = static_cast<int32_t>(std::min<uint32_t>(n, 0x7FFFFFFF));
      Send(kAudioCmdPushPacket, &packet);
      bytes += n;
      left -= n;
    }
  }
  return S_OK;
}

void CLiveAudio::Silence() {
  std::lock_guard g(feedLock_);
  if (feed_) feed_->Silence();
}

HRESULT CLiveAudio::Select(int32_t channel, IFlowgate* stream) {
  // Silencing comes before the disconnect, which may wait for the stream, so the old sound stops
  // feeding the player meanwhile.
  Silence();
  if (tapped_) tapped_->DisconnectAudioTap();  // no event reaches the old feed after this
  tapped_.reset();
  {
    std::lock_guard g(feedLock_);
    feed_.reset();
  }
  // Only going from an audible channel to none needs this; on a switch, the new feed selects its
  // own channel once its config arrives.
  if (channel_ > 0 && channel <= 0 && player_) {
    // The player stops at once instead of playing out what it still holds.
    AudioPlayerCommand none{};
    none.command = kAudioCmdSelectChannel;
    int64_t out = 0;
    player_->Send(nullptr, kMsgAudioPlayerCommand, 0, 0, reinterpret_cast<MsgParam>(&none),
                  reinterpret_cast<MsgParam>(&out));
  }
  // Cleared before the early returns, so a failed Select reports channel 0; the new number is
  // stored only once the tap is connected.
  channel_ = 0;
  if (channel <= 0 || !stream || !player_) return S_OK;
  ComPtr<ILiveAudioTap> tap;
  HRESULT hr = stream->QueryInterface(IID_ILiveAudioTap, tap.put_void());
  if (FAILED(hr) || !tap) return FAILED(hr) ? hr : E_NOINTERFACE;
  ComPtr<CLiveAudioFeed> feed = com::MakeObject<CLiveAudioFeed>();
  feed->Bind(player_.get(), channel);
  hr = tap->ConnectAudioTap(feed.get());
  if (FAILED(hr)) return hr;
  tapped_ = std::move(tap);
  {
    std::lock_guard g(feedLock_);
    feed_ = std::move(feed);
  }
  channel_ = channel;
  return S_OK;
}

}  // namespace live
