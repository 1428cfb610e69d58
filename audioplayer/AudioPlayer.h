// The audio player component kelAudioPlayer: plays the audio of one selected
// camera channel on the output device. One object per process (a singleton
// class factory), found through CATID_AudioPlayers and driven only by messages:
//
//   kMsgAudioPlayerCommand (0xB800, Send form): p3 AudioPlayerCommand*, p4 a non-null
//     output (nothing is written); 0 whatever the command did, 87 for a null p3 or
//     p4 or a command outside 1..4. The record: common/spine/AudioPlayerCommand.h.
//   kMsgStopAll (0x8006, Send form): stops the player for good; 0.
//
// Every other message answers E_NOTIMPL, except other ids of 0xB000..0xBFFF (87).
#pragma once
#include "audioplayer/AudioMgr.h"
#include "common/spine/MsgMgr.h"

class CAudioPlayer final : public com::Object<CAudioPlayer, IkaFilter>, public CMsgMgr<CAudioPlayer> {
 public:
  CAudioPlayer() : CMsgMgr<CAudioPlayer>(this) {}

  HRESULT Initialize(int64_t, BSTR*, IkaFilterMgr*, int64_t*) override { return S_OK; }
  HRESULT Send(IkaFilter* s, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3, MsgParam p4) override {
    return DispatchSend(s, id, p1, p2, p3, p4);
  }
  HRESULT Send3(IkaFilter* s, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3) override {
    return DispatchSend3(s, id, p1, p2, p3);
  }
  HRESULT Reserved6(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  HRESULT Reserved7(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }

  // kMsgStopAll
  HRESULT OnMsg8xxx(IkaFilter* s, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3, MsgParam p4) override;
  // kMsgAudioPlayerCommand
  HRESULT OnMsgBxxx(IkaFilter* s, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3, MsgParam p4) override;

  audioplayer::CAudioMgr& Manager() { return mgr_; }

 private:
  audioplayer::CAudioMgr mgr_;
};
