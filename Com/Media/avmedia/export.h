// Export of recorded clips into one MP4 (G.711 audio transcoded to AAC) or AVI
// file, with the times rebased to the file's start.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Com/Media/avmedia/media_common.h"

struct ExportClip {
  std::string path;
  int64_t start;  // µs since 1970
  int64_t end;
  // A clip still being written when the export began: where its file is when the export
  // reaches it (indexed meanwhile, it has left `path` for a name of its own).
  std::function<std::string()> where = nullptr;
};

// Percent done, 0 to 100.
using ExportProgress = std::function<void(int)>;

// Writes the clips' media between start and end (µs) to a new file in `folder`
// named after the channel and the start time; outPath (when given) receives its
// path. E_FAIL when nothing was written; a partial file is removed.
HRESULT ExportClips(const std::vector<ExportClip>& clips, const std::string& folder, uint16_t channel, ExportType type,
                    int64_t start, int64_t end, HWND progressWindow, std::string* outPath,
                    ExportProgress progress = nullptr);

// Moves the progress bar window it is given (PBM_SETPOS with the percentage).
void PostExportProgress(HWND window, int percent);
