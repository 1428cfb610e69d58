// The process error mode: one process-wide word that the host program sets at start
// and components read. SEM_NOGPFAULTERRORBOX says that a watchdog looks after the
// process (the host sets it when the watchdog program is installed beside it), so
// the layout component starts the watchdog.
//
//   UINT previous = SetErrorMode(SEM_NOGPFAULTERRORBOX);
//   if (GetErrorMode() & SEM_NOGPFAULTERRORBOX) ...
#pragma once
#include "platform/com/wintypes.h"

inline constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
inline constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;

// Sets the mode and answers the previous one.
UINT SetErrorMode(UINT mode);
UINT GetErrorMode();
