// Text ids of the playback windows that have no older number.
#pragma once
#include "platform/com/wintypes.h"

namespace playback {
inline constexpr UINT kStringNoPicture = 47001;
inline constexpr UINT kStringExportFailed = 47002;
inline constexpr UINT kStringSnapshotFailed = 47003;
inline constexpr UINT kStringFolderFailed = 47004;
}  // namespace playback
