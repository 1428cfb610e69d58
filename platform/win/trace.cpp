#include "platform/win/trace.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/gui/text.h"
#include "platform/win/ticks.h"

namespace trace {
namespace {
Level ParseLevel(const char* s) {
  if (!s || !*s) return kWarn;
  if (s[0] >= '0' && s[0] <= '9') {
    int v = std::atoi(s);
    return v <= 0 ? kOff : v >= 4 ? kDebug : static_cast<Level>(v);
  }
  std::string w(s);
  for (auto& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (w == "off" || w == "none") return kOff;
  if (w == "error") return kError;
  if (w == "warn" || w == "warning") return kWarn;
  if (w == "info") return kInfo;
  if (w == "debug" || w == "trace" || w == "all") return kDebug;
  return kWarn;
}

std::atomic<int>& LevelSlot() {
  static std::atomic<int> level{ParseLevel(std::getenv("TRELO_LOG_LEVEL"))};
  return level;
}

const char* Name(Level l) {
  switch (l) {
    case kError: return "E";
    case kWarn: return "W";
    case kInfo: return "I";
    default: return "D";
  }
}

// An echoed line reaches both outputs before the next one starts.
std::mutex& EchoLock() {
  static std::mutex m;
  return m;
}

// "Class::Method: message" on the standard output: the class part up to the first ':'
// (empty when there is none), the method part after "::".
void Echo(const std::string& place, const char* message) {
  const size_t colon = place.find(':');
  const std::string cls = colon == std::string::npos ? std::string() : place.substr(0, colon);
  const size_t sep = place.find("::");
  const std::string method = sep == std::string::npos ? place : place.substr(sep + 2);
  std::printf("%s::%s: %s\n", cls.c_str(), method.c_str(), message);
  std::fflush(stdout);
}
}  // namespace

Level CurrentLevel() { return static_cast<Level>(LevelSlot().load(std::memory_order_relaxed)); }
void SetLevel(Level level) { LevelSlot().store(level, std::memory_order_relaxed); }
bool Enabled(Level level) { return level != kOff && level <= CurrentLevel(); }

std::string Place(std::string_view pretty) {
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

void WriteIn(int levelAndFlags, const char* where, const char* format, ...) {
  const Level level = static_cast<Level>(levelAndFlags & 0xFF);
  const bool echo = (levelAndFlags & kEcho) != 0;
  const bool enabled = Enabled(level);
  if (!enabled && !echo) return;
  const std::string place = Place(where ? where : "");
  char buf[4096];
  const uint64_t t = GetTickCount64();
  const int n =
      std::snprintf(buf, sizeof buf, "[%llu.%03llu %d:%ld %s] [%s] ", static_cast<unsigned long long>(t / 1000),
                    static_cast<unsigned long long>(t % 1000), static_cast<int>(getpid()),
                    static_cast<long>(syscall(SYS_gettid)), Name(level), place.c_str());
  if (n < 0 || static_cast<size_t>(n) >= sizeof buf - 2) return;
  va_list args;
  va_start(args, format);
  const int m = std::vsnprintf(buf + n, sizeof buf - n - 1, format ? format : "", args);
  va_end(args);
  size_t len = m < 0 ? size_t(n) : std::min(sizeof buf - 2, size_t(n) + size_t(m));
  // A cut never leaves half a character behind.
  len = n + text::Utf8Cut(std::string_view(buf + n, len - n), len - n).size();
  while (len > size_t(n) && (buf[len - 1] == '\n' || buf[len - 1] == '\r')) --len;
  std::unique_lock<std::mutex> lock(EchoLock(), std::defer_lock);
  if (echo) {
    lock.lock();
    const std::string message(buf + n, len - n);
    Echo(place, message.c_str());
  }
  if (!enabled) return;
  buf[len++] = '\n';
  ssize_t ignored = ::write(2, buf, len);
  (void)ignored;
}
}  // namespace trace
