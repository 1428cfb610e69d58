// The registry's hive reader over a hive file of any content: every key it finds is
// opened, listed and read, by the C++ calls and by the Win32-shaped ones, as a
// component's registration and the per-user values are read at start. Nothing is
// written: the input is the whole hive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/registry/registry.h"
#include "platform/win/trace.h"

namespace {
std::string g_hive;

void RemoveRoot(const std::string& root) {
  ::unlink((root + "/HKEY_CURRENT_USER.json").c_str());
  ::rmdir(root.c_str());
}

// Walks the key and those below it, a bounded number of keys in all.
void Walk(const reg::Key& key, int depth, int* budget) {
  if (depth > 16 || --*budget < 0) return;
  for (const std::string& name : key.ValueNames()) {
    key.Get(name);
    key.GetString(name);
    key.GetDword(name);
    key.GetQword(name);
    key.GetBinary(name);
  }
  for (const std::string& sub : key.SubKeys())
    if (auto child = key.OpenSub(sub)) Walk(*child, depth + 1, budget);
}

void WalkWin32(HKEY key, int depth, int* budget) {
  if (depth > 16 || --*budget < 0) return;
  char16_t name[64];
  // Each index lists the key's sub-keys anew (as Windows does): a few are enough here.
  for (DWORD i = 0; i < 64; ++i) {
    DWORD chars = 64;
    LONG r = RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_MORE_DATA) continue;
    if (r != ERROR_SUCCESS) break;
    HKEY child = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) == ERROR_SUCCESS) {
      WalkWin32(child, depth + 1, budget);
      RegCloseKey(child);
    }
  }
  for (const char16_t* value : {u"", u"InprocServer32", u"LoginUserDbIndex", u"ThreadingModel"}) {
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) continue;
    BYTE small[8];
    DWORD have = sizeof small;
    RegQueryValueExW(key, value, nullptr, &type, small, &have);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    trace::SetLevel(trace::kOff);
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/trelo-fuzz-hive-XXXXXX";
    if (!mkdtemp(templ.data())) std::abort();
    reg::SetRootDir(templ);
    g_hive = templ + "/HKEY_CURRENT_USER.json";
    std::atexit([] { RemoveRoot(reg::RootDir()); });
    return templ;
  }();
  (void)root;
  {
    std::ofstream out(g_hive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Hives are cached by file identity; a fresh change time for every input keeps one
  // input's hive from standing in for the next.
  static int64_t serial = 0;
  ++serial;
  timespec times[2] = {{serial, 0}, {serial, 0}};
  utimensat(AT_FDCWD, g_hive.c_str(), times, 0);

  int budget = 500;
  if (auto top = reg::Key::Open(HKEY_CURRENT_USER, "")) Walk(*top, 0, &budget);
  budget = 500;
  WalkWin32(HKEY_CURRENT_USER, 0, &budget);
  budget = 500;
  WalkWin32(HKEY_CLASSES_ROOT, 0, &budget);
  return 0;
}
