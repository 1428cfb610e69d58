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
// SDL_OpenAudioDevice for output, no changes allowed; 0 when it failed. The device plays
// nothing of its owner's until StartSdlAudioDevice. A device of the disk driver is paced to
// real time before each call of the callback, and runs (writing silence) from its opening, so
// never call this while holding a lock that the callback takes.
SDL_AudioDeviceID OpenSdlAudioDevice(const char* device, const SDL_AudioSpec* want, SDL_AudioSpec* have);
// From now on the device calls its owner's callback (SDL_PauseAudioDevice(id, 0) for a device
// SDL paces itself). It takes the device's lock: never call it holding a lock the callback takes.
void StartSdlAudioDevice(SDL_AudioDeviceID id);
// SDL_CloseAudioDevice, outside the lock: it waits for the device's thread, so never call
// it while holding a lock that the device's callback takes.
void CloseSdlAudioDevice(SDL_AudioDeviceID id);

}  // namespace wave
