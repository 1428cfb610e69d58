#include "common/servicethread/debug_trace.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/servicethread/service_thread.h"
#include "platform/win/trace.h"

namespace {
std::mutex& TraceLock() {
  static std::mutex m;
  return m;
}

// The debugger output of this platform: the trace sink (shown from level "info").
void WriteTraceOutput(const std::string& line) { OutputDebugStringA(line.c_str()); }
}  // namespace

std::string TracePlace(std::string_view pretty) {
  // The name ends at the parameter list's opening parenthesis; it begins after the
  // return type's last space. Template arguments of the return type may hold spaces
  // but come before the name, so the last space before the parenthesis is the one.
  const size_t open = pretty.find('(');
  std::string_view head = pretty.substr(0, open);
  const size_t space = head.rfind(' ');
  if (space != std::string_view::npos) head.remove_prefix(space + 1);
  while (!head.empty() && (head.front() == '*' || head.front() == '&')) head.remove_prefix(1);
  return std::string(head);
}

std::string FormatTraceLine(const char* place, const char* format, va_list args) {
  // The line pattern is built first and then formatted with the arguments, so a
  // '%' in the place is as harmless as in the original; the result is bounded.
  char message[512];
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(message, sizeof message, format ? format : "", copy);
  va_end(copy);
  uint32_t id = CurrentThreadId();
  char line[1024];
  std::snprintf(line, sizeof line, "[Thread %u (%04x)][%s] %s", id, id, place ? place : "", message);
  return line;
}

void DebugTrace(const char* place, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = FormatTraceLine(place, format, args);
  va_end(args);
  std::lock_guard g(TraceLock());
  WriteTraceOutput(line);
}

namespace {
// "Class::Method: line" on the standard output; TraceLock held.
void EchoLine(const char* place, const std::string& line) {
  std::string cls, method;
  const char* p = place ? place : "";
  const char* colon = std::strchr(p, ':');
  if (colon) cls.assign(p, colon);
  const char* sep = std::strstr(p, "::");
  method = sep ? sep + 2 : p;
  std::printf("%s::%s: %s\n", cls.c_str(), method.c_str(), line.c_str());
  std::fflush(stdout);
}
}  // namespace

void DebugTraceEcho(const char* place, int, const char* format, ...) {
  std::lock_guard g(TraceLock());
  va_list args;
  va_start(args, format);
  std::string line = FormatTraceLine(place, format, args);
  va_end(args);
  WriteTraceOutput(line);
  EchoLine(place, line);
}

void DebugTraceWarn(const char* place, const char* format, ...) {
  std::lock_guard g(TraceLock());
  va_list args;
  va_start(args, format);
  std::string line = FormatTraceLine(place, format, args);
  va_end(args);
  trace::Write(trace::kWarn, "%s", line.c_str());
  EchoLine(place, line);
}
