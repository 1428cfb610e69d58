// Records a few seconds of the RTSP test peer into an archive folder the way the
// client records a camera: a live stream with recording through the stream control.
// The whole-program playback walk plays what it wrote.
//
//   TRELO_BIN_DIR=build/bin playback_record_archive STORAGE_FOLDER CHANNEL SECONDS [PRESET]
//
// PRESET is the RTSP test peer's (h264-pcmu when absent, h265-pcmu for an H.265 camera).
//
// Ends with 0 once the channel has recordings in the archive.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "common/media/stream_control.h"
#include "platform/com/com.h"
#include "platform/gui/text.h"
#include "platform/rtsp/tests/peer_support.hh"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s STORAGE_FOLDER CHANNEL SECONDS [PRESET]\n", argv[0]);
    return 2;
  }
  const std::u16string prefix = text::Utf8ToUtf16(argv[1]);
  const auto channel = static_cast<uint16_t>(std::atoi(argv[2]));
  const int seconds = std::atoi(argv[3]);
  if (channel == 0 || seconds <= 0) return 2;

  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const std::string preset = argc == 5 ? argv[4] : "h264-pcmu";
  rtsptest::Peer peer({"--preset", preset, "--max-seconds", std::to_string(seconds + 60)});
  if (!peer.ready()) {
    std::fprintf(stderr, "the RTSP test peer did not start\n");
    return 1;
  }
  int status = 0;
  {
    ComPtr<IChannelManager> manager;
    if (FAILED(CoCreateInstance(CLSID_ChannelManager, nullptr, CLSCTX_INPROC_SERVER, IID_IChannelManager,
                                manager.put_void())) ||
        !manager) {
      std::fprintf(stderr, "no stream control\n");
      return 1;
    }
    if (manager->InitializeArchive(prefix.c_str(), u"master2.db", 0, 60000000, 0, 0) != S_OK) {
      std::fprintf(stderr, "the archive did not open\n");
      return 1;
    }
    const std::u16string url = text::Utf8ToUtf16(peer.url());
    BSTR u = SysAllocString(url.c_str());
    const HRESULT hr = manager->AddLiveStream(channel, ePrimaryLiveStream, u, UsingTCP, 1, 1, 10, 1, 5, 0, 0);
    SysFreeString(u);
    if (hr != S_OK) {
      std::fprintf(stderr, "the live stream did not open (0x%08x)\n", static_cast<unsigned>(hr));
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    if (manager->RemoveAllChannels() != S_OK) status = 1;
    uint16_t* ids = nullptr;
    uint32_t count = 0;
    const uint64_t now = static_cast<uint64_t>(std::time(nullptr)) * 1000000u;
    if (FAILED(manager->GetChannels(0, now + 60000000u, &ids, &count)) || count == 0) {
      std::fprintf(stderr, "nothing was recorded\n");
      status = 1;
    }
    CoTaskMemFree(ids);
  }
  CoUninitialize();
  return status;
}
