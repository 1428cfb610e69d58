// The one trace of this code: TRELO_TRACE. A line goes to standard error in one write,
// prefixed with the 64-bit tick, the process and thread ids and the level, then the
// function it is written in, named by the compiler, never by hand:
//
//   TRELO_TRACE(trace::kWarn, "camera %d: %s", id, why.c_str());
//       // "[1234.567 4242:4250 W] [CDeviceDataMgr::Refresh] camera 3: refused"
//   if (trace::Enabled(trace::kDebug)) { ... build an expensive text ... }
//
//   TRELO_LOG_LEVEL = 0 (off) | 1 error | 2 warn (default) | 3 info | 4 debug, or the words
//   "off", "error", "warn", "info", "debug".
//
// kEcho added to the level writes the line also to standard output as "Class::Method: message",
// whatever the level (the RTSP source's lines, which its probe prints). A helper that traces on
// its caller's behalf (a thread's stop that names who stopped it) is handed the caller's
// __PRETTY_FUNCTION__ and calls trace::WriteIn with it; nothing else calls WriteIn.
//
// Any thread. A line is at most 4 KiB (cut at a character's edge). Never pass passwords or URLs
// with credentials (write them with the password as ***).
#pragma once
#include <string>
#include <string_view>

namespace trace {
enum Level { kOff = 0, kError = 1, kWarn = 2, kInfo = 3, kDebug = 4 };
// Added to a level: the line goes to standard output too.
inline constexpr int kEcho = 0x100;

bool Enabled(Level level);
// The level read from TRELO_LOG_LEVEL; SetLevel overrides it (tests).
Level CurrentLevel();
void SetLevel(Level level);

// "Class::Method" of a __PRETTY_FUNCTION__ text ("void CPictor::Worker()" gives
// "CPictor::Worker"; a lambda gives the function it is in); a place given as such stays.
std::string Place(std::string_view prettyFunction);

// What TRELO_TRACE calls: the level (with kEcho), the function by its __PRETTY_FUNCTION__.
void WriteIn(int level, const char* where, const char* format, ...) __attribute__((format(printf, 3, 4)));
}  // namespace trace

// The format must be a string literal ("" format does not compile otherwise): a line can
// never lose its text to an argument taken for the format.
#define TRELO_TRACE(level, format, ...) \
  ::trace::WriteIn((level), __PRETTY_FUNCTION__, "" format __VA_OPT__(, ) __VA_ARGS__)
