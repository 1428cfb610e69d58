// The creatable classes of the stream-control server. Each class's own source
// defines its creator; the module file lists the classes it serves.
#pragma once
#include "common/media/stream_control.h"

namespace flowgate {
HRESULT CreateLiveControl(REFIID riid, void** ppv);
HRESULT CreateLiveRecorderControl(REFIID riid, void** ppv);
HRESULT CreatePlaybackControl(REFIID riid, void** ppv);
HRESULT CreateChannelManager(REFIID riid, void** ppv);
HRESULT CreateCrossChannelManager(REFIID riid, void** ppv);
}  // namespace flowgate
