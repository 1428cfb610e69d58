// SDL's audio subsystem is one per process, and starting or stopping it, and opening or
// closing its devices, are not safe from two threads at once (its reference count and its
// driver table are plain globals). The renderers' mixer and the audio player each open a
// device from threads of their own, so every start, stop, open and close goes through
// here, under one process-wide lock (this library is shared, so the lock is one).
#pragma once
#include <SDL2/SDL.h>

namespace wave {

// SDL_InitSubSystem(SDL_INIT_AUDIO); false when it failed (SDL_GetError says why).
bool StartSdlAudio();
// SDL_QuitSubSystem(SDL_INIT_AUDIO), once for every successful StartSdlAudio.
void StopSdlAudio();
// SDL_OpenAudioDevice for output, no changes allowed; 0 when it failed. A device of the
// disk driver is paced to real time before each call of the callback.
SDL_AudioDeviceID OpenSdlAudioDevice(const char* device, const SDL_AudioSpec* want, SDL_AudioSpec* have);
// SDL_CloseAudioDevice, outside the lock: it waits for the device's thread, so never call
// it while holding a lock that the device's callback takes.
void CloseSdlAudioDevice(SDL_AudioDeviceID id);

}  // namespace wave
