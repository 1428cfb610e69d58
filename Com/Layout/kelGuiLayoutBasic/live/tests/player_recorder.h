// An audio player that keeps what it is told: every command as it arrived, from any thread.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "common/spine/AudioPlayerCommand.h"
#include "common/spine/IkaFilter.h"
#include "platform/com/com_object.h"

namespace livetest {

class CPlayerRecorder final : public com::Object<CPlayerRecorder, IkaFilter> {
 public:
  std::mutex lock;
  std::vector<AudioPlayerCommand> commands;
  HRESULT Initialize(int64_t, BSTR*, IkaFilterMgr*, int64_t*) override { return S_OK; }
  HRESULT Send(IkaFilter*, uint64_t id, MsgParam, MsgParam, MsgParam p3, MsgParam p4) override {
    if (id != kMsgAudioPlayerCommand || !p3 || !p4) return 87;
    const auto& command = *reinterpret_cast<const AudioPlayerCommand*>(p3);
    if (command.command == kAudioCmdSelectChannel) {
      // A held player takes a selection as a sound server may: only when let go (30 s at most).
      std::unique_lock h(holdLock_);
      released_.wait_for(h, std::chrono::seconds(30), [this] { return !held_; });
    }
    std::lock_guard g(lock);
    commands.push_back(command);
    return S_OK;
  }
  // Selections wait while held, as a device that takes its time to open or close.
  void Hold(bool held) {
    {
      std::lock_guard h(holdLock_);
      held_ = held;
    }
    released_.notify_all();
  }
  HRESULT Send3(IkaFilter*, uint64_t, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  HRESULT Reserved6(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  HRESULT Reserved7(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }

 private:
  std::mutex holdLock_;
  std::condition_variable released_;
  bool held_ = false;

 public:
  // How many commands of the kind came for the channel.
  size_t Count(int32_t command, int32_t channel) {
    std::lock_guard g(lock);
    size_t n = 0;
    for (const AudioPlayerCommand& c : commands) n += c.command == command && c.channel == channel;
    return n;
  }
};

}  // namespace livetest
