// Records a media file into an archive in real time, as a camera would send it:
//   media_record_probe STORAGE FILE FILE_DURATION_US
// Used by the tests that kill a recording mid-way. Writes "recording" once it starts and
// then "sent MS" (the file time of the last video frame handed to the recorder) each
// tenth of a second.
#include <cstdio>
#include <cstdlib>

#include "Com/Media/avmedia/recorder.h"
#include "Com/Media/avmedia/stream_toolkit.h"
#include "Com/Media/avmedia/tests/test_elements.h"
#include "platform/gui/text.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s STORAGE FILE FILE_DURATION_US\n", argv[0]);
    return 2;
  }
  IMirel* m = NewMirel();
  IStreamToolkit* tk = nullptr;
  CreateStreamToolkit(nullptr, IID_IStreamToolkit, reinterpret_cast<void**>(&tk));
  std::u16string prefix = text::Utf8ToUtf16(argv[1]);
  if (FAILED(tk->OpenDB(prefix.c_str(), u"master2.db", 0, std::atoll(argv[3]), 0))) return 1;
  IRecorder* rec = nullptr;
  CreateRecorder(nullptr, IID_IRecorder, reinterpret_cast<void**>(&rec));
  IMediaFilter* f = nullptr;
  rec->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&f));
  f->Initialize(m);
  rec->StartRecording(tk, rsScheduled);
  FileSource* src = new FileSource(m);
  uint32_t cookie = 0;
  src->ConnectTo(1, static_cast<stream_type_t>(st_video | st_audio), f, &cookie);
  std::printf("recording\n");
  std::fflush(stdout);
  int64_t said = -1000;
  src->onVideoSent = [&](int64_t ms) {
    if (ms - said < 100) return;
    said = ms;
    std::printf("sent %lld\n", static_cast<long long>(ms));
    std::fflush(stdout);
  };
  src->Play(argv[2], true);
  src->StopAll();
  src->Disconnect(cookie);
  src->Release();
  f->Release();
  rec->Release();
  tk->CloseDB();
  tk->Release();
  m->Release();
  return 0;
}
