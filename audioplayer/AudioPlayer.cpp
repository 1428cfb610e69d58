/*
 * Turns the component's messages into calls on the one manager it owns, which does its own
 * locking, so the handlers add none.
 */
#include "audioplayer/AudioPlayer.h"

#include "common/spine/AudioPlayerCommand.h"

HRESULT CAudioPlayer::OnMsg8xxx(IkaFilter*, uint64_t id, MsgParam, MsgParam, MsgParam, MsgParam) {
  if (id != kMsgStopAll) return E_NOTIMPL;
  // The first stop returns only after the decode thread has been joined and the device closed.
  mgr_.Stop();
  return S_OK;
}

HRESULT CAudioPlayer::OnMsgBxxx(IkaFilter*, uint64_t id, MsgParam, MsgParam, MsgParam p3, MsgParam p4) {
  const auto* c = reinterpret_cast<const AudioPlayerCommand*>(p3);
  if (id != kMsgAudioPlayerCommand || !c || !p4) return ERROR_INVALID_PARAMETER;
  switch (c->command) {
    case kAudioCmdSetFormat:
      // The command decides which member of u is read: format here, packet for a push; the other
      // two commands use the channel alone.
      mgr_.SetFormat(c->channel, c->u.format.codec, c->u.format.name, c->u.format.sampleRate, c->u.format.channels);
      return S_OK;
    case kAudioCmdSelectChannel:
      mgr_.SelectChannel(c->channel);
      return S_OK;
    case kAudioCmdPushPacket:
      mgr_.PushPacket(c->channel, c->u.packet.data, c->u.packet.length);
      return S_OK;
    case kAudioCmdResetChannel:
      mgr_.ResetChannel(c->channel);
      return S_OK;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}
