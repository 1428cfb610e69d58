#include "tests/support/component_servers.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/com/com_object.h"

namespace testsupport {

OwnRegistry::OwnRegistry(std::initializer_list<std::string> servers) {
  for (const auto& s : servers) Register(s);
}

void OwnRegistry::Register(const std::string& server) {
  void* lib = dlopen(server.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!lib) {
    ADD_FAILURE() << server << ": " << dlerror();
    return;
  }
  auto reg = reinterpret_cast<com::DllRegisterServerFn>(dlsym(lib, "DllRegisterServer"));
  if (!reg) {
    ADD_FAILURE() << server << " exports no DllRegisterServer";
    return;
  }
  EXPECT_EQ(reg(), S_OK) << server;
}

void OwnRegistry::RegisterList(const std::string& list) {
  for (size_t at = 0; at <= list.size();) {
    const size_t comma = std::min(list.find(',', at), list.size());
    if (comma > at) Register(list.substr(at, comma - at));
    at = comma + 1;
  }
}

}  // namespace testsupport
