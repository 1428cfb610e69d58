// What the archive tells the rest of the client: the storage sweep on the event
// hub and an export's progress to the window it was given.
#include "export.h"
#include "platform/win/trace.h"
#include "platform/win/window.h"
#include "stream_toolkit.h"

void PostStorageSweep(uint64_t bytes) {
  trace::Write(trace::kInfo, "StreamToolkit: swept %llu bytes of recordings", static_cast<unsigned long long>(bytes));
}

// The progress bar's "set position" message (wParam: the position, 0 to 100).
constexpr UINT kProgressSetPos = 0x0402;

void PostExportProgress(HWND window, int percent) {
  // A window that is gone fails softly: the export goes on without progress.
  PostMessageW(window, kProgressSetPos, static_cast<WPARAM>(percent), 0);
}
