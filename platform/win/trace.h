// Trace output: the stand-in for OutputDebugString. Lines go to stderr, one write
// each, prefixed with the 64-bit tick, process and thread ids and the level.
//
//   TRELO_LOG_LEVEL = 0 (off) | 1 error | 2 warn (default) | 3 info | 4 debug, or the words
//   "off", "error", "warn", "info", "debug". OutputDebugString writes at info level.
//
//   trace::Write(trace::kWarn, "camera %d: %s", id, why.c_str());
//   if (trace::Enabled(trace::kDebug)) { ... build an expensive text ... }
//   OutputDebugStringW(u"text");
//
// Never pass passwords or URLs with credentials (write them with the password as ***).
#pragma once
#include <cstdarg>

#include "platform/com/wintypes.h"

namespace trace {
enum Level { kOff = 0, kError = 1, kWarn = 2, kInfo = 3, kDebug = 4 };
bool Enabled(Level level);
void Write(Level level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteV(Level level, const char* format, va_list args);
// The level read from TRELO_LOG_LEVEL; SetLevel overrides it (tests).
Level CurrentLevel();
void SetLevel(Level level);
}  // namespace trace

void OutputDebugStringA(const char* text);
void OutputDebugStringW(LPCWSTR text);
