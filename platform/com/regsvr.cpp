// trelo-regsvr: registers and unregisters component servers, lists a category.
//   trelo-regsvr [--root DIR] LIB.so...        register
//   trelo-regsvr [--root DIR] -u LIB.so...     unregister
//   trelo-regsvr [--root DIR] --list {CATID}   print the class ids of a category, one a line
// --root (or TRELO_REGISTRY_ROOT) names the registry root; exit status 0 only when all succeeded.
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/registry/registry.h"

namespace {
int Usage() {
  std::fprintf(stderr,
               "usage: trelo-regsvr [--root DIR] [-u] LIB.so...\n"
               "       trelo-regsvr [--root DIR] --list {CATID}\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  std::string list;
  std::vector<std::string> libs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--root" && i + 1 < argc) {
      // The servers loaded below read the root through the same layer; children see it too.
      reg::SetRootDir(argv[++i]);
      setenv("TRELO_REGISTRY_ROOT", argv[i], 1);
    } else if (a == "-u" || a == "--unregister") {
      unregister = true;
    } else if (a == "--list" && i + 1 < argc) {
      list = argv[++i];
    } else if (a == "-h" || a == "--help") {
      return Usage();
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "trelo-regsvr: unknown option %s\n", a.c_str());
      return Usage();
    } else {
      libs.push_back(a);
    }
  }
  if (!list.empty()) {
    auto catid = GuidFromString(list);
    if (!catid || !libs.empty()) {
      std::fprintf(stderr, "trelo-regsvr: not a category id: %s\n", list.c_str());
      return 2;
    }
    std::vector<CLSID> classes;
    if (FAILED(ListClassesOfCategory(*catid, &classes))) return 1;
    for (const auto& c : classes) std::printf("%s\n", GuidToString(c).c_str());
    return 0;
  }
  if (libs.empty()) return Usage();
  int failures = 0;
  for (const auto& lib : libs) {
    char real[PATH_MAX];
    if (!realpath(lib.c_str(), real)) {
      std::fprintf(stderr, "trelo-regsvr: %s: %s\n", lib.c_str(), std::strerror(errno));
      ++failures;
      continue;
    }
    const com::ServerEntry entry = unregister ? com::ServerEntry::kUnregister : com::ServerEntry::kRegister;
    std::string why;
    const HRESULT hr = com::CallServerEntry(real, entry, &why);
    if (!why.empty()) {
      std::fprintf(stderr, "trelo-regsvr: %s\n", why.c_str());
      ++failures;
    } else if (FAILED(hr)) {
      std::fprintf(stderr, "trelo-regsvr: %s of %s failed: 0x%08X\n", unregister ? "DllUnregisterServer" : "DllRegisterServer",
                   real, static_cast<unsigned>(hr));
      ++failures;
    }
  }
  return failures ? 1 : 0;
}
