// What the archive tells the rest of the client: the storage sweep on the event
// hub and an export's progress to the window it was given.
#include "export.h"
#include "platform/win/trace.h"
#include "stream_toolkit.h"

void PostStorageSweep(uint64_t bytes) {
  trace::Write(trace::kInfo, "StreamToolkit: swept %llu bytes of recordings", static_cast<unsigned long long>(bytes));
}

void PostExportProgress(HWND window, int percent) {
  trace::Write(trace::kDebug, "Export: %d%% (window %p)", percent, static_cast<void*>(window));
}
