#include "platform/wave/sdl_audio.h"

#include <mutex>

namespace wave {
namespace {
std::mutex& SdlAudioLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

bool StartSdlAudio() {
  std::lock_guard hold(SdlAudioLock());
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void StopSdlAudio() {
  std::lock_guard hold(SdlAudioLock());
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SDL_AudioDeviceID OpenSdlAudioDevice(const char* device, const SDL_AudioSpec* want, SDL_AudioSpec* have) {
  std::lock_guard hold(SdlAudioLock());
  return SDL_OpenAudioDevice(device, 0, want, have, 0);
}

void CloseSdlAudioDevice(SDL_AudioDeviceID id) {
  // Not under the lock: closing waits for the device's thread, whose callback takes its
  // owner's lock, and an owner may start SDL audio while holding that lock. Closing cannot
  // meet the subsystem's stop: that comes only after every owner closed its device.
  SDL_CloseAudioDevice(id);
}

}  // namespace wave
