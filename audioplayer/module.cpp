// The component server "kelAudioPlayer": one player per process, found through
// the audio-player category.
#include "audioplayer/AudioPlayer.h"

TRELO_COM_MODULE(com::SingletonClass<CAudioPlayer>(CLSID_AudioPlayer, "Base Class", "Apartment", {CATID_AudioPlayers}))
