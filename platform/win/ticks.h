// Millisecond ticks since an unspecified start (CLOCK_MONOTONIC): 64-bit, never wrap.
// GetTickCount keeps the 32-bit form for code that compares differences only.
#pragma once
#include <cstdint>

#include "platform/com/wintypes.h"

ULONGLONG GetTickCount64();
DWORD GetTickCount();
// Sleep for ms milliseconds (0 yields).
void Sleep(DWORD ms);
