// Plain-value types the client's code was written against. Sizes are the Linux
// x86-64 ones: pointer-sized message parameters, 32-bit DWORD, 64-bit handles.
#pragma once
#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using INT = int32_t;
using BOOL = int32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WCHAR = char16_t;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using COLORREF = uint32_t;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Window handles are opaque tokens from a process-wide table (platform/win);
// a full 64-bit value that is never cut to 32 bits.
struct HWND__;
using HWND = HWND__*;

// A rectangle in pixels; right and bottom lie just outside it.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// A point in pixels.
struct POINT {
  LONG x;
  LONG y;
};
